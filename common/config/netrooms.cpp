// NET\NETROOMS.nnn: the net rooms shared with one node and the last message sent in each.
#include <cstdio>
#include <string>

#include "common/config/netlist.h"
#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/dos/letter_case.h"

namespace {
using namespace textfields;
// Keeps one room file per node, found by the node's number in the file extension. Reading replaces
// the caller's table, and writing turns that table back into a whole file, so changes last only
// once they are written. An entry is removed by emptying its name before the rewrite. No state is
// held here between calls.
constexpr size_t roomNameLimit = 20;
// The first line of a net room file may be longer than the others.
constexpr int firstLineBuffer = 256;
// How many names a set-aside file may try before it gives up.
constexpr int asideNames = 1000;
}  // namespace

// Node 7 gives NETROOMS.007. The width pads but does not cut, so a number above 999 makes a longer
// extension.
std::string netRoomsPath(const SystemConfig& config, int node) {
    char name[32];
    std::snprintf(name, sizeof name, "NET\\NETROOMS.%03d", node);
    return config.homePath + name;
}

std::string setNetRoomsAside(const SystemConfig& config, int node) {
    const std::string path = netRoomsPath(config, node);
    if (!dos::fileExists(path)) return {};
    // For node 7 the names tried are DELROOMS.007, then DELRM001.007 up to DELRM999.007. Three
    // digits for k keep the base name at the eight characters DOS allows.
    for (int k = 0; k < asideNames; ++k) {
        char name[32];
        if (k == 0)
            std::snprintf(name, sizeof name, "NET\\DELROOMS.%03d", node);
        else
            std::snprintf(name, sizeof name, "NET\\DELRM%03d.%03d", k, node);
        const std::string aside = config.homePath + name;
        if (dos::fileExists(aside)) continue;
        // The first free name settles the outcome: a failed rename returns empty and no further
        // name is tried.
        return dos::renameFile(path, aside) ? aside : std::string();
    }
    return {};
}

int readNetRooms(const SystemConfig& config, const NetworkList& list, int node, NetRoomTable& table,
                 bool listing) {
    // Emptied first, so a missing file leaves no rooms of a previously read node in the table.
    table = NetRoomTable{};
    if (listing) {
        // A node number outside the table shows a blank name instead of indexing past the array;
        // the file is still looked up by that number.
        std::string name = node >= 0 && node < maxNodes ? list.nodes[node].name : std::string();
        dos::conPrintf("%s net rooms:\n", name.c_str());
    }
    dos::File file = dos::File::open(netRoomsPath(config, node), "r");
    if (!file) {
        if (listing) dos::conWrite("  No net rooms defined!\a\n\n");
        return 0;
    }
    std::string line;
    int size = firstLineBuffer;
    while (table.netRoomCount < maxNetRooms && readLine(file, line, size)) {
        size = lineBuffer;
        auto fields = splitFields(withoutLineEnd(line), 4, true);
        NetRoomRecord& room = table.entries[table.netRoomCount];
        room.roomName = cut(field(fields, 0), roomNameLimit);
        room.roomNumber = parseInt16(field(fields, 1));
        room.gateway = parseInt16(field(fields, 2));
        room.lastMessageSent = parseInt32(field(fields, 3));
        if (listing) {
            dos::conPrintf("  %s (Room %03d): Last Read = %04ld  gateway=%s\n", room.roomName.c_str(), room.roomNumber,
                           static_cast<long>(room.lastMessageSent), room.gateway != 0 ? "TRUE" : "FALSE");
        }
        ++table.netRoomCount;
    }
    dos::conWrite("\n");
    return 1;
}

bool hasNetRoom(const NetRoomTable& table, std::string_view name) {
    // The second bound protects the array if the count is too large; a negative count finds
    // nothing.
    for (int i = 0; i < table.netRoomCount && i < maxNetRooms; ++i)
        if (dos::equalIgnoringCase(table.entries[i].roomName, name)) return true;
    return false;
}

int writeNetRooms(const SystemConfig& config, int node, const NetRoomTable& table) {
    auto out = dos::ReplaceFile::create(netRoomsPath(config, node), "w");
    if (!out) return 0;
    dos::File& f = out.file();
    // A count of -3 becomes 0 and 70 becomes 64, so the loop stays within the entries.
    int count = table.netRoomCount < 0 ? 0 : (table.netRoomCount > maxNetRooms ? maxNetRooms : table.netRoomCount);
    for (int i = 0; i < count; ++i) {
        const NetRoomRecord& room = table.entries[i];
        if (room.roomName.empty()) continue;  // an emptied name deletes the entry
        // The field order must match the one readNetRooms splits by: name, room number, gateway,
        // last message sent.
        f.printf("%s,%03d,%d,%ld\n", room.roomName.c_str(), room.roomNumber, room.gateway,
                 static_cast<long>(room.lastMessageSent));
    }
    // With no named entries the new file is empty. Reading it then returns 1 with an empty table,
    // whereas a missing file returns 0.
    return out.commit() ? 1 : 0;
}
