// msgs.tmp as use2vel reads it: the greeting, the group status line and one block per article,
// every line within the transcript's line limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/usenet/transcript_format.h"
#include "newsfetch/decode.h"

// A server reply line (greeting, group status) as the transcript holds it: cut to the limit.
std::string transcriptLine(std::string_view reply);

// Writes one article block into `out` as the article's lines come, in pieces of any size, so
// that no article and no line is ever held whole: the 220 status line, the header
// (continuation lines joined to their header line, each cut to the limit), the empty line, the
// body (lines over the limit wrapped) and the closing ".". The pieces are the article's lines
// as the server sent them, dot-stuffing already undone; a body line "." is written "..", so
// that it does not end the block.
class ArticleBlockWriter {
public:
    // With a converter the article is made readable on the way: its header lines' encoded
    // words decoded, its text taken out of its MIME encoding and multipart parts, all in the
    // board's character set.
    ArticleBlockWriter(std::string& out, std::string_view statusLine, CharsetConverter* readable = nullptr);
    // The next piece of the current line; lineEnded when the line ends with it.
    void piece(std::string_view bytes, bool lineEnded);
    // Closes the block.
    void end();
    // The header lines named in keptHeaders, as written: what a stand-in shows of the article.
    const std::string& keptHeaders() const { return kept_; }

private:
    void endHeader();
    void flushHeader();
    void writeBodyLine(bool lineEnded);
    void bodyPiece(std::string_view bytes, bool lineEnded);

    std::string& out_;
    bool inHeader_ = true;
    bool atLineStart_ = true;
    int64_t bodyLines_ = 0;
    std::string header_;    // the header line being unfolded, at most one byte over the limit
    std::string bodyLine_;  // the unwritten rest of the body line, kept under two line lengths
    std::string kept_;
    CharsetConverter* readable_;
    std::optional<BodyDecoder> decoder_;
    bool bodyAtLineStart_ = true;
};

// The whole block of an article whose lines are given at once.
std::string articleBlock(std::string_view statusLine, const std::vector<std::string>& lines);

// The block standing for an article left on the server: its status line, the headers known
// of it and one body line saying why, so that the import counts its number as read.
std::string standInBlock(std::string_view statusLine, const std::string& headers, std::string_view why);
