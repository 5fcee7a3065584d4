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

// Closes the files kept open for appending (before a room's files are replaced or mended).
void dropAppendFiles(MessageBase& base);

// Cuts a file back to `size` bytes, taking back a partly written record or index entry.
bool truncateFile(const std::string& dosPath, long size);

}  // namespace msgbase_detail
