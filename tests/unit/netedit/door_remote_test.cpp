// The door for a caller on the serial line: what the caller receives, what the console shows,
// keys from the line, carrier loss and the inactivity limit, on a scripted line.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/pc/pc.h"
#include "common/serial/serial.h"
#include "door_fixture.h"
#include "netedit/door.h"
#include "tests/support/scripted_line.h"

namespace netedit_test {
namespace {

// The serial port open on COM1 with a scripted caller at the far end.
class RemoteDoor : public ::testing::Test {
protected:
    RemoteDoor() {
        pc::resetMachine();
        resetSerialDriver();
        dos::setConsoleInput(&console);
        remote = std::make_unique<line::ScriptedLine>(clock, 1);
        installSerialHandler();
        setupSerialPort(1, 2400, 8, 1, 0, 0, 0, 1);
        term.consoleMode = false;
        term.portNumber = 1;
    }
    ~RemoteDoor() override {
        restoreSerialPort();
        remote.reset();
        pc::resetMachine();
        resetSerialDriver();
        dos::setConsoleInput(nullptr);
    }

    dos::VirtualClock clock;
    dos::ScopedClock scopedClock{clock};
    dos::ScriptedInput console;
    testsupport::ConsoleCapture capture;
    testsupport::EndThrows endThrows;
    std::unique_ptr<line::ScriptedLine> remote;
    Typist typist{clock, [this](std::string_view t) { remote->send(t); }};
    DoorTerminal term;
};

TEST_F(RemoteDoor, CallerGetsCrLfAndTheConsoleOneLineBreak) {
    doorPrint(term, "one\ntwo\n");
    EXPECT_EQ(remote->sentBytes(), "one\r\ntwo\r\n");
    EXPECT_EQ(capture.text(), "one\ntwo\n");
}

TEST_F(RemoteDoor, CallersLineWithBackspace) {
    typist.keys("abc\bd\r");
    EXPECT_EQ(doorGetLine(term, inputSize), "abd");
    // The caller's backspace is echoed as a move to the left only.
    EXPECT_EQ(remote->sentBytes(), "abc\bd\r\n");
    EXPECT_EQ(capture.text(), "abc\bd\n");
}

// A control key would be a command to the caller's terminal: only what is kept is echoed.
TEST_F(RemoteDoor, CallersKeysOutsideTheRangeAreNeitherKeptNorEchoed) {
    typist.keys("\ba\x01\x7f" "b\x02\x0e\r");
    EXPECT_EQ(doorGetLine(term, inputSize), "b");
    EXPECT_EQ(remote->sentBytes(), "a\bb\r\n");
}

TEST_F(RemoteDoor, SeventyEighthCharacterEndsTheInput) {
    typist.keys(std::string(79, 'q'));
    EXPECT_EQ(doorGetLine(term, inputSize), std::string(78, 'q'));
    EXPECT_EQ(remote->sentBytes(), std::string(78, 'q') + "\r\n");
    EXPECT_EQ(doorGetKey(term, false), 'q');
}

TEST_F(RemoteDoor, LineBeforeConsoleAndConsoleKeysReachTheCaller) {
    typist.keys("L");
    clock.pauseMs(500);
    console.type("C");
    EXPECT_EQ(doorGetKey(term, false), 'L');
    EXPECT_EQ(doorGetKey(term, false), 'C');
    // What the operator types is sent to the caller; the console does not echo it.
    EXPECT_EQ(remote->sentBytes(), "C");
    EXPECT_EQ(capture.text(), "");
}

TEST_F(RemoteDoor, CarrierLossWhileWaitingForAKey) {
    remote->setCarrier(false, 5000);
    EXPECT_EQ(testsupport::endStatus([&] { doorGetKey(term, false); }), 0);
    EXPECT_GE(clock.nowMs(), 5000);
    EXPECT_LT(clock.nowMs(), 6000);
    EXPECT_FALSE(serialPortOpen());
    // DTR stays raised: the caller goes back to the board.
    EXPECT_TRUE(remote->dtr());
    EXPECT_EQ(remote->dtrDrops(), 0);
    EXPECT_EQ(remote->sentBytes(), "");
}

TEST_F(RemoteDoor, CarrierLossAfterAnOutputCharacter) {
    remote->setCarrier(false);
    EXPECT_EQ(testsupport::endStatus([&] { doorPrint(term, "hello"); }), 0);
    EXPECT_EQ(remote->sentBytes(), "h");
}

// The caller hangs up after the first byte of a sequence: the console is left without half of it.
TEST_F(RemoteDoor, CarrierLossInASequenceLeavesTheConsoleWhole) {
    remote->setCarrier(false);
    EXPECT_EQ(testsupport::endStatus([&] { doorPrint(term, "\x1b[7mhello"); }), 0);
    EXPECT_EQ(remote->sentBytes(), "\x1b");
    EXPECT_EQ(capture.text(), "");
}

TEST_F(RemoteDoor, InactivityBellThenCallBackLater) {
    EXPECT_EQ(testsupport::endStatus([&] { doorGetKey(term, true); }), 0);
    EXPECT_GE(clock.nowMs(), 181000);
    EXPECT_LT(clock.nowMs(), 182000);
    EXPECT_EQ(remote->sentBytes(), "\a\a Sleeping?  Call back later...\r\n");
    EXPECT_EQ(capture.text(), "\a\a Sleeping?  Call back later...\n");
    EXPECT_TRUE(remote->dtr());
}

TEST_F(RemoteDoor, KeyAtOneHundredSeventySecondsKeepsTheCaller) {
    typist.keys("k", 170000);
    EXPECT_EQ(doorGetKey(term, false), 'k');
    EXPECT_EQ(remote->sentBytes(), "\a");
}

TEST_F(RemoteDoor, EscapeSequencesFromTheCaller) {
    struct Case {
        const char* bytes;
        int key;
    } cases[] = {{"\x1b[A", 'k'}, {"\x1b[B", 'j'}, {"\x1b[E", 'E'}, {"\x1b", keyEsc},
                 {"j", 'j'},       {"\x1bOA", 'k'}, {"\x1bOB", 'j'}};
    for (const auto& c : cases) {
        typist.keys(c.bytes);
        EXPECT_EQ(readMenuKey(term), c.key) << c.bytes;
    }
    EXPECT_EQ(remote->sentBytes(), "");
}

TEST_F(RemoteDoor, PagePromptReachesTheCaller) {
    term.screenLength = 24;
    clearScreen(term);
    typist.keys("s");
    for (int i = 1; i <= 30; ++i) doorPrint(term, "line %d\n", i);
    const std::string& sent = remote->sentBytes();
    EXPECT_NE(sent.find("line 24\r\n\x1b[7m[more..]\x1b[0m\b \b"), std::string::npos);
    EXPECT_EQ(sent.find("line 25"), std::string::npos);
}

TEST_F(RemoteDoor, HangUpDropsDtr) {
    hangUp(term);
    EXPECT_FALSE(serialPortOpen());
    EXPECT_FALSE(remote->dtr());
    EXPECT_EQ(remote->dtrDrops(), 1);
    EXPECT_EQ(clock.nowMs(), 2000);
    // Leaving afterwards does not raise DTR again.
    EXPECT_EQ(testsupport::endStatus([&] { leaveDoor(DoorExit::normalEnd); }), 0);
    EXPECT_FALSE(remote->dtr());
}

// The whole program for a caller: start-up on the line, the menus, the end.
class RemoteSession : public ::testing::Test {
protected:
    RemoteSession() {
        pc::resetMachine();
        resetSerialDriver();
        dos::setConsoleInput(&console);
        board.standardRooms();
        board.users("op,x,x,x,x,x,0\n");
        board.netlist("Here,1234\r\nAlpha,555-1111,2400,1993,4,17\r\n");
        remote = std::make_unique<line::ScriptedLine>(clock, 1);
    }
    ~RemoteSession() override {
        remote.reset();
        pc::resetMachine();
        resetSerialDriver();
        dos::setConsoleInput(nullptr);
    }
    int run() {
        auto ed = std::make_unique<Netedit>();
        const int status = testsupport::endStatus([&] { runNetedit(*ed, board.args(false)); });
        nodeCount = ed->netList.nodeCount;
        return status;
    }
    // On a fresh line, with the three nodes and no net rooms of node 0, the chunks typed one
    // after the other.
    int runTyped(const std::vector<std::string>& chunks) {
        board.netlist(threeNodes);
        std::remove((board.hostHome() + "NET/NETROOMS.000").c_str());
        remote.reset();
        pc::resetMachine();
        resetSerialDriver();
        remote = std::make_unique<line::ScriptedLine>(clock, 1);
        for (const auto& chunk : chunks) typist.keys(chunk);
        return run();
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
    int nodeCount = -1;  // of the last run
};

TEST_F(RemoteSession, CallerEditsAndSaves) {
    Screen callerScreen(false), consoleScreen(true);
    typist.keys("\r").keys("Alpha Two\r").keys("\r").keys("9600\r").keys("y").keys(" ");
    typist.then([&] {
        callerScreen.feed(remote->sentBytes());
        consoleScreen.feed(capture.text());
    });
    typist.esc().keys("s");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(remote->format().speed, 2400);
    EXPECT_EQ(callerScreen.row(3), "  -> 0: Alpha Two") << callerScreen.dump();
    EXPECT_EQ(callerScreen.dump(), consoleScreen.dump());
    EXPECT_EQ(board.netlistText(), "Here,1234\r\nAlpha Two,555-1111,9600,1993,4,17\r\n");
    const std::string& sent = remote->sentBytes();
    EXPECT_NE(sent.find("\r\nUpdating files...done.\r\n"), std::string::npos);
    // The console is given line feeds only, one per line.
    const std::string& shown = capture.text();
    EXPECT_EQ(countOf(shown.substr(shown.find("\x1b[2J")), "\r"), 0);
    EXPECT_TRUE(remote->dtr());  // the caller goes back to the board
    EXPECT_EQ(remote->dtrDrops(), 0);
}

TEST_F(RemoteSession, CallerHangsUpInTheMenu) {
    typist.keys("j");
    remote->setCarrier(false, 3000);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(board.netlistText(), "Here,1234\r\nAlpha,555-1111,2400,1993,4,17\r\n");
}

TEST_F(RemoteSession, MissingNetlistIsToldToTheCallerAndTheLineDropped) {
    std::remove((board.hostHome() + "NET/NETLIST").c_str());
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(remote->sentBytes(), "\r\nERROR -- Network list file (NETLIST) not found!\a\r\n");
    EXPECT_EQ(remote->dtrDrops(), 1);
    EXPECT_FALSE(remote->dtr());
}

TEST_F(RemoteSession, MissingUserlist) {
    std::remove((board.hostHome() + "USERLIST").c_str());
    for (bool carrier : {true, false}) {
        remote->setCarrier(carrier);
        remote->clearSent();
        capture.clear();
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(remote->sentBytes(), carrier ? "System error -- please call back later.\r\n" : "") << carrier;
        EXPECT_EQ(remote->dtr(), !carrier) << carrier;
        EXPECT_NE(capture.text().find("\nSYSOP:  Run VELMO and re-create your User List!\n\n"), std::string::npos);
        pc::resetMachine();
        resetSerialDriver();
        remote = std::make_unique<line::ScriptedLine>(clock, 1);
    }
}

TEST_F(RemoteSession, RoomWithoutItsFilesPutsThePortBack) {
    std::remove((board.hostMessages() + "INDEX.004").c_str());
    EXPECT_EQ(run(), 0);
    EXPECT_NE(capture.text().find("ERROR -- File INDEX.004 not found!\a."), std::string::npos);
    EXPECT_EQ(remote->sentBytes(), "");
    // Interrupts off and DTR alone left raised, so the caller goes back to the board.
    EXPECT_EQ(pc::inp(pc::com1Base + 1), 0x00);
    EXPECT_EQ(pc::inp(pc::com1Base + 4), 0x01);
    EXPECT_TRUE(remote->dtr());
}

// Any port number but 1 means COM2: the carrier is tested on the port that was opened.
TEST_F(RemoteSession, PortNumbersOtherThanOneUseComTwoThroughout) {
    for (const char* port : {"2", "0", "3"}) {
        remote.reset();
        pc::resetMachine();
        resetSerialDriver();
        remote = std::make_unique<line::ScriptedLine>(clock, 2);
        Typist caller(clock, [this](std::string_view t) { remote->send(t); });
        caller.esc().esc();
        std::vector<std::string> args = board.args(false);
        args[2] = port;
        auto ed = std::make_unique<Netedit>();
        EXPECT_EQ(testsupport::endStatus([&] { runNetedit(*ed, args); }), 0) << port;
        EXPECT_NE(remote->sentBytes().find("\r\nReturning to Velmora...\r\n"), std::string::npos)
            << port << ": " << remote->sentBytes();
        EXPECT_TRUE(remote->dtr()) << port;
    }
}

TEST_F(RemoteSession, ConsoleModeNeverTouchesThePort) {
    typist.keys("j");  // from the line: not read at the console
    Typist keys(clock, [this](std::string_view t) { console.type(t); });
    keys.keys("k", 1000).esc().esc();
    auto ed = std::make_unique<Netedit>();
    remote->setCarrier(false);
    EXPECT_EQ(testsupport::endStatus([&] { runNetedit(*ed, board.args(true)); }), 0);
    EXPECT_EQ(remote->sentBytes(), "");
    EXPECT_EQ(remote->format().speed, 0);
    EXPECT_NE(capture.text().find("\nReturning to Velmora...\n"), std::string::npos);
}

// The same session with a key sent before the caller's key at each kind of prompt: menus,
// a text field, yes/no, "press any key" and the save prompt.
std::vector<std::string> sessionWith(const std::string& key) {
    return {key, "d", key, " ", "\r", "Al", key, "pha2\r", key, "\r", "96", key, "00\r", key, "y", key, " ",
            "c", key, "\r", "\r", key, " ", "r", key, "a", "Te", key, "ch\r", key, "\r", key, "y", key, " ",
            "\x1b", "\x1b", key, "s"};
}

TEST_F(RemoteSession, OtherKeysChangeNothingAtAnyPrompt) {
    ASSERT_EQ(runTyped(sessionWith("")), 0);
    const std::string plainHeard = heard();
    const int plainBells = countOf(remote->sentBytes(), "\a");
    const auto sent = sessionWith("#");
    const int keysSent = static_cast<int>(std::count(sent.begin(), sent.end(), "#"));
    const std::string plainNetlist = board.netlistText();
    const std::string plainRooms = board.netroomsText(0);
    ASSERT_EQ(plainNetlist, "Here,1234\r\nAlpha2,555-1111,9600,1993,4,17\r\nBeta,555-2222,1200,0,0,0\r\n"
                            "Gamma,555-3333,9600,1994,1,2\r\n");
    ASSERT_EQ(plainRooms, "Tech,003,0,340\r\n");
    for (const char* keys : otherTerminalKeys) {
        SCOPED_TRACE(keys + 1);
        ASSERT_EQ(runTyped(sessionWith(keys)), 0);
        EXPECT_EQ(heard(), plainHeard);
        EXPECT_EQ(board.netlistText(), plainNetlist);
        EXPECT_EQ(board.netroomsText(0), plainRooms);
        // Each one rings the bell, once.
        EXPECT_EQ(countOf(remote->sentBytes(), "\a"), plainBells + keysSent);
    }
}

// At the page prompt as well: with four lines a screen, the node list stops after node 1.
TEST_F(RemoteSession, OtherKeysAtThePagePromptChangeNothing) {
    board.users("op,x,x,x,x,x,4\n");
    ASSERT_EQ(runTyped({" ", "\x1b", "\x1b"}), 0);
    const std::string plainHeard = heard();
    ASSERT_NE(plainHeard.find("Beta\r\n\x1b[7m[more..]\x1b[0m"), std::string::npos) << plainHeard;
    for (const char* keys : otherTerminalKeys) {
        SCOPED_TRACE(keys + 1);
        ASSERT_EQ(runTyped({keys, " ", "\x1b", "\x1b"}), 0);
        EXPECT_EQ(heard(), plainHeard);
    }
}

// A cursor key is one key: at a prompt that waits for any key it is that key, whole; in a
// text field it is no character.
TEST_F(RemoteSession, CursorKeyIsOneKeyAtEveryPrompt) {
    // Left at "press any key" after the form of the last node, whose "D" would delete it.
    ASSERT_EQ(runTyped({"k", "\r", "\r", "\r", "\r", "y", "\x1b[D", "\x1b", "s"}), 0);
    EXPECT_EQ(nodeCount, 3);
    EXPECT_EQ(board.netlistText(), threeNodes);

    // Left in a name: not stored, not echoed.
    ASSERT_EQ(runTyped({"\r", "Nodx", "\x1b[D", "e\r", "\r", "\r", "y", " ", "\x1b", "s"}), 0);
    EXPECT_NE(board.netlistText().find("\r\nNodxe,555-1111,2400,1993,4,17\r\n"), std::string::npos)
        << board.netlistText();
    EXPECT_NE(heard().find("New name: \x1b[sNodxe\r\n"), std::string::npos) << heard();

    // Left at the page prompt goes on with the listing, and no "D" reaches the menu.
    board.users("op,x,x,x,x,x,4\n");
    ASSERT_EQ(runTyped({"\x1b[D", "\x1b", "\x1b"}), 0);
    EXPECT_NE(heard().find("[more..]\x1b[0m\b \b"), std::string::npos);
    EXPECT_EQ(heard().find("Only the last node"), std::string::npos) << heard();
}

}  // namespace
}  // namespace netedit_test
