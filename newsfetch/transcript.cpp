// Turning an article as the server sends it into the lines use2vel reads.
#include "newsfetch/transcript.h"

#include <array>

#include "common/dos/letter_case.h"

namespace {

void appendLine(std::string& out, std::string_view line) {
    out.append(line);
    out += '\n';
}

// The headers a stand-in keeps: those the import shows, and the article's identity.
constexpr std::array<std::string_view, 5> keptHeaderNames = {"From:", "Date:", "Newsgroups:", "Subject:",
                                                            "Message-ID:"};

// How much of a header line is held before its encoded words are decoded.
constexpr std::size_t decodedHeaderHold = 4096;

bool keptHeader(std::string_view line) {
    for (std::string_view name : keptHeaderNames)
        if (dos::startsWithIgnoringCase(line, name)) return true;
    return false;
}

}  // namespace

std::string transcriptLine(std::string_view reply) {
    std::string line(reply.substr(0, transcriptLineLength));
    line += '\n';
    return line;
}

ArticleBlockWriter::ArticleBlockWriter(std::string& out, std::string_view statusLine, CharsetConverter* readable)
    : out_(out), readable_(readable) {
    out_ += transcriptLine(statusLine);
    if (readable_) decoder_.emplace(*readable_);
}

void ArticleBlockWriter::flushHeader() {
    if (header_.empty()) return;
    if (decoder_) {
        decoder_->articleHeader(header_);
        header_ = decodeHeaderLine(header_, *readable_);
    }
    std::string_view line = std::string_view(header_).substr(0, transcriptLineLength);
    appendLine(out_, line);
    if (keptHeader(line)) appendLine(kept_, line);
    header_.clear();
}

void ArticleBlockWriter::endHeader() {
    flushHeader();
    out_ += '\n';
    inHeader_ = false;
}

// A body line of any length as lines within the limit. No piece reads "." alone: that would
// end the article for the reader. Until the line ends, a piece is cut only while two bytes
// or more stay behind it, so the cut falls where it would for the whole line.
void ArticleBlockWriter::writeBodyLine(bool lineEnded) {
    if (lineEnded && bodyLine_ == ".") {
        appendLine(out_, "..");
        bodyLine_.clear();
        return;
    }
    std::string_view rest = bodyLine_;
    while (rest.size() > transcriptLineLength + (lineEnded ? 0 : 1)) {
        std::size_t cut = transcriptLineLength;
        if (rest.size() - cut == 1 && rest.back() == '.') --cut;
        appendLine(out_, rest.substr(0, cut));
        rest.remove_prefix(cut);
    }
    if (lineEnded) {
        appendLine(out_, rest);
        bodyLine_.clear();
    } else {
        bodyLine_.erase(0, bodyLine_.size() - rest.size());
    }
}

void ArticleBlockWriter::piece(std::string_view bytes, bool lineEnded) {
    const bool lineStart = atLineStart_;
    atLineStart_ = lineEnded;
    if (inHeader_) {
        if (lineStart && lineEnded && bytes.empty()) {
            endHeader();
            return;
        }
        const bool folded = !bytes.empty() && (bytes[0] == ' ' || bytes[0] == '\t') && !header_.empty();
        if (lineStart && !folded) flushHeader();
        // Unfolded as the header means it: the line break goes, the blanks stay. Only what the
        // cut keeps is held (more while encoded words are still to be decoded).
        const std::size_t hold = (decoder_ ? decodedHeaderHold : transcriptLineLength) + 1;
        if (header_.size() < hold) header_.append(bytes.substr(0, hold - header_.size()));
        return;
    }
    if (decoder_)
        decoder_->bodyPiece(bytes, lineEnded, [this](std::string_view p, bool e) { bodyPiece(p, e); });
    else
        bodyPiece(bytes, lineEnded);
}

void ArticleBlockWriter::bodyPiece(std::string_view bytes, bool lineEnded) {
    if (bodyAtLineStart_) ++bodyLines_;
    bodyAtLineStart_ = lineEnded;
    bodyLine_.append(bytes);
    writeBodyLine(lineEnded);
}

void ArticleBlockWriter::end() {
    if (inHeader_) endHeader();
    if (decoder_) decoder_->end([this](std::string_view p, bool e) { bodyPiece(p, e); });
    // An article without body lines would stop the reader's import; one empty line keeps it going.
    if (bodyLines_ == 0) appendLine(out_, "");
    out_ += ".\n";
}

std::string articleBlock(std::string_view statusLine, const std::vector<std::string>& lines) {
    std::string out;
    ArticleBlockWriter writer(out, statusLine);
    for (const std::string& line : lines) writer.piece(line, true);
    writer.end();
    return out;
}

std::string standInBlock(std::string_view statusLine, const std::string& headers, std::string_view why) {
    std::string out = transcriptLine(statusLine) + headers + "\n";
    appendLine(out, why.substr(0, transcriptLineLength));
    out += ".\n";
    return out;
}
