// Article conversion: header keywords and values, status lines, body lines.
#include <gtest/gtest.h>

#include "common/usenet/transcript_format.h"
#include "tests/support/support.h"
#include "use2vel/article.h"

namespace {

using testsupport::TempDir;

// Runs tables of lines and small files through the article conversion and compares exact results.
// The first four tests call functions that work on strings alone: keyword match, header value,
// body line and word split. The others read a temporary file through a dos::File, whose position
// carries over from call to call. Header reading leaves it after the empty line and body copying
// after the dot line, so two tests read on with gets to show that nothing of the following text
// was taken.
TEST(HeaderKeyword, FirstFittingKeywordOverItsLengthIgnoringCase) {
    struct Case { const char* line; int keyword; };
    // A keyword fits when the line starts with its letters, whatever follows: "FROMAGE" still
    // gives 0 and "Date-Received: x" gives 3. A line shorter than the keyword, such as "Fro", or
    // one with a leading space gives -1.
    const Case cases[] = {
        {"From: A. Reader", 0},     {"from:x", 0},           {"FROMAGE", 0},
        {"Newsgroups: a,b", 1},     {"subject: s", 2},       {"Subjects: s", 2},
        {"Date: 19 Dec 92", 3},     {"Date-Received: x", 3}, {"DATE", 3},
        {"Dat", -1},                {"Fro", -1},             {"", -1},
        {"Path: a!b", -1},          {" From: x", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(matchHeaderKeyword(c.line), c.keyword) << c.line;
}

TEST(HeaderValue, FixedPositionsAndLimits) {
    const std::string from100(100, 'f');
    const std::string tail69 = std::string(69, 'f');
    // The repeating alphabet shows which part of a long value survives. A run of one letter would
    // look the same wherever it was cut.
    std::string from100Mixed;
    for (int i = 0; i < 100; ++i) from100Mixed += char('a' + i % 26);
    struct Case { int keyword; std::string line; std::string value; };
    // Values start at a fixed position for each keyword, not after the colon. "Subject: " is 9
    // characters, so "Subjects: x" leaves " x"; "Date: " is 6, so "Date-Received: x" leaves
    // "eceived: x". A sender of 73 characters stays whole, while one of 74 becomes "..." and its
    // last 69. The other long values lose their end instead.
    const Case cases[] = {
        {headerFrom, "From: A. Reader", "A. Reader"},
        {headerFrom, "From: " + from100Mixed, "..." + from100Mixed.substr(31)},
        {headerFrom, "From: " + std::string(73, 'x'), std::string(73, 'x')},
        {headerFrom, "From: " + std::string(74, 'x'), "..." + std::string(69, 'x')},
        {headerFrom, "From:", ""},
        {headerNewsgroups, "Newsgroups: comp.sys.ibm.pc,comp.os.msdos", "comp.sys.ibm.pc"},
        {headerNewsgroups, "Newsgroups: ,,alt.test,misc", "alt.test"},
        {headerNewsgroups, "Newsgroups: ,,,", ""},
        {headerNewsgroups, "Newsgroups: " + std::string(100, 'g'), std::string(79, 'g')},
        {headerSubject, "Subject: Modem question", "Modem question"},
        {headerSubject, "Subjects: x", " x"},
        {headerSubject, "Subject: " + std::string(100, 's'), std::string(70, 's')},
        {headerDate, "Date: 19 Dec 92 14:03:22 GMT", "19 Dec 92 14:03:22 GMT"},
        {headerDate, "Date-Received: x", "eceived: x"},
        {headerDate, "Date: " + std::string(100, 'd'), std::string(73, 'd')},
        {headerDate, "Date:", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(headerValue(c.keyword, c.line), c.value) << c.line;
    EXPECT_EQ(headerValue(headerFrom, "From: " + from100).size(), 72u);
    EXPECT_EQ(headerValue(headerFrom, "From: " + from100).substr(3), tail69);
}

TEST(BodyLine, QuoteCharactersTabsAndDotsAsTheRoomKeepsThem) {
    struct Case { std::string line; std::string stored; };
    // A tab becomes eight spaces wherever it stands: "a\tb" gets eight, where a tab stop would
    // give seven. A quote character gets its space only at the start of a line, so "a>b" is
    // unchanged.
    std::vector<Case> cases = {
        {"-- \n", " -- \n"},
        {">quoted\n", " >quoted\n"},
        {"a\tb\n", "a        b\n"},
        {"\t\tx\n", std::string(16, ' ') + "x\n"},
        {"..double dot\n", "..double dot\n"},
        {"plain text\r\n", "plain text\r\n"},
        {"\x80\xFE 8-bit\n", "\x80\xFE 8-bit\n"},
        {"\n", "\n"},
        {"a>b\n", "a>b\n"},
    };
    for (char c : std::string("<>}])+-=/|#^~")) cases.push_back({std::string(1, c) + "x\n", std::string(" ") + c + "x\n"});
    for (const Case& c : cases) EXPECT_EQ(convertBodyLine(c.line), c.stored) << c.line;
}

TEST(ArticleWords, SplitAtRunsOfSpaces) {
    // The limit of 5 drops "more" instead of joining it to the fifth word, and the two spaces
    // after 211 make no empty word.
    auto words = splitWords("211  42 1180 1221 comp.sys.ibm.pc more\n", 5);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[3], "1221");
    EXPECT_EQ(words[4], "comp.sys.ibm.pc");
    EXPECT_EQ(splitWords("  \n", 5).size(), 0u);
}

class ArticleFile : public ::testing::Test {
protected:
    // Each call replaces msgs.tmp, so one fixture serves a whole table. Binary mode leaves the
    // line ends as the case wrote them.
    dos::File open(const std::string& bytes) {
        testsupport::writeHostFile(dir.file("msgs.tmp"), bytes);
        return dos::File::openHost(dir.file("msgs.tmp"), "rb");
    }
    TempDir dir;
};

TEST_F(ArticleFile, StatusLinesStartArticlesAndRaiseLastRead) {
    struct Case { const char* text; int32_t before; bool found; int32_t after; };
    // The first three characters decide, so "2201 77 x" starts an article and 77, the second word,
    // is its number. A bare "220" is found too but leaves the last-read number as it was.
    const Case cases[] = {
        {"junk\n221 5\n220 1234 <id@x> article\nFrom: a\n", 0, true, 1234},
        {"2201 77 x\n", 0, true, 77},
        {"  220 9 x\n", 0, true, 9},
        {"220 1180 <id>\n", 1500, true, 1500},  // imported all the same; the higher number stays
        {"220 1500 <id>\n", 1500, true, 1500},
        {"220\n", 3, true, 3},
        {"no article here\n221 1\n", 40, false, 40},
        {"", 40, false, 40},
    };
    for (const Case& c : cases) {
        dos::File f = open(c.text);
        int32_t lastRead = c.before;
        EXPECT_EQ(findNextArticle(f, lastRead), c.found) << c.text;
        EXPECT_EQ(lastRead, c.after) << c.text;
    }
}

TEST_F(ArticleFile, HeaderLastLineWinsAndEndsAtEmptyLine) {
    dos::File f = open(
        "From: First\nSubject: one\nPath: x!y\nsubject: two\nNewsgroups: a.b,c.d\nDate: today\n\nFrom: body\n");
    ArticleHeader h = readArticleHeader(f);
    EXPECT_EQ(h.from, "First");
    EXPECT_EQ(h.subject, "two");
    EXPECT_EQ(h.newsgroups, "a.b");
    EXPECT_EQ(h.date, "today");
    std::string next;
    ASSERT_TRUE(f.gets(next, 256));
    EXPECT_EQ(next, "From: body\n");  // the empty line was consumed, the body not touched
}

TEST_F(ArticleFile, HeaderLineEndingTheFileIsNotExamined) {
    // The unfinished last line has a fitting keyword, yet the subject stays empty: a header line
    // counts only once its line end has been read.
    dos::File f = open("From: kept\nSubject: lost");
    ArticleHeader h = readArticleHeader(f);
    EXPECT_EQ(h.from, "kept");
    EXPECT_EQ(h.subject, "");
    dos::File none = open("Path: a\nX-Other: b\n\nbody\n");
    EXPECT_TRUE(readArticleHeader(none).empty());
}

TEST_F(ArticleFile, BodyCopiedUpToTheDotLine) {
    struct Case { const char* text; bool copied; std::string body; std::string rest; };
    // Only a dot directly followed by the line end closes a body; ". " is ordinary text. The
    // result is false when nothing was copied, even if the dot line was found and consumed.
    const Case cases[] = {
        {"line one\n-- \n..dots\n.\n220 2 x\n", true, "line one\n -- \n..dots\n", "220 2 x\n"},
        {".\n220 2 x\n", false, "", "220 2 x\n"},
        {". \nnot the end\n.\n", true, ". \nnot the end\n", ""},
        {"cut short\nno line end", true, "cut short\n", ""},
        {"only line without end", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        dos::File f = open(c.text);
        std::string body;
        EXPECT_EQ(copyArticleBody(f, [&body](std::string_view t) { body += t; }), c.copied) << c.text;
        EXPECT_EQ(body, c.body) << c.text;
        std::string rest, line;
        while (f.gets(line, 256)) rest += line;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

}  // namespace
