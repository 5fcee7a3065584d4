// NET\NETROOMS.nnn read with its listing, written back and read again: what was written
// reads back as the same table.
#include <cstddef>
#include <cstdint>

#include "common/config/netlist.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string home = fuzz::homeWithNetFile("NETROOMS.000", data, size);
    SystemConfig config;
    config.homePath = home + "/";
    NetworkList list;
    list.nodeCount = 1;
    list.nodes[0].name = "Far Board";
    NetRoomTable table;
    if (!readNetRooms(config, list, 0, table, true)) return 0;
    if (table.netRoomCount < 0 || table.netRoomCount > maxNetRooms) __builtin_trap();
    if (!writeNetRooms(config, 0, table)) return 0;
    NetRoomTable again;
    if (!readNetRooms(config, list, 0, again, false)) __builtin_trap();
    // A name holding a comma, a NUL (the writer's C string ends there) or a Ctrl-Z (it ends a
    // text file) cannot come back as it was; every other table must. Emptied names are left out.
    int kept = 0;
    for (int i = 0; i < table.netRoomCount; ++i) {
        const NetRoomRecord& room = table.entries[i];
        if (room.roomName.find_first_of(std::string_view(",\0\x1a", 3)) != std::string::npos) return 0;
        if (room.roomName.empty()) continue;
        const NetRoomRecord& back = again.entries[kept++];
        if (back.roomName != room.roomName || back.roomNumber != room.roomNumber || back.gateway != room.gateway ||
            back.lastMessageSent != room.lastMessageSent)
            __builtin_trap();
    }
    if (again.netRoomCount != kept) __builtin_trap();
    return 0;
}
