// NET\NETROOMS.nnn read with its listing, written back and read again.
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
    return 0;
}
