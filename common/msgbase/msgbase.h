// The board's message base: roomlist, ROOM.nnn / INDEX.nnn, the room writer, scrolling, posting.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/config/config.h"
#include "common/dos/disk.h"
#include "common/dos/file.h"
#include "common/msgbase/records.h"
#include "common/msgbase/room_files.h"
#include "common/msgbase/room_list.h"
#include "common/msgbase/room_writer.h"
#include "common/msgbase/scroll.h"

// The room list, the current room and the room writer of one program.
struct MessageBase {
    explicit MessageBase(const SystemConfig& cfg) : config(cfg) { leftAs.fill({-1, -1}); }
    const SystemConfig& config;  // homePath, messagePath, baseRoomName, roomCapacity
    RoomList roomList;
    dos::File roomDataFile;      // current room, binary reading
    dos::File roomIndexFile;
    int32_t appendOffset = 0;    // where the next record's type byte will lie
    int32_t pendingLength = 0;   // added to appendOffset by the scroll test; held at 0
    // Free space of the drive holding a DOS directory; tests put a fixed figure here.
    int32_t (*freeSpace)(std::string_view dosDirectory) = dos::freeDiskSpace;
    // Sizes of each room's data and index files as this program last left them (-1: not
    // known). A writer that finds them so has nothing to mend, so it skips repairRoom:
    // checking every record before every append would make each cost the whole room.
    std::array<std::array<long, 2>, maxRooms> leftAs{};
    // Every append to a room goes through it; its files stay open while the room stays the same.
    RoomWriter writer{*this};
};

// --- posting ---------------------------------------------------------------------------------
// Appends record, a whole message record as a text file holds it read in text mode (type
// byte, header and body, up to its end or a 0xFF), to the room as its next message: its index
// entry, then the room's numbers (scrolled when due) and roomlist. 1 when done; 0 when refused
// (the mail room), when the data file cannot be opened, or when the index could not be
// updated. verbose: the room posted into is named on the console.
int postRecordToRoom(MessageBase& base, int room, std::string_view record, bool verbose);
