// msgs.tmp's one line limit: what a writer may put on a line is what the reader takes whole.
#include <gtest/gtest.h>

#include "common/usenet/transcript_format.h"
#include "tests/support/support.h"

namespace {

using testsupport::TempDir;

// The lines readArticleLine gives for a file's bytes.
std::vector<std::string> linesRead(const std::string& bytes) {
    TempDir dir;
    testsupport::writeHostFile(dir.file("msgs.tmp"), bytes);
    dos::File file = dos::File::openHost(dir.file("msgs.tmp"), "rb");
    std::vector<std::string> lines;
    std::string line;
    while (readArticleLine(file, line)) lines.push_back(line);
    return lines;
}

TEST(TranscriptLines, TheLongestLineReadsWholeWithEitherLineEnd) {
    const std::string longest(transcriptLineLength, 'x');
    const std::string over(transcriptLineLength + 1, 'y');
    struct Case { std::string bytes; std::vector<std::string> lines; };
    const Case cases[] = {
        {longest + "\nnext\n", {longest + "\n", "next\n"}},
        {longest + "\r\nnext\r\n", {longest + "\n", "next\n"}},
        // One character more and the line comes in two reads, as the importer's buffer gives it.
        {over + "\nnext\n", {over, "\n", "next\n"}},
    };
    for (const Case& c : cases) EXPECT_EQ(linesRead(c.bytes), c.lines) << c.bytes.size();
}

}  // namespace
