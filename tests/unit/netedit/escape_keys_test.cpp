// Keys that terminals send as escape sequences: the decoder, and a caller sending them at
// every kind of prompt of the door.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/pc/pc.h"
#include "common/serial/serial.h"
#include "door_fixture.h"
#include "netedit/escape_keys.h"
#include "tests/support/scripted_line.h"

namespace netedit_test {
namespace {

// Sequences of real terminals that are no cursor key: each is one key the door drops whole.
const char* const otherKeys[] = {
    // Linux console F1 to F5
    "\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E",
    // xterm F1 to F12
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~",
    "\x1b[23~", "\x1b[24~",
    // modifiers on arrows and function keys
    "\x1b[1;5A", "\x1b[1;5D", "\x1b[1;2B", "\x1b[1;3C", "\x1b[1;2P", "\x1bO2P", "\x1bO5A",
    // Home, End, Insert, Delete, PgUp, PgDn in their xterm, VT and application forms
    "\x1b[H", "\x1b[F", "\x1b[1~", "\x1b[4~", "\x1bOH", "\x1bOF", "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~",
    // keypad keys of application mode, keypad 5, back-tab
    "\x1bOM", "\x1bOp", "\x1b[G", "\x1b[Z",
};

// The bytes after the ESC, one by one; the meaning of the last.
EscapeMeaning decode(std::string_view afterEsc, int* letter = nullptr) {
    EscapeDecoder decoder;
    EscapeMeaning meaning = EscapeMeaning::pending;
    for (size_t i = 0; i < afterEsc.size(); ++i) {
        meaning = decoder.take(static_cast<uint8_t>(afterEsc[i]));
        if (meaning != EscapeMeaning::pending && i + 1 != afterEsc.size()) return EscapeMeaning::pending;
    }
    if (letter) *letter = decoder.letter();
    return meaning;
}

TEST(EscapeDecoder, EveryOtherKeyIsOneWholeSequence) {
    for (const char* keys : otherKeys) EXPECT_EQ(decode(keys + 1), EscapeMeaning::other) << keys + 1;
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
        if (c.meaning == EscapeMeaning::letter) {
            EXPECT_EQ(letter, c.letter) << c.afterEsc;
        }
    }
}

TEST(EscapeDecoder, ANeverEndingSequenceEndsAsAKeyOfItsOwn) {
    EscapeDecoder decoder;
    EXPECT_EQ(decoder.take('['), EscapeMeaning::pending);
    EscapeMeaning meaning = EscapeMeaning::pending;
    for (int i = 0; i < 100 && meaning == EscapeMeaning::pending; ++i) meaning = decoder.take('1');
    EXPECT_EQ(meaning, EscapeMeaning::other);
}

// The door for a caller on COM1 of a scripted line, on the standard board.
class CallerKeys : public ::testing::Test {
protected:
    CallerKeys() {
        pc::resetMachine();
        resetSerialDriver();
        dos::setConsoleInput(&console);
        board.standardBoard();
        remote = std::make_unique<line::ScriptedLine>(clock, 1);
    }
    ~CallerKeys() override {
        remote.reset();
        pc::resetMachine();
        resetSerialDriver();
        dos::setConsoleInput(nullptr);
    }
    // Types the chunks, one after the other, on a fresh line and the board's files as they
    // were; returns the exit status.
    int run(const std::vector<std::string>& chunks) {
        board.netlist(threeNodes);
        std::remove((board.hostHome() + "NET/NETROOMS.000").c_str());
        remote.reset();
        pc::resetMachine();
        resetSerialDriver();
        remote = std::make_unique<line::ScriptedLine>(clock, 1);
        for (const auto& chunk : chunks) typist.keys(chunk);
        auto ed = std::make_unique<Netedit>();
        const int status = testsupport::endStatus([&] { runNetedit(*ed, board.args(false)); });
        nodeCount = ed->netList.nodeCount;
        return status;
    }
    // What the caller received, without the bells.
    std::string heard() const {
        std::string bytes = remote->sentBytes();
        std::erase(bytes, '\a');
        return bytes;
    }

