// Test fixtures for the door.
#include "door_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace netedit_test {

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


DoorBoard::DoorBoard() : drive_("VELMORA_DRIVE_C", dir_.path()) {
    std::filesystem::create_directories(dir_.path() + "/BBS/MSG");
    std::filesystem::create_directories(dir_.path() + "/BBS/NET");
}

void DoorBoard::rooms(const std::vector<RoomLine>& lines) {
    std::string text;
    char number[24];
    for (size_t i = 0; i < lines.size(); ++i) {
        const RoomLine& r = lines[i];
        text += r.name + "," + std::to_string(r.flags) + "," + std::to_string(r.first) + "," +
                std::to_string(r.last) + "\r\n";
        if (r.name == "<deleted>") continue;
        std::snprintf(number, sizeof number, "%03zu", i);
        testsupport::writeHostFile(hostMessages() + "ROOM." + number, "");
        testsupport::writeHostFile(hostMessages() + "INDEX." + number, "");
    }
    testsupport::writeHostFile(hostHome() + "roomlist", text);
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

void DoorBoard::users(std::string_view text) { testsupport::writeHostFile(hostHome() + "USERLIST", text); }

void DoorBoard::netlist(std::string_view text) { testsupport::writeHostFile(hostHome() + "NET/NETLIST", text); }

std::string DoorBoard::netlistText() const { return testsupport::readHostFile(hostHome() + "NET/NETLIST"); }

static std::string netroomsName(int node) {
    char name[32];
    std::snprintf(name, sizeof name, "NET/NETROOMS.%03d", node);
    return name;
}

void DoorBoard::netrooms(int node, std::string_view text) {
    testsupport::writeHostFile(hostHome() + netroomsName(node), text);
}

std::string DoorBoard::netroomsText(int node) const {
    return testsupport::readHostFile(hostHome() + netroomsName(node));
}

bool DoorBoard::netroomsExists(int node) const { return testsupport::hostExists(hostHome() + netroomsName(node)); }

std::vector<std::string> DoorBoard::args(bool console, int user, std::string command) const {
    return {command, "2400", "1", std::to_string(user), console ? "1" : "0", "C:\\BBS\\", "C:\\BBS\\MSG\\",
            "Board", "Operator", "!", "some", "words", "!", "Lobby", "!"};
}

Typist::Typist(dos::VirtualClock& clock, TypeFn type, std::function<void(int)> extended)
    : clock_(clock), type_(std::move(type)), extended_(std::move(extended)) {}

Typist& Typist::keys(std::string_view chunk, int64_t gapMs) {
    at_ = std::max(at_, clock_.nowMs()) + gapMs;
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
