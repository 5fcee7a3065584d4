// The command line of use2vel: "-p <directory>" or the usage text.
#include "use2vel/usenet.h"

#include "common/dos/console.h"
#include "common/usenet/message_file_dir.h"

// Settles what the run does from the first argument alone, with the directory handed back in run.
// No argument, or one not recognised, means a normal run with an empty directory, which stands for
// the current one.
CommandLine parseCommandLine(const std::vector<std::string>& args, UsenetRun& run) {
    run.messageFileDir.clear();
    if (args.empty()) return CommandLine::run;
    const std::string& first = args[0];
    if (first == "-?" || first == "/?" || first == "?") {
        dos::conWrite("\nUsage:\n  use2vel [-p <message_file_dir>\\]\n");
        dos::conWrite("  (current directory is default)\n");
        return CommandLine::usage;
    }
    if (first != "-p") return CommandLine::run;
    // A "-p" with nothing after it is passed on as null.
    std::optional<std::string> dir = messageFileDirArgument(args.size() > 1 ? &args[1] : nullptr);
    if (!dir) return CommandLine::refused;
    run.messageFileDir = *dir;
    return CommandLine::run;
}
