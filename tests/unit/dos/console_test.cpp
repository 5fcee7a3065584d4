// Console output, scripted keys, DOS line input and the decoding of terminal key sequences.
#include <gtest/gtest.h>

#include "common/dos/breaks.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/keys.h"
#include "tests/support/support.h"

namespace {
using namespace testsupport;

// A capture takes the output while it lives, and an inner one takes it from the outer until its
// block ends. The outer text therefore holds "a", the bell and the long run, but not "x-0012".
TEST(Console, OutputGoesToTheSinkAndCapturesNest) {
    ConsoleCapture outer;
    dos::conWrite("a");
    {
        ConsoleCapture inner;
        dos::conPrintf("%s-%04ld", "x", 12L);
        EXPECT_EQ(inner.text(), "x-0012");
    }
    dos::conPutc('\a');
    std::string longText(3000, 'z');
    // The 3001 characters must come out whole, so this fails if the formatted text is cut to a
    // small buffer.
    dos::conPrintf("%s!", longText.c_str());
    EXPECT_EQ(outer.text(), "a\a" + longText + "!");
}

TEST(KeyDecoding, SequencesBecomeDosCodes) {
    struct Case {
        // Some rows split the literal after \x1b because a hex escape runs on over hex digits: an
        // unsplit "\x1ba" would be read as one escape, 0x1ba.
        const char* bytes;
        std::vector<int> codes;
    } cases[] = {
        {"a", {'a'}},
        {"\x1A", {0x1A}},
        {"\x7F", {8}},
        {"\r", {13}},
        {"\x1bOP", {0, 0x3B}},
        {"\x1bOS", {0, 0x3E}},
        {"\x1b[11~", {0, 0x3B}},
        {"\x1b[15~", {0, 0x3F}},
        {"\x1b[17~", {0, 0x40}},
        {"\x1b[21~", {0, 0x44}},
        {"\x1b[[A", {0, 0x3B}},
        {"\x1b[[E", {0, 0x3F}},
        {"\x1b[A", {0, 72}},
        {"\x1b[B", {0, 80}},
        {"\x1bOA", {0, 72}},
        {"\x1b[1;5B", {0, 80}},
        {"\x1b[1;2P", {0, 0x3B}},
        {"\x1b[C", {0, 77}},
        {"\x1b[D", {0, 75}},
        {"\x1b[5~", {0, 73}},
        {"\x1b[H", {0, 71}},
        {"\x1bx", {0, 45}},
        {"\x1bQ", {0, 16}},
        {"\x1b" "a", {0, 30}},
        {"\x1bm", {0, 50}},
        {"\x1b" "1", {0, 120}},
        {"\x1b" "0", {0, 129}},
        {"\x1b[23~", {0, 0x85}},
        {"\x1b[24~", {0, 0x86}},
        {"\x1b[24;5~", {0, 0x86}},
        {"\x1bO2P", {0, 0x3B}},
        // Sequences of no known key: an extended key no program has, never nothing or a character.
        {"\x1b[99~", {0, 0xFF}},
        {"\x1b[Z", {0, 0xFF}},
        {"\x1b[[F", {0, 0xFF}},
        {"\x1bOx", {0, 0xFF}},
        {"\x1b.", {0, 0xFF}},
        {"\x1b\x1b", {27}},
    };
    for (const auto& c : cases) {
        std::vector<int> out;
        std::string_view in(c.bytes);
        // The return value is the number of bytes used. Two Escapes are the exception to using
        // everything: 2 - 1 = 1, so one key 27 comes out and the second Escape is left for the
        // next call.
        EXPECT_EQ(dos::decodeKey(in, true, out), in.size() - (in == "\x1b\x1b" ? 1 : 0)) << in.substr(1);
        EXPECT_EQ(out, c.codes) << in.substr(1);
    }
}

TEST(KeyDecoding, UnfinishedSequencesWaitOrStandAlone) {
    for (std::string_view start : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1b[[", "\x1bO"}) {
        std::vector<int> out;
        // With false, more bytes may still follow: using 0 bytes and giving no codes lets the
        // caller keep the start and try again with a longer one. With true, the same bytes have to
        // become a key.
        EXPECT_EQ(dos::decodeKey(start, false, out), 0u) << start.substr(1);
        EXPECT_TRUE(out.empty());
    }
    std::vector<int> out;
    EXPECT_EQ(dos::decodeKey("\x1b", true, out), 1u);
    EXPECT_EQ(out, std::vector<int>{27});
    out.clear();
    EXPECT_EQ(dos::decodeKey("\x1bO", true, out), 2u);  // Alt-O
    EXPECT_EQ(out, (std::vector<int>{0, 24}));
}

TEST(ScriptedInput, KeysAndLineInput) {
    ConsoleCapture console;
    dos::ScriptedInput keys;
    keys.type("ab");
    keys.extended(0x3B);
    EXPECT_TRUE(keys.keyHit());
    EXPECT_EQ(keys.getKey(), 'a');
    EXPECT_EQ(keys.getKey(), 'b');
    // An extended key takes two calls, first 0 and then its code, so a reader that gets 0 must
    // call again.
    EXPECT_EQ(keys.getKey(), 0);
    EXPECT_EQ(keys.getKey(), 0x3B);
    EXPECT_FALSE(keys.keyHit());
    EXPECT_EQ(keys.getKey(), 0x1A);  // past the script: Ctrl-Z

    struct Case {
        // For "abcdef\b\bxy" with max 4, e and f are dropped without echo, the backspaces rub out
        // d and c, and x and y fill the room: "abxy". The flag stays true although the final line
        // fits. Escape rubs out the whole line, and a backspace on an empty line echoes nothing.
        std::string typed;
        int max;
        std::string line;
        bool truncated;
        std::string echo;
    } cases[] = {
        {"hello\r", 10, "hello", false, "hello\n"},
        {"helo\blo\r", 10, "hello", false, "helo\b \blo\n"},
        {"\b\bx\r", 10, "x", false, "x\n"},
        {"abcdef\r", 3, "abc", true, "abc\n"},
        {"abcdef\b\bxy\r", 4, "abxy", true, "abcd\b \b\b \bxy\n"},
        {std::string("a\0\x48" "b\r", 5), 10, "ab", false, "ab\n"},
        {"ab\x1b" "c\r", 10, "c", false, "ab\b \b\b \bc\n"},
        {"\r", 10, "", false, "\n"},
    };
    for (const auto& c : cases) {
        console.clear();
        keys.type(c.typed);
        // Starts as the opposite of the expected value, so a readLine that leaves the flag unset
        // fails in both directions.
        bool truncated = !c.truncated;
        EXPECT_EQ(keys.readLine(c.max, &truncated), c.line);
        EXPECT_EQ(truncated, c.truncated);
        EXPECT_EQ(console.text(), c.echo);
    }
}

TEST(ScriptedInput, WaitsForKeysScheduledOnTheVirtualClock) {
    dos::VirtualClock clock;
    dos::ScopedClock use(clock);
    dos::ScriptedInput keys;
    clock.at(5000, [&] { keys.type("y"); });
    // The script is empty here, so getKey has to move the clock on to the event at 5000 that types
    // the key.
    EXPECT_EQ(keys.getKey(), 'y');
    EXPECT_EQ(clock.nowMs(), 5000);

    // Events that never type anything do not hold the test up for ever.
    std::function<void()> tick = [&] { clock.after(100, tick); };
    // Each tick schedules the next, so the clock never runs out of events. getKey must give up by
    // itself and return Ctrl-Z, not wait for an empty queue.
    clock.after(100, tick);
    EXPECT_EQ(keys.getKey(), 0x1A);

    dos::setConsoleInput(&keys);
    keys.type("q");
    EXPECT_EQ(dos::consoleInput().getKey(), 'q');
    // keys is a local object, so it has to be taken out again before the test ends, or later
    // console reads would go to a dead object.
    dos::setConsoleInput(nullptr);
    EXPECT_NE(&dos::consoleInput(), &keys);
}

}  // namespace
