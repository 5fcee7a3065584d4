// Test fixtures for the door.
#include "door_fixture.h"

#include <algorithm>

namespace netedit_test {

// Builds a board's files in a temporary directory, queues input on a virtual clock and runs the
// program against both. DoorBoard turns rooms, users and nodes into host files and supplies the
// matching command line. Typist only schedules callbacks, so a script has to be queued before the
// run that plays it. ConsoleSession joins the two ends: its typist feeds the scripted input, which
// it keeps installed until it is destroyed.
const std::vector<const char*> otherTerminalKeys = {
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


// Both drive_ and files_ are built from dir_.path(), so dir_ has to stay the first member
// declared.
DoorBoard::DoorBoard() : drive_("VELMORA_DRIVE_C", dir_.path()) { files_.folders({"MSG", "NET"}); }

void DoorBoard::rooms(const std::vector<RoomLine>& lines) {
    std::vector<std::string> text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const RoomLine& r = lines[i];
        text.push_back(r.name + "," + std::to_string(r.flags) + "," + std::to_string(r.first) + "," +
                       std::to_string(r.last));
        // A deleted slot gets no files but keeps its line, because a room's number is its
        // position: Tech, fourth in standardRooms, is room 3.
        if (r.name != "<deleted>") files_.room(int(i), "", "");
    }
    files_.roomList(text);
}

void DoorBoard::standardRooms() {
    rooms({{"Lobby", 1, 1, 20},
           {"Mail", 0, 0, 0},
           {"SYSTEM", 0, 0, 0},
           {"Tech", 1, 300, 340},
           {"Usenet", 16, 1, 55},
           {"Private", 0, 1, 9}});
}

void DoorBoard::standardBoard() {
    standardRooms();
    users("op,x,x,x,x,x,0\n");
    netlist(threeNodes);
}

void DoorBoard::users(std::string_view text) { files_.users(text); }

void DoorBoard::netlist(std::string_view text) { files_.netList(text); }

std::string DoorBoard::netlistText() const { return testsupport::readHostFile(hostHome() + "NET/NETLIST"); }

void DoorBoard::netrooms(int node, std::string_view text) { files_.netRooms(node, text); }

std::string DoorBoard::netroomsText(int node) const { return testsupport::readHostFile(files_.netRoomsPath(node)); }

bool DoorBoard::netroomsExists(int node) const { return testsupport::hostExists(files_.netRoomsPath(node)); }

std::vector<std::string> DoorBoard::args(bool console, int user, std::string command) const {
    // Each "!" ends a word group. Tests overwrite the port as element 2, so the order is fixed.
    return {command, "2400", "1", std::to_string(user), console ? "1" : "0", "C:\\BBS\\", "C:\\BBS\\MSG\\",
            "Board", "Operator", "!", "some", "words", "!", "Lobby", "!"};
}

Typist::Typist(dos::VirtualClock& clock, TypeFn type, std::function<void(int)> extended)
    : clock_(clock), type_(std::move(type)), extended_(std::move(extended)) {}

Typist& Typist::keys(std::string_view chunk, int64_t gapMs) {
    // Counts from the later of the last chunk and now: after a chunk at 400 with the clock at
    // 1000, the next falls at 1200.
    at_ = std::max(at_, clock_.nowMs()) + gapMs;
    // The text is copied because the caller's view may be gone when the clock fires.
    clock_.at(at_, [this, text = std::string(chunk)] { type_(text); });
    return *this;
}

Typist& Typist::scan(int code, int64_t gapMs) {
    at_ = std::max(at_, clock_.nowMs()) + gapMs;
    clock_.at(at_, [this, code] { extended_(code); });
    return *this;
}

Typist& Typist::then(std::function<void()> fn, int64_t gapMs) {
    at_ = std::max(at_, clock_.nowMs()) + gapMs;
    clock_.at(at_, std::move(fn));
    return *this;
}

ConsoleSession::ConsoleSession()
    : typist_(
          clock_, [this](std::string_view text) { input_.type(text); },
          [this](int code) { input_.extended(code); }) {
    dos::setConsoleInput(&input_);
}

// Runs before input_ is destroyed, so no dangling pointer stays installed.
ConsoleSession::~ConsoleSession() { dos::setConsoleInput(nullptr); }

int ConsoleSession::run(const std::vector<std::string>& args) {
    return testsupport::endStatus([&] { runNetedit(*ed_, args); });
}

Screen ConsoleSession::screen() const {
    Screen screen(true);
    screen.feed(capture_.text());
    return screen;
}

}  // namespace netedit_test
