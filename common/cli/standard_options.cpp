// --help and --version: the help text and the package version printed, the status to end with.
#include "common/cli/standard_options.h"

#include <cstdio>
#include <string>

namespace cli {

std::optional<int> answerStandardOption(int argc, const char* const* argv, std::string_view program,
                                        std::string_view helpText) {
    if (argc < 2) return std::nullopt;
    const std::string_view first = argv[1];
    std::string text;
    if (first == "--help")
        text = helpText;
    else if (first == "--version")
        text = std::string(program) + " (Velmora network package) " VELMORA_VERSION "\n";
    else
        return std::nullopt;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace cli
