// The rooms citnode sends (read from a directory) and the rooms it receives (written to one).
#pragma once

#include <string>
#include <vector>

#include "tools/citnode/frame.h"

namespace citnode {

struct OwnRoom {
    std::string name;
    Bytes content;  // spool form, as the file holds it
};

// The rooms of dir: Mail first, then the others by name. 0 when dir cannot be read.
int loadRooms(const std::string& dir, std::vector<OwnRoom>& rooms, std::string& error);

// A room name made safe as a single file name inside the output directory.
std::string roomFileName(const std::string& roomName);

// Writes a received room: NAME (spool form, padding removed) and NAME.raw (the blocks as
// received). 0 on a write error.
int writeReceivedRoom(const std::string& dir, const std::string& roomName,
                      const std::vector<Block>& blocks, bool append, bool dosText,
                      std::string& error);

}  // namespace citnode
