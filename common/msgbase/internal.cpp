// File names and number parsing shared by the message base's files.
#include "common/msgbase/internal.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/dos/path.h"

namespace msgbase_detail {

std::string roomFile(const MessageBase& base, const char* stem, int room) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", room);
    return base.config.messagePath + stem + suffix;
}

int32_t parseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) value = int64_t(INT32_MAX) + 1;  // keeps the clamp below exact
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

bool validRoom(int room) { return room >= 0 && room < maxRooms; }

bool truncateFile(const std::string& dosPath, long size) {
    auto host = dos::tryHostPath(dosPath);
    if (!host) return false;
    std::error_code ec;
    std::filesystem::resize_file(*host, uintmax_t(size), ec);
    return !ec;
}

}  // namespace msgbase_detail
