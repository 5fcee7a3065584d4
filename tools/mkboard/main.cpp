// mkboard: creates a board directory from a description, for the demo, tests and benchmarks.
#include <fstream>
#include <iostream>
#include <string>

#include "common/cli/standard_options.h"
#include "common/msgbase/msgbase.h"
#include "common/dos/console.h"
#include "tools/mkboard/board.h"

int main(int argc, char** argv) {
    if (auto status = cli::answerStandardOption(argc, argv, "mkboard", mkboard::mkboardUsage)) return *status;
    requireUsableMailKey();
    if (argc < 2 || argc > 3 || std::string(argv[1]) == "-h") {
        dos::conWrite(mkboard::mkboardUsage);
        return argc == 2 ? 0 : 2;
    }
    mkboard::BoardSpec plan;
    std::string error;
    int parsed;
    if (argc == 3 && std::string(argv[2]) != "-") {
        std::ifstream in(argv[2]);
        if (!in) {
            dos::conPrintf("mkboard: cannot read %s\n", argv[2]);
            return 1;
        }
        parsed = mkboard::parseBoardDescription(in, plan, error);
    } else {
        parsed = mkboard::parseBoardDescription(std::cin, plan, error);
    }
    if (!parsed) {
        dos::conPrintf("mkboard: %s\n", error.c_str());
        return 1;
    }
    return mkboard::makeBoard(argv[1], plan) ? 0 : 1;
}
