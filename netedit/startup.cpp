// Start-up of the door: the command line, the serial line, the board's files, the user check.
#include <algorithm>
#include <functional>
#include <climits>
#include <memory>
#include <cstring>

#include "common/config/text_fields.h"
#include "common/dos/board_lock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/serial/port.h"
#include "netedit/netedit.h"
#include "netedit/nodelist.h"

namespace {

constexpr int minimumArgs = 7;

// The words of one group joined with single spaces, trailing white space removed.
std::string joinGroup(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.pop_back();
    return text;
}

// Console text of a start-up step, held back for the lifetime of the hold.
class HeldConsoleText {
public:
    HeldConsoleText() : previous_(dos::consoleSink()) {
        dos::setConsoleSink([this](std::string_view text) { text_ += text; });
    }
    ~HeldConsoleText() { dos::setConsoleSink(previous_); }
    HeldConsoleText(const HeldConsoleText&) = delete;
    HeldConsoleText& operator=(const HeldConsoleText&) = delete;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::function<void(std::string_view)> previous_;
};

// Start-up warnings on the door's own screen, to the caller as well, with a key to go on: the
// first screen of the editor would clear them away unread.
void showStartupWarnings(DoorTerminal& term, const std::string& warnings) {
    if (warnings.empty()) return;
    constexpr size_t chunk = 200;  // doorPrint takes 255 characters at a time
    for (size_t pos = 0; pos < warnings.size(); pos += chunk) doorPrint(term, "%s", warnings.substr(pos, chunk).c_str());
    doorPrint(term, "\n<press any key>");
    doorGetKey(term, false);
}

[[noreturn]] void openDoor(Netedit& ed, const DoorArgs& args) {
    DoorTerminal& term = ed.term;
    if (term.consoleMode) {
        dos::conWrite("\nCONSOLE mode.\n");
    } else {
        openSerialPort(term.portNumber, args.speed);
        waitForCaller(ed);
    }
    // The door rewrites NETLIST and NETROOMS.nnn: no other program may write the board
    // meanwhile; while it only waits for its caller, it writes nothing.
    if (!dos::lockBoard(ed.config.homePath)) leaveDoor(DoorExit::boardBusy);
    term.inactivityLimit = 90;
    ed.config.roomCapacity = 64;

    if (!readRoomList(ed.base, false)) leaveDoor(DoorExit::filesMissing);
    checkUser(ed, args.userNumber);
    term.screenLength = ed.user.screenLength;
    term.stopOutput = false;

    std::string warnings;
    int found;
    {
        HeldConsoleText held;
        found = readNetworkList(ed.config, ed.netList);
        warnings = held.text();
    }
    if (!found) {
        doorPrint(term, "%s", netlistMissingText);
        if (!term.consoleMode) hangUp(term);
        leaveDoor(DoorExit::filesMissing);
    }
    if (!args.command.empty() && args.command[0] == 'e') {
        showStartupWarnings(term, warnings);
        editNodeList(ed);
    } else {
        dos::conWrite(warnings);
    }
    leaveDoor(DoorExit::normalEnd);
}

}  // namespace

const char* const doorUsageText =
    "usage: netedit <command> <speed> <port> <user> <console> <home\\> <msgdir\\>"
    " <words> ! <words> ! <base room> !\n";

std::string parseDoorArgs(const std::vector<std::string>& args, DoorArgs& out) {
    if (args.size() < static_cast<size_t>(minimumArgs)) return "too few arguments";
    out.command = args[0];
    out.speed = textfields::parseInt32(args[1]);
    // 1 is COM1 and any other number COM2; held as 2, so the port opened, the line plugged
    // into it and the carrier tested are the same one.
    out.portNumber = textfields::parseInt32(args[2]) == 1 ? 1 : 2;
    out.userNumber = textfields::parseInt32(args[3]);
    out.consoleMode = textfields::parseInt32(args[4]) != 0;
    out.homePath = args[5];
    out.messagePath = args[6];
    if (out.homePath.size() > static_cast<size_t>(maxDirectoryLength))
        return "home directory longer than 49 characters";
    if (out.messagePath.size() > static_cast<size_t>(maxDirectoryLength))
        return "message directory longer than 49 characters";

    std::vector<std::string> groups;
    std::vector<std::string> words;
    bool open = false;  // words seen since the last "!"
    for (size_t i = minimumArgs; i < args.size(); ++i) {
        if (args[i] == "!") {
            groups.push_back(joinGroup(words));
            words.clear();
            open = false;
        } else {
            words.push_back(args[i]);
            open = true;
        }
    }
    if (open) groups.push_back(joinGroup(words));
    if (groups.size() < 3) return "fewer than three word groups";
    if (groups[2].size() > static_cast<size_t>(maxBaseRoomName))
        return "base room name longer than 20 characters";
    out.baseRoomName = groups[2];
    return {};
}

void checkUser(Netedit& ed, int32_t userNumber) {
    ed.user = UserRecord{};
    dos::File file = dos::File::open(ed.config.homePath + "USERLIST", "r");
    if (file) {
        std::string line;
        for (int number = 0; number < maxUserLines && file.gets(line, 80); ++number) {
            if (number != userNumber) continue;
            // Fields as the board writes them; runs of commas count as one separator.
            int field = 0;
            size_t pos = 0;
            while (pos < line.size()) {
                while (pos < line.size() && line[pos] == ',') ++pos;
                if (pos >= line.size()) break;
                const size_t end = std::min(line.find(',', pos), line.size());
                if (++field == 7) {
                    const int32_t length = textfields::parseInt32(std::string_view(line).substr(pos, end - pos));
                    // A negative length would prompt at every line: no paging instead.
                    ed.user.screenLength = static_cast<int16_t>(std::clamp<int32_t>(length, 0, INT16_MAX));
                    break;
                }
                pos = end;
            }
            break;
        }
        file.close();
        return;
    }
    DoorTerminal& term = ed.term;
    if (term.consoleMode || carrierPresent(term)) {
        doorPrint(term, "System error -- please call back later.\n");
        if (!term.consoleMode) hangUp(term);
    }
    dos::conWrite("\nSYSOP:  Run VELMO and re-create your User List!\n\n");
    leaveDoor(DoorExit::userListMissing);
}

void runNetedit(Netedit& ed, const std::vector<std::string>& args) {
    DoorArgs door;
    const std::string refused = parseDoorArgs(args, door);
    if (!refused.empty()) {
        dos::conWrite("netedit: ");
        dos::conWrite(refused);
        dos::conWrite("\n");
        dos::conWrite(doorUsageText);
        leaveDoor(DoorExit::refusedCommandLine);
    }
    ed.term.consoleMode = door.consoleMode;
    ed.term.portNumber = door.portNumber;
    ed.config.homePath = door.homePath;
    ed.config.messagePath = door.messagePath;
    ed.config.baseRoomName = door.baseRoomName;
    openDoor(ed, door);
}

void runNetedit(const std::vector<std::string>& args) {
    auto ed = std::make_unique<Netedit>();
    runNetedit(*ed, args);
}
