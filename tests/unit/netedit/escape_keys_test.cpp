// Keys that terminals send as escape sequences, read byte by byte.
#include <gtest/gtest.h>


#include "door_fixture.h"
#include "netedit/escape_keys.h"

namespace netedit_test {
namespace {


// The bytes after the ESC, one by one; the meaning of the last.
EscapeMeaning decode(std::string_view afterEsc, int* letter = nullptr) {
    EscapeDecoder decoder;
    EscapeMeaning meaning = EscapeMeaning::pending;
    for (size_t i = 0; i < afterEsc.size(); ++i) {
        meaning = decoder.take(static_cast<uint8_t>(afterEsc[i]));
        // A meaning reached before the last byte would split one key in two. It is reported as
        // pending, which no test here expects from decode, so the comparison fails.
        if (meaning != EscapeMeaning::pending && i + 1 != afterEsc.size()) return EscapeMeaning::pending;
    }
    if (letter) *letter = decoder.letter();
    return meaning;
}

TEST(EscapeDecoder, EveryOtherKeyIsOneWholeSequence) {
    // keys + 1 skips the ESC, which decode does not take. For "[[A" both brackets must stay
    // pending and only the A may give other.
    for (const char* keys : otherTerminalKeys) EXPECT_EQ(decode(keys + 1), EscapeMeaning::other) << keys + 1;
}

TEST(EscapeDecoder, CursorKeysLettersAndTheLoneEsc) {
    struct Case {
        const char* afterEsc;
        EscapeMeaning meaning;
        int letter = 0;
    } cases[] = {
        {"[A", EscapeMeaning::cursorUp},     {"[B", EscapeMeaning::cursorDown}, {"[C", EscapeMeaning::cursorRight},
        {"[D", EscapeMeaning::cursorLeft},   {"OA", EscapeMeaning::cursorUp},   {"OB", EscapeMeaning::cursorDown},
        {"[E", EscapeMeaning::letter, 'E'},  {"x", EscapeMeaning::letter, 'x'}, {"\r", EscapeMeaning::alone},
        {"\x1b", EscapeMeaning::alone},      {"[1;\r", EscapeMeaning::cut},     {"[[\r", EscapeMeaning::cut},
        {"O\x7f", EscapeMeaning::cut},
    };
    for (const auto& c : cases) {
        int letter = 0;
        EXPECT_EQ(decode(c.afterEsc, &letter), c.meaning) << c.afterEsc + 0;
        // The letter is compared only where the meaning is letter; the other rows leave theirs at
        // 0 without a claim about it.
        if (c.meaning == EscapeMeaning::letter) {
            EXPECT_EQ(letter, c.letter) << c.afterEsc;
        }
    }
}

TEST(EscapeDecoder, ANeverEndingSequenceEndsAsAKeyOfItsOwn) {
    EscapeDecoder decoder;
    EXPECT_EQ(decoder.take('['), EscapeMeaning::pending);
    EscapeMeaning meaning = EscapeMeaning::pending;
    // The limit of 100 bytes turns a decoder that never finishes into a failed check instead of an
    // endless loop: the meaning would still be pending.
    for (int i = 0; i < 100 && meaning == EscapeMeaning::pending; ++i) meaning = decoder.take('1');
    EXPECT_EQ(meaning, EscapeMeaning::other);
}

}  // namespace
}  // namespace netedit_test
