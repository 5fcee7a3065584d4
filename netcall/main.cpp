// netcall: calls the nodes of the network list and exchanges rooms with them.
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "common/cli/standard_options.h"
#include "common/msgbase/msgbase.h"
#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/serial/line_mapping.h"
#include "netcall/netcall.h"
#include "netcall/driver/schedule.h"

namespace {

// Answers a standard option first and returns before any run state is built. Otherwise it creates
// one Netcall, fills it from the command line and the environment, and hands it to runNetcall,
// whose result goes to dos::endProgram.
const char* const helpText =
    "usage: netcall [PORT [SPEED [-d | -t]]]\n"
    "       netcall PORT SPEED -a [-d]\n"
    "\n"
    "Calls the nodes of NET\\NETLIST and exchanges the shared rooms with each; run it in\n"
    "the board's directory (where VELMO.SYS is).\n"
    "\n"
    "  PORT    1 is COM1, any other number COM2 (default 1)\n"
    "  SPEED   line speed of debug and terminal mode (default 1200)\n"
    "  -d      debug mode: a trace of the line\n"
    "  -t      terminal mode: the console is a terminal on the modem (F10: the keys)\n"
    "  -a      answer mode: wait for boards that call this one\n"
    "\n"
    "Exit status: 0 ordinary end, 1 Ctrl-Break or a signal, 2 an index could not be\n"
    "rebuilt, 5 another program holds the board. See netcall(1).\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto status = cli::answerStandardOption(argc, argv, "netcall", helpText)) return *status;
    requireUsableMailKey();
    serial::useConfiguredLines();
    // One instance serves the whole run: its messageBase is constructed from its own config and
    // copying is deleted, so it is passed on by reference.
    auto nc = std::make_unique<Netcall>();
    nc->options = parseCommandLine(argc, argv);
    // The transfer protocol asked for on every call: XMODEM-CRC unless the setting says WXMODEM.
    if (const char* protocol = std::getenv("VELMORA_PROTOCOL"); protocol && strcasecmp(protocol, "wxmodem") == 0)
        nc->transferMode = wxmodem;
    std::unique_ptr<dos::RawConsole> raw;
    // The pointer is declared outside this condition so that the raw console lasts through
    // runNetcall; an object local to the branch would be destroyed at once.
    if (nc->options.terminalMode) raw = std::make_unique<dos::RawConsole>();
    dos::endProgram(runNetcall(*nc));
}
