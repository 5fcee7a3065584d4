// File names and number parsing shared by the message base's files.
#include "common/msgbase/internal.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/dos/path.h"

namespace msgbase_detail {

// Joins messagePath to the stem as it stands, so a non-empty path must already end in its
// separator.
std::string roomFile(const MessageBase& base, const char* stem, int room) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", room);
    return base.config.messagePath + stem + suffix;
}

bool validRoom(int room) { return room >= 0 && room < maxRooms; }

bool truncateFile(const std::string& dosPath, long size) {
    auto host = dos::tryHostPath(dosPath);
    if (!host) return false;
    std::error_code ec;
    // Lengthens a shorter file with zero bytes too, so callers pass a size no larger than the
    // current one.
    std::filesystem::resize_file(*host, uintmax_t(size), ec);
    return !ec;
}

}  // namespace msgbase_detail
