// --help and --version, answered alike by every program of the package.
#pragma once

#include <optional>
#include <string_view>

namespace cli {

// When the first argument is exactly --help or --version, prints the help text or the version
// line on standard output and returns the status to end with (0, or 1 when the text could not
// be written). Otherwise returns nothing and the program reads its command line as ever: only
// the first argument is looked at, so no argument after it changes meaning.
std::optional<int> answerStandardOption(int argc, const char* const* argv, std::string_view program,
                                        std::string_view helpText);

}  // namespace cli
