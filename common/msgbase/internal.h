// Helpers shared by the message base's own files: file names and number parsing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msgbase/msgbase.h"

namespace msgbase_detail {

inline constexpr int separator = 0xFF;

// messagePath + stem + ".%03d", e.g. "ROOM.005".
std::string roomFile(const MessageBase& base, const char* stem, int room);
inline std::string dataPath(const MessageBase& base, int room) { return roomFile(base, "ROOM", room); }
inline std::string indexPath(const MessageBase& base, int room) { return roomFile(base, "INDEX", room); }

bool validRoom(int room);

// The sizes of a room's data and index files now (-1 for a missing one).
std::array<long, 2> roomFileSizes(const MessageBase& base, int room);

// Releases the room writer (before a room's files are replaced or mended): its files are
// closed and records it gathered and has not flushed are dropped.
void dropAppendFiles(MessageBase& base);

// The entries an index of indexSize bytes holds (none for a missing one), as a room counts them.
inline int16_t entriesIn(long indexSize) {
    const long entries = indexSize >= 0 ? indexSize / 3 : 0;
    return int16_t(entries > INT16_MAX ? INT16_MAX : entries);
}

// Where the type byte of a record after dataSize bytes lies (its separator comes first); 0 in
// an empty or missing file.
inline int32_t offsetAfter(long dataSize) {
    if (dataSize <= 0) return 0;
    return dataSize >= INT32_MAX ? INT32_MAX : int32_t(dataSize + 1);
}

// Cuts a file back to `size` bytes, taking back a partly written record or index entry.
bool truncateFile(const std::string& dosPath, long size);

}  // namespace msgbase_detail
