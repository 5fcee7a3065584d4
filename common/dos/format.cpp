// printf-style formatting into a string of any length.
#include "common/dos/format.h"

#include <cstdio>

namespace dos {

std::string vformat(const char* format, va_list args) {
    char small[512];
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs a copy taken beforehand.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    std::string out;
    if (n >= 0 && n < static_cast<int>(sizeof small)) {
        out.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        // Room for the NUL vsnprintf writes: a 600-byte text needs 601, and the last resize drops
        // it.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, copy);
        out.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    return out;
}

std::string visibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += '^';
            // Flipping bit 6 gives the caret character: 0x0D becomes 'M' (0x4D), 0x7F becomes '?'
            // (0x3F).
            out += static_cast<char>(byte ^ 0x40);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace dos
