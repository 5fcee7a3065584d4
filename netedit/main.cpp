// netedit: the network configuration door, started by the board.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/cli/standard_options.h"
#include "common/msgbase/msgbase.h"
#include "common/dos/console.h"
#include "common/serial/line_mapping.h"
#include "netedit/netedit.h"
#include "netedit/piped_keys.h"

namespace {

const char* const helpText =
    "usage: netedit COMMAND SPEED PORT USER CONSOLE HOME\\ MSGDIR\\ WORDS ! WORDS ! BASEROOM !\n"
    "\n"
    "The door in which the system operator edits the network list and each node's net\n"
    "rooms; the board starts it with these arguments. COMMAND e runs the editor; PORT 1\n"
    "is COM1, any other number COM2; USER is the user's line of USERLIST, from 0;\n"
    "CONSOLE not 0 runs it at the console, 0 for a caller on the serial port; HOME\\ and\n"
    "MSGDIR\\ are the board's directories (at most 49 characters); BASEROOM is the name\n"
    "of room 0 (at most 20 characters).\n"
    "\n"
    "Exit status: 0 normal end (also a lost carrier, the inactivity limit, missing\n"
    "files), 1 no USERLIST, 3 refused command line, 5 another program holds the board.\n"
    "See netedit(1).\n";

// The console of a door that has no keyboard: no key is ever waiting.
class NoKeyboard : public dos::ConsoleInput {
public:
    bool keyHit() override { return false; }
    int getKey() override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
    if (auto status = cli::answerStandardOption(argc, argv, "netedit", helpText)) return *status;
    requireUsableMailKey();
    const std::vector<std::string> args(argv + 1, argv + argc);
    serial::useConfiguredLines();
    // Whoever reaches the door edits the board's dial targets: a listening line without a
    // host takes callers of this machine only.
    serial::setCallerLines({"127.0.0.1", callerWaitSeconds()});
    // A caller who hangs up closes the line under the door's feet: that is a lost carrier,
    // which the door notices and ends with status 0, not a reason to be killed.
    std::signal(SIGPIPE, SIG_IGN);
    NoKeyboard noKeyboard;
    PipedKeys pipedKeys(STDIN_FILENO);
    DoorArgs door;
    const bool keyboard = isatty(STDIN_FILENO);
    if (parseDoorArgs(args, door).empty()) {
        if (!door.consoleMode) {
            // With the caller on standard input and output, the console would talk to the
            // caller a second time; without a terminal on standard input there is no operator.
            const bool stdioLine = serial::mappedToStdio(door.portNumber - 1);
            if (stdioLine) dos::setConsoleSink([](std::string_view) {});
            if (stdioLine || !keyboard) dos::setConsoleInput(&noKeyboard);
        } else if (!keyboard) {
            dos::setConsoleInput(&pipedKeys);
        }
    }
    // Raw keys until the end, which puts the console back (dos::endProgram).
    dos::RawConsole rawKeys;
    runNetedit(args);
}
