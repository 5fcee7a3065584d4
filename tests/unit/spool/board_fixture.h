// A small board in a temporary directory, written byte by byte, for the spool tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netcall/netcall.h"
#include "tests/support/board_files.h"
#include "tests/support/support.h"

namespace spooltest {

// One message record as it lies in ROOM.nnn (bodies in plain text; the fixture scrambles
// mail room bodies when it writes them and unscrambles them when it reads them).
struct Record {
    uint8_t type = 2;
    std::string number;  // line 1 as written, e.g. "0042"
    std::string author = "Sysop";
    std::string recipient;
    std::string date = "Tue Dec 21 14:05:09 1993";
    std::string room;
    std::string origin;
    std::string subject;
    std::string body;
};

Record message(int32_t number, uint8_t type, std::string body);

class Board {
public:
    Board();
    // Adds the next room (numbers from 0) with its records; roomlist gets the first and last
    // numbers given (0 0 for an empty room). Records without a room name get this one's.
    void addRoom(const std::string& name, int flags, std::vector<Record> records, int32_t first = -1,
                 int32_t last = -1);
    void addNode(const std::string& name);
    void addNetRoom(const std::string& roomName, int roomNumber, int gateway, int32_t lastSent);
    // Writes roomlist and reads it into nc (console output captured and dropped).
    void load();

    // The spool file of a room for a node as the program reads it (CR LF as LF); empty when
    // the file does not exist.
    std::string spool(int room, int node) const;
    bool hasSpool(int room, int node) const;
    std::string spoolInPath() const;
    // The records of ROOM.nnn, mail bodies unscrambled.
    std::vector<Record> records(int room) const;
    std::string log() const;

    testsupport::TempDir dir;
    testsupport::BoardFiles files{dir.path()};
    Netcall nc;

private:
    std::vector<std::string> roomListLines_;
    int rooms_ = 0;
};

}  // namespace spooltest
