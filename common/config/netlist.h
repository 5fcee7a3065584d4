// NET\NETLIST (this board's node name and I.D., the nodes) and NET\NETROOMS.nnn (net rooms).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config.h"

struct NodeRecord {
    std::string name;   // at most 79 characters
    std::string phone;  // at most 79 characters
    int16_t baud = 0;
    int16_t lastCallYear = 0;
    int16_t lastCallMonth = 0;
    int16_t lastCallDay = 0;
    int16_t messagesSent = 0;  // run time only, 0 after reading
};

inline constexpr int maxNodes = 20;
inline constexpr int maxNetRooms = 64;

struct NetworkList {
    std::string localNodeName;  // at most 79 characters
    std::string localNodeId;    // at most 79 characters
    std::array<NodeRecord, maxNodes> nodes{};
    int16_t nodeCount = 0;
    // The file's text after the nodes the table holds, as it was read: those nodes are not
    // called, but a rewrite puts them back unchanged after the table's.
    std::string linesBeyondTable;
};

struct NetRoomRecord {
    std::string roomName;  // at most 20 characters; empty marks an entry to drop on writing
    int16_t roomNumber = 0;
    int16_t gateway = 0;
    int32_t lastMessageSent = 0;
};

struct NetRoomTable {
    std::array<NetRoomRecord, maxNetRooms> entries{};
    int16_t netRoomCount = 0;
};

// Reads "%snet\netlist". 1 when read; 0 when the file cannot be opened: the caller shows
// netlistMissingText its own way and ends. Node lines past the 20th are kept aside, not
// called; the console says how many.
int readNetworkList(const SystemConfig& config, NetworkList& list);
// How many node lines are kept beyond the table.
int linesBeyondTableCount(const NetworkList& list);
// Rewrites "%sNET\NETLIST" whole (atomic replacement), the lines kept beyond the table
// included. 1, or 0 with the old file kept.
int writeNetworkList(const SystemConfig& config, const NetworkList& list);

// Replaces the table with the net rooms of `node`; with listing on also shows them.
// 1 if the file was read, 0 if it does not exist (empty table).
int readNetRooms(const SystemConfig& config, const NetworkList& list, int node, NetRoomTable& table,
                 bool listing);
// Whether the table holds a net room of this name, letter case ignored: a room the node shares.
bool hasNetRoom(const NetRoomTable& table, std::string_view name);
// Rewrites "%sNET\NETROOMS.%03d" whole from the entries with a name. 1, or 0 with the old file kept.
int writeNetRooms(const SystemConfig& config, int node, const NetRoomTable& table);
// Sets the net room file of `node` aside, renamed to a free "DELROOMS.nnn" (then "DELRMkkk.nnn")
// beside it and never deleted, so that a node taking the index does not find its rooms. The
// DOS path it now has; empty when there was no file or it could not be renamed.
std::string setNetRoomsAside(const SystemConfig& config, int node);
// The DOS path of a node's net room file.
std::string netRoomsPath(const SystemConfig& config, int node);

// The longest NETLIST line the readers take whole: their buffer holds 79 bytes with the line
// end, and a longer line would be read back as two.
inline constexpr int netlistLineLimit = 78;
// Whether a node's line stays within the limit once a call date of the widest form is recorded.
bool nodeLineFits(const NodeRecord& node);
// Whether the first line (this board's node name and I.D.) stays within the limit.
bool headerLineFits(const std::string& localNodeName, const std::string& localNodeId);
// Whether every line writeNetworkList would write stays within the limit; it refuses the
// rewrite otherwise, with netlistTooLongText (and netlistLineLimit) on the console.
bool networkListFits(const NetworkList& list);
inline constexpr const char* netlistTooLongText = "NETLIST not rewritten: a line would be longer than %d characters.";

inline constexpr const char* netlistMissingText = "\nERROR -- Network list file (NETLIST) not found!\a\n";
