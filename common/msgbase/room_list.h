// roomlist: the room table of a board, loaded, rewritten and looked up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct MessageBase;

struct RoomRecord {
    std::string name;          // at most 20 characters; "<deleted>" marks a slot not in use
    int16_t number = 0;        // index in the table
    int16_t flags = 0;
    int32_t firstMessage = 0;
    int32_t lastMessage = 0;
    int16_t messageCount = 0;  // entries in INDEX.nnn, set by openRoom
    std::string note;          // at most 49 characters
};

inline constexpr int maxRooms = 64;
inline constexpr int mailRoom = 1;
inline constexpr int systemRoom = 2;

struct RoomList {
    std::array<RoomRecord, maxRooms> rooms{};
    int16_t roomCount = 0;
};

// Loads roomlist and opens every room. 1, or 0 when the file is missing (message printed).
// A listed room without its data or index file prints its message and ends the program (0).
int readRoomList(MessageBase& base, bool verbose);
// Rewrites roomlist from the table (atomic replacement; on failure the old file stays).
// False when it could not be rewritten.
bool writeRoomList(MessageBase& base);
// Removes the copies of roomlist and of the rooms' indexes that runs killed while rewriting
// them left beside them. Only under the board lock.
void removeLeftRewrites(const MessageBase& base);
// The lowest room whose name equals `name` ignoring letter case, or -1.
int findRoomByName(const MessageBase& base, std::string_view name);
// The suffix character of a room: ">)>)>)??]:]:]:??"[flags & 15].
char roomSuffix(const MessageBase& base, int room);
// The number the next message of a room gets: its lastMessage + 1 (held at the 32-bit limit).
int32_t nextMessageNumber(const MessageBase& base, int room);
