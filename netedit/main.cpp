// netedit: the network configuration door, started by the board.
#include <string>
#include <vector>

#include "common/dos/console.h"
#include "netedit/netedit.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    dos::RawConsole rawKeys;
    return runNetedit(args);
}
