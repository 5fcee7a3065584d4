// Articles as the server sends them, turned into the lines use2vel reads whole.
#include "newsfetch/transcript.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    std::vector<std::string> lines;  // dot-stuffing undone, as Session::readBlock gives them
    std::string block;               // after the status line
};

// The table is built once, on the first call, and shared by the whole-line test and the pieces
// test, so both hold the writer to the same results.
const std::vector<Case>& cases() {
    // 12 characters of name and blank plus 288 make 300, well past the limit of 254.
    static const std::string header300 = "References: " + std::string(288, 'r');
    // One character over the limit, so the wrap leaves a second line of a single 'b'.
    static const std::string body255(255, 'b');
    // 255 characters with the dot last. A cut at 254 would leave "." alone on a line, which ends
    // the block early, so the expected cut comes at 253 and the rest reads "c.".
    static const std::string body254dot = std::string(254, 'c') + ".";
    // Headers over the limit lose their tail, while body lines are wrapped and lose nothing. The
    // last case has 601 characters: two pieces of 254 leave 92 'm' and the dot, so no cut needs to
    // move.
    static const std::vector<Case> all = {
        {"folded header joined, blanks kept",
         {"Subject: one", "\ttwo", "  three", "From: a", "", "text"},
         "Subject: one\ttwo  three\nFrom: a\n\ntext\n.\n"},
        {"a header over 254 characters is cut",
         {header300, "", "x"},
         header300.substr(0, 254) + "\n\nx\n.\n"},
        {"a folded header that grows past the limit is cut too",
         {"Subject: s", " " + std::string(300, 'f'), "", "x"},
         ("Subject: s " + std::string(300, 'f')).substr(0, 254) + "\n\nx\n.\n"},
        {"a body line over 254 characters is wrapped",
         {"From: a", "", body255},
         "From: a\n\n" + std::string(254, 'b') + "\nb\n.\n"},
        {"no wrapped piece reads a lone dot",
         {"From: a", "", body254dot},
         "From: a\n\n" + std::string(253, 'c') + "\nc.\n.\n"},
        {"a body line '.' stays doubled, '..x' was unstuffed to '.x'",
         {"From: a", "", ".", ".x", ""},
         "From: a\n\n..\n.x\n\n.\n"},
        {"an article without a body gets one empty body line",
         {"From: a"},
         "From: a\n\n\n.\n"},
        {"an article whose body is empty gets one too",
         {"From: a", ""},
         "From: a\n\n\n.\n"},
        {"a body line of many line lengths, a dot at the end of a cut",
         {"From: a", "", std::string(600, 'm') + "."},
         "From: a\n\n" + std::string(254, 'm') + "\n" + std::string(254, 'm') + "\n" + std::string(92, 'm') +
             ".\n.\n"},
    };
    return all;
}

TEST(ArticleBlock, LinesAsTheArticleMeansThem) {
    for (const Case& c : cases())
        EXPECT_EQ(articleBlock("220 7 <id@x> article", c.lines), "220 7 <id@x> article\n" + c.block) << c.what;
}

// Lines arrive from the server in pieces of whatever size was read; the block never depends on where they were cut.
TEST(ArticleBlock, LinesInPiecesOfAnySizeGiveTheSameBlock) {
    // Sizes 1 and 2 cut nearly everywhere, 253 to 256 fall around the limit of 254, and 1000
    // exceeds the longest line, so there each line is one piece.
    for (std::size_t size : {1u, 2u, 253u, 254u, 255u, 256u, 1000u}) {
        for (const Case& c : cases()) {
            std::string out;
            ArticleBlockWriter writer(out, "220 7 <id@x> article");
            for (const std::string& line : c.lines) {
                std::string_view rest = line;
                // A do loop, because an empty line must still produce one empty piece marked as
                // the line's end. A plain while loop would skip it and lose the blank line between
                // headers and body.
                do {
                    std::string_view piece = rest.substr(0, size);
                    rest.remove_prefix(piece.size());
                    // The flag is computed after the prefix is removed, so it is true for exactly
                    // the last piece of a line.
                    writer.piece(piece, rest.empty());
                } while (!rest.empty());
            }
            writer.end();
            EXPECT_EQ(out, "220 7 <id@x> article\n" + c.block) << c.what << ", pieces of " << size;
        }
    }
}

TEST(ArticleBlock, ReplyLinesAreCutToTheLimit) {
    EXPECT_EQ(transcriptLine("211 3 1 3 local.test"), "211 3 1 3 local.test\n");
    // A server reply is cut like a header, not wrapped; the newline comes on top of the 254
    // characters.
    EXPECT_EQ(transcriptLine(std::string(300, 'g')), std::string(254, 'g') + "\n");
}

}  // namespace
