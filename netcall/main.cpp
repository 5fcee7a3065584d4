// netcall: calls the nodes of the network list and exchanges rooms with them.
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/serial/line_mapping.h"
#include "netcall/netcall.h"
#include "netcall/driver/schedule.h"

int main(int argc, char** argv) {
    serial::useConfiguredLines();
    auto nc = std::make_unique<Netcall>();
    nc->options = parseCommandLine(argc, argv);
    // The transfer protocol asked for on every call: XMODEM-CRC unless the setting says WXMODEM.
    if (const char* protocol = std::getenv("VELMORA_PROTOCOL"); protocol && strcasecmp(protocol, "wxmodem") == 0)
        nc->transferMode = wxmodem;
    std::unique_ptr<dos::RawConsole> raw;
    if (nc->options.terminalMode) raw = std::make_unique<dos::RawConsole>();
    dos::endProgram(runNetcall(*nc));
}
