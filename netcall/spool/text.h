// Small text helpers shared by the two directions of the spool.
#pragma once

#include <cctype>
#include <string_view>

namespace spooltext {

// Names of rooms and nodes compare without regard to letter case.
inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace spooltext
