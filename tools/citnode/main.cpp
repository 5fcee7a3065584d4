// citnode: a simulated answering Citadel node, for testing a network caller and its link.
#include <csignal>
#include <cstdio>
#include <string>

#include "common/cli/standard_options.h"
#include "tools/citnode/node.h"
#include "tools/citnode/options.h"

int main(int argc, char** argv) {
    if (auto status = cli::answerStandardOption(argc, argv, "citnode", citnode::usageText())) return *status;
    citnode::Options options;
    std::string error;
    switch (citnode::parseOptions(argc, argv, options, error)) {
        case citnode::ParseResult::Help:
            std::fputs(citnode::usageText(), stdout);
            return 0;
        case citnode::ParseResult::Error:
            std::fprintf(stderr, "citnode: %s\n(citnode --help shows the options)\n",
                         error.c_str());
            return 2;
        case citnode::ParseResult::Run:
            break;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a caller hanging up shows as a failed write instead
    return citnode::runNode(options);
}
