// printf-style formatting into a string, for the console and files.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace dos {

// The text printf would write for the format and arguments; empty on a formatting error.
std::string vformat(const char* format, va_list args);

// Text from a file or a server as it may be shown on the console: control bytes in caret form
// ("^M" for a CR, "^?" for DEL), so that none of them moves the cursor or hides what follows.
std::string visibleText(std::string_view text);

}  // namespace dos
