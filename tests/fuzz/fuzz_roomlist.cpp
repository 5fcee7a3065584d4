// roomlist read over a board whose every room has empty files, then rewritten and read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/dos/end.h"
#include "common/msgbase/msgbase.h"
#include "tests/fuzz/fuzz_support.h"

// The input's first byte does double duty: its low bit chooses the flag of the first readRoomList,
// and it is also the first byte of the roomlist file. A refused list or a ProgramEnd ends the run
// quietly; only a broken limit or a changed room number traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    // Made on the first call only; later inputs reuse the directory and replace its roomlist.
    static const std::string home = [] {
        std::string dir = fuzz::freshDir("board");
        for (int room = 0; room < maxRooms; ++room) {
            char name[32];
            std::snprintf(name, sizeof name, "/ROOM.%03d", room);
            fuzz::writeFile(dir + name, "");
            std::snprintf(name, sizeof name, "/INDEX.%03d", room);
            fuzz::writeFile(dir + name, "");
        }
        return dir;
    }();
    fuzz::writeFile(home + "/roomlist", data, size);
    SystemConfig config;
    config.homePath = home + "/";
    config.messagePath = home + "/";
    MessageBase base(config);
    try {
        // The size test comes first so that an empty input is never indexed; 'a' (0x61) passes
        // true, 'B' (0x42) false.
        if (!readRoomList(base, size > 0 && data[0] & 1)) return 0;
    } catch (const dos::ProgramEnd&) {
        return 0;
    }
    const RoomList& list = base.roomList;
    if (list.roomCount < 0 || list.roomCount > maxRooms) __builtin_trap();
    for (int n = 0; n < list.roomCount; ++n) {
        if (list.rooms[n].name.size() > 20 || list.rooms[n].note.size() > 49) __builtin_trap();
        // The result is dropped: the call only has to get through every room number accepted.
        roomSuffix(base, n);
    }
    writeRoomList(base);
    // A separate base, so the numbers compared below come from the rewritten file and not from the
    // first read.
    MessageBase again(config);
    try {
        readRoomList(again, false);
    } catch (const dos::ProgramEnd&) {
        return 0;
    }
    // Every room that was read is read back with the same numbers.
    if (again.roomList.roomCount < list.roomCount) __builtin_trap();
    // The reread list may be longer, so the first list's count bounds the loop; names and notes
    // are not compared.
    for (int n = 0; n < list.roomCount; ++n) {
        const RoomRecord &a = list.rooms[n], &b = again.roomList.rooms[n];
        if (a.firstMessage != b.firstMessage || a.lastMessage != b.lastMessage) __builtin_trap();
    }
    return 0;
}
