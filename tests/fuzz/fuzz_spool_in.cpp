// A received TMP\SPOOL.IN translated into the rooms of a small board.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/dos/end.h"
#include "common/msgbase/msgbase.h"
#include "netcall/netcall.h"
#include "netcall/spool/incoming.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/netcall_board.h"
#include "tests/fuzz/room_oracle.h"

namespace {

constexpr int rooms = 6;

// Entries of INDEX.nnn: each must point inside ROOM.nnn, after the one before it.
void checkIndex(MessageBase& base, int room) {
    openRoom(base, room);
    const int count = base.roomList.rooms[room].messageCount;
    long before = -1;
    for (int i = 0; i < count; ++i) {
        const long offset = seekMessage(base, int16_t(i));
        if (offset <= before || base.roomDataFile.getc() < 0) __builtin_trap();
        before = offset;
    }
    closeRoom(base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string home = fuzz::makeBoard(
        "board", "BASEROOM,1,0,0\r\nMail,0,0,0\r\nSYSTEM,0,0,0\r\nTech,1,0,0\r\n<deleted>,0,0,0\r\nLocal,0,0,0\r\n",
        rooms);
    fuzz::writeFile(home + "/TMP/SPOOL.IN", data, size);

    Netcall nc;
    fuzz::setUpNetcall(nc, home);
    nc.netRooms.netRoomCount = 2;
    nc.netRooms.entries[0] = NetRoomRecord{"Tech", 3, 0, 0};
    nc.netRooms.entries[1] = NetRoomRecord{"<deleted>", 4, 0, 0};
    MessageBase& base = nc.messageBase;
    try {
        if (!readRoomList(base, false)) __builtin_trap();
        translateSpoolIn(nc);
        // Only shared rooms and the mail room take messages, each with its index entry.
        int stored = 0;
        for (int r = 0; r < rooms; ++r) {
            checkIndex(base, r);
            const RoomRecord& room = base.roomList.rooms[r];
            stored += room.messageCount;
            // Every room starts empty: its numbers count its messages, one each.
            if (room.lastMessage != room.messageCount || room.firstMessage != (room.messageCount ? 1 : 0))
                __builtin_trap();
            if (r != 1 && r != 3 && base.roomList.rooms[r].messageCount != 0) __builtin_trap();
            // Each message stored whole, at its index entry, numbered in order; nothing else.
            if (!fuzz::roomInStep(home + "/" + fuzz::numbered("ROOM", r), home + "/" + fuzz::numbered("INDEX", r),
                                  room.messageCount, 1, room.messageCount ? 1 : -1))
                __builtin_trap();
        }
        if (stored != nc.messagesReceived) __builtin_trap();
    } catch (const dos::ProgramEnd&) {
    }
    return 0;
}
