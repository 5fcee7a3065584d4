// Test fixtures for the door: a board's files in a temporary directory, and keys typed on
// the virtual clock as a user would type them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "netedit/netedit.h"
#include "screen.h"
#include "tests/support/board_files.h"
#include "tests/support/support.h"

namespace netedit_test {

struct RoomLine {
    std::string name;
    int flags = 0;
    long first = 0;
    long last = 0;
};

// Sequences of real terminals' keys that are no cursor key: function, editing and modified
// keys, each one key the door drops whole.
extern const std::vector<const char*> otherTerminalKeys;

// NETLIST of this board and three nodes.
inline constexpr const char* threeNodes =
    "Here,1234\r\n"
    "Alpha,555-1111,2400,1993,4,17\r\n"
    "Beta,555-2222,1200,0,0,0\r\n"
    "Gamma,555-3333,9600,1994,1,2\r\n";

// A board on drive C: home C:\BBS\, messages C:\BBS\MSG\, network files in C:\BBS\NET\.
class DoorBoard {
public:
    DoorBoard();
    // roomlist and the files of every room (empty rooms).
    void rooms(const std::vector<RoomLine>& lines);
    // Rooms 0 to 5: Lobby, Mail, SYSTEM, Tech (flags 1, last 340), Usenet (flags 16, last 55),
    // Private (flags 0).
    void standardRooms();
    // The standard rooms, three nodes and a user without paging.
    void standardBoard();
    void users(std::string_view text);
    void netlist(std::string_view text);
    std::string netlistText() const;
    void netrooms(int node, std::string_view text);
    std::string netroomsText(int node) const;
    bool netroomsExists(int node) const;
    std::string hostHome() const { return dir_.path() + "/BBS/"; }
    std::string hostMessages() const { return dir_.path() + "/BBS/MSG/"; }
    // A door command line: command, speed, port, user, console flag, both directories and
    // three word groups, the third naming the base room "Lobby".
    std::vector<std::string> args(bool console, int user = 0, std::string command = "e") const;

private:
    testsupport::TempDir dir_;
    testsupport::ScopedEnv drive_;
    testsupport::BoardFiles files_{dir_.path() + "/BBS", dir_.path() + "/BBS/MSG"};
};

// Keys typed at moments of the virtual clock, each chunk some time after the one before,
// so that a lone ESC is seen as one.
class Typist {
public:
    using TypeFn = std::function<void(std::string_view)>;
    Typist(dos::VirtualClock& clock, TypeFn type, std::function<void(int)> extended = {});
    // Types the chunk at once, gapMs after the previous chunk.
    Typist& keys(std::string_view chunk, int64_t gapMs = 200);
    // A lone ESC.
    Typist& esc() { return keys("\x1b"); }
    // An extended console key (0 and the scan code).
    Typist& scan(int code, int64_t gapMs = 200);
    // Runs fn at the moment the next chunk would be typed (a look at the state in between).
    Typist& then(std::function<void()> fn, int64_t gapMs = 200);
    int64_t lastMs() const { return at_; }

private:
    dos::VirtualClock& clock_;
    TypeFn type_;
    std::function<void(int)> extended_;
    int64_t at_ = 0;
};

// A door run in console mode: scripted keys, captured console output, the virtual clock.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    int run(const std::vector<std::string>& args);
    const std::string& output() const { return capture_.text(); }
    // The console's screen after the run.
    Screen screen() const;
    Typist& typist() { return typist_; }
    Netedit& tables() { return *ed_; }
    dos::VirtualClock& clock() { return clock_; }

private:
    dos::VirtualClock clock_;
    dos::ScopedClock scopedClock_{clock_};
    dos::ScriptedInput input_;
    testsupport::ConsoleCapture capture_;
    Typist typist_;
    std::unique_ptr<Netedit> ed_ = std::make_unique<Netedit>();
};

// A door run at the console on the standard board with three nodes.
class ConsoleDoorTest : public ::testing::Test {
protected:
    ConsoleDoorTest() { board.standardBoard(); }
    int run() { return session.run(board.args(true)); }
    Typist& keys() { return session.typist(); }

    DoorBoard board;
    ConsoleSession session;
};

}  // namespace netedit_test
