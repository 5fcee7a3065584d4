// Room scrolling: the size test after each message, and cutting a room back to its newest part.
#pragma once

#include <cstdint>

struct MessageBase;

inline constexpr int32_t roomSizeLimit = 151512;
inline constexpr int32_t diskReserve = 282544;
inline constexpr int32_t scrollKeep = 113634;

// The scroll test: appendOffset + pendingLength past the size limit, or past the free disk
// space less the reserve.
bool roomOverLimits(const MessageBase& base);
// Both true when the room was cut back; false when it stayed as it was (no data file, or no
// room on the disk for ROOM.TMP).
bool scrollAndReindex(MessageBase& base, int room);
bool scrollRoom(MessageBase& base, int room);
