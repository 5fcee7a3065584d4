// Names compared as DOS compares them: without regard to letter case (ASCII letters only).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace dos {

inline bool sameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameLetter(a[i], b[i])) return false;
    }
    return true;
}

// The name in lower case: two names are equal without regard to case when these are equal.
inline std::string lowerCase(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace dos
