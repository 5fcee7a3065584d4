// What every program must still find on a board after a kill or a full disk.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace reliability {

// Checks (with gtest expectations) that the board reads as the programs read it and that no
// file is half written: VELMO.SYS, NETLIST, every NETROOMS, roomlist and every room; each
// index entry names a record, in order, and no room's numbers run behind its index.
void expectBoardReads(const std::string& board);

// A copy of a board directory.
void copyBoard(const std::string& from, const std::string& to);

// Lines of a killat report ("#n call path"), without its total line.
std::vector<std::string> changesOf(const std::string& report);

}  // namespace reliability