    DoorBoard board;
    dos::VirtualClock clock;
    dos::ScopedClock scopedClock{clock};
    dos::ScriptedInput console;
    testsupport::ConsoleCapture capture;
    std::unique_ptr<line::ScriptedLine> remote;
    Typist typist{clock, [this](std::string_view t) { remote->send(t); }};
    int nodeCount = -1;
};

// The same session with a key sent before the caller's key at each kind of prompt: menus,
// a text field, yes/no, "press any key" and the save prompt.
std::vector<std::string> sessionWith(const std::string& key) {
    return {key, "d", key, " ", "\r", "Al", key, "pha2\r", key, "\r", "96", key, "00\r", key, "y", key, " ",
            "c", key, "\r", "\r", key, " ", "r", key, "a", "Te", key, "ch\r", key, "\r", key, "y", key, " ",
            "\x1b", "\x1b", key, "s"};
}

TEST_F(CallerKeys, OtherKeysChangeNothingAtAnyPrompt) {
    ASSERT_EQ(run(sessionWith("")), 0);
    const std::string plainHeard = heard();
    const int plainBells = countOf(remote->sentBytes(), "\a");
    const auto sent = sessionWith("#");
    const int keysSent = static_cast<int>(std::count(sent.begin(), sent.end(), "#"));
    const std::string plainNetlist = board.netlistText();
    const std::string plainRooms = board.netroomsText(0);
    ASSERT_EQ(plainNetlist, "Here,1234\r\nAlpha2,555-1111,9600,1993,4,17\r\nBeta,555-2222,1200,0,0,0\r\n"
                            "Gamma,555-3333,9600,1994,1,2\r\n");
    ASSERT_EQ(plainRooms, "Tech,003,0,340\r\n");
    for (const char* keys : otherKeys) {
        SCOPED_TRACE(keys + 1);
        ASSERT_EQ(run(sessionWith(keys)), 0);
        EXPECT_EQ(heard(), plainHeard);
        EXPECT_EQ(board.netlistText(), plainNetlist);
        EXPECT_EQ(board.netroomsText(0), plainRooms);
        // Each one rings the bell, once.
        EXPECT_EQ(countOf(remote->sentBytes(), "\a"), plainBells + keysSent);
    }
}

// At the page prompt as well: with four lines a screen, the node list stops after node 1.
TEST_F(CallerKeys, OtherKeysAtThePagePromptChangeNothing) {
    board.users("op,x,x,x,x,x,4\n");
    ASSERT_EQ(run({" ", "\x1b", "\x1b"}), 0);
    const std::string plainHeard = heard();
    ASSERT_NE(plainHeard.find("Beta\r\n\x1b[7m[more..]\x1b[0m"), std::string::npos) << plainHeard;
    for (const char* keys : otherKeys) {
        SCOPED_TRACE(keys + 1);
        ASSERT_EQ(run({keys, " ", "\x1b", "\x1b"}), 0);
        EXPECT_EQ(heard(), plainHeard);
    }
}

// A cursor key is one key: at a prompt that waits for any key it is that key, whole; in a
// text field it is no character.
TEST_F(CallerKeys, CursorKeyIsOneKeyAtEveryPrompt) {
    // Left at "press any key" after the form of the last node, whose "D" would delete it.
    ASSERT_EQ(run({"k", "\r", "\r", "\r", "\r", "y", "\x1b[D", "\x1b", "s"}), 0);
    EXPECT_EQ(nodeCount, 3);
    EXPECT_EQ(board.netlistText(), threeNodes);

    // Left in a name: not stored, not echoed.
    ASSERT_EQ(run({"\r", "Nodx", "\x1b[D", "e\r", "\r", "\r", "y", " ", "\x1b", "s"}), 0);
    EXPECT_NE(board.netlistText().find("\r\nNodxe,555-1111,2400,1993,4,17\r\n"), std::string::npos)
        << board.netlistText();
    EXPECT_NE(heard().find("New name: \x1b[sNodxe\r\n"), std::string::npos) << heard();

    // Left at the page prompt goes on with the listing, and no "D" reaches the menu.
    board.users("op,x,x,x,x,x,4\n");
    ASSERT_EQ(run({"\x1b[D", "\x1b", "\x1b"}), 0);
    EXPECT_NE(heard().find("[more..]\x1b[0m\b \b"), std::string::npos);
    EXPECT_EQ(heard().find("Only the last node"), std::string::npos) << heard();
}

}  // namespace
}  // namespace netedit_test
