// use2vel: imports the articles of the first newsgroup of the Usenet log into its room.
#include <string>
#include <vector>

#include "common/cli/standard_options.h"
#include "common/msgbase/msgbase.h"
#include "common/dos/end.h"
#include "use2vel/usenet.h"

namespace {

const char* const helpText =
    "usage: use2vel [-p MESSAGE_FILE_DIR\\]\n"
    "\n"
    "Imports the articles of msgs.zip into the room of the first newsgroup of\n"
    "NET\\USENET.LOG, then moves that newsgroup to the end of the log; run it in the\n"
    "board's directory (where VELMO.SYS is).\n"
    "\n"
    "  -p DIR\\   the directory of msgs.zip (default: the current directory)\n"
    "\n"
    "Exit status: 0 normal end, 1 refused command line, 2 an index could not be\n"
    "rebuilt, 3 no VELMO.SYS, 4 no NET\\USENET.LOG, 5 another program holds the board.\n"
    "See use2vel(1).\n";

}  // namespace

int main(int argc, char** argv) {
    // A standard option is answered first and its status ends the program here, so neither the key
    // requirement nor the import runs for it.
    if (auto status = cli::answerStandardOption(argc, argv, "use2vel", helpText)) return *status;
    requireUsableMailKey();
    // argv[0] is dropped because parseCommandLine reads only what follows the program name:
    // "use2vel -p MSGS\" gives the two elements "-p" and "MSGS\".
    std::vector<std::string> args(argv + 1, argv + argc);
    dos::endProgram(runUse2vel(args));
}
