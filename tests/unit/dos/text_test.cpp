// Letter case in names, and the line ends of keys that come from a pipe.
#include <gtest/gtest.h>

#include <string>

#include "common/dos/letter_case.h"
#include "common/dos/piped_text.h"

namespace {

TEST(LetterCase, NamesCompareWithoutRegardToCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
        bool aStartsWithB;
    } cases[] = {
        {"Lobby", "lobby", true, true},
        {"LOBBY", "Lobby", true, true},
        {"Lobby", "Lobby>", false, false},
        {"Lobby>", "LOBBY", false, true},
        {"", "", true, true},
        {"Mail", "", false, true},
        {"", "Mail", false, false},
        {"Room 1", "room 2", false, false},
        {"\xC4pfel", "\xE4pfel", false, false},  // only ASCII letters have a case
        {"a_b", "A_B", true, true},
        {"@[`{", "`{@[", false, false},  // neighbours of the letters are no letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::equalIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(dos::equalIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
        EXPECT_EQ(dos::startsWithIgnoringCase(c.a, c.b), c.aStartsWithB) << c.a << " / " << c.b;
    }
}

TEST(PipedText, LineEndsBecomeTheEnterKey) {
    struct Case {
        const char* bytes;
        const char* keys;
    } cases[] = {
        {"ab\n", "ab\r"},
        {"ab\r\n", "ab\r"},
        {"a\n\nb\n", "a\r\rb\r"},  // an empty line is an Enter of its own
        {"a\r\n\r\nb", "a\r\rb"},
        {"\r\r\n", "\r\r"},
        {"\n\r", "\r\r"},
        {"x\r", "x\r"},
    };
    for (const Case& c : cases) {
        dos::EnterFromLineEnds lineEnds;
        std::string keys;
        for (const char* p = c.bytes; *p; ++p) {
            if (auto key = lineEnds.key(static_cast<unsigned char>(*p))) keys += static_cast<char>(*key);
        }
        EXPECT_EQ(keys, c.keys) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(PipedText, AKeyBetweenCrAndLfEndsThePair) {
    dos::EnterFromLineEnds lineEnds;
    EXPECT_EQ(lineEnds.key('\r'), '\r');
    lineEnds.forget();
    EXPECT_EQ(lineEnds.key('\n'), '\r');
}

}  // namespace
