// mkboard: creates a board directory from a description, for the demo, tests and benchmarks.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "common/cli/standard_options.h"
#include "common/msgbase/msgbase.h"
#include "common/dos/console.h"
#include "tools/mkboard/board.h"

namespace {

// Exit status when the directory already holds a board and --force was not given.
constexpr int existingBoardStatus = 3;

// The name of a board file found in dir (letter case ignored, as the programs find them);
// empty when there is none.
std::string boardFileIn(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "velmo.sys" || lower == "roomlist") return name;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = cli::answerStandardOption(argc, argv, "mkboard", mkboard::mkboardUsage)) return *status;
    requireUsableMailKey();
    const bool force = argc > 1 && std::string(argv[1]) == "--force";
    if (force) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3 || std::string(argv[1]) == "-h") {
        dos::conWrite(mkboard::mkboardUsage);
        return argc == 2 ? 0 : 2;
    }
    // Making a board over another empties its rooms: only when asked for in so many words.
    if (std::string found = boardFileIn(argv[1]); !found.empty() && !force) {
        dos::conPrintf("mkboard: %s already holds a board (%s); nothing was changed. "
                       "mkboard --force %s replaces it, emptying its rooms.\n",
                       argv[1], found.c_str(), argv[1]);
        return existingBoardStatus;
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
