// printf-style formatting into a string, for the console and files.
#pragma once

#include <cstdarg>
#include <string>

namespace dos {

// The text printf would write for the format and arguments; empty on a formatting error.
std::string vformat(const char* format, va_list args);

}  // namespace dos
