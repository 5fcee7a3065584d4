// Building a whole board directory: VELMO.SYS, rooms with messages, network files, users.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <istream>
#include <string>
#include <vector>

namespace mkboard {

struct BoardMessage {
    uint8_t type = 2;             // 2: written on the board and spooled out to the net
    std::string author = "Sysop";
    std::string recipient;        // in the mail room: "Name" or "Name@Node"
    std::string date;             // empty: made from the board's base time
    std::string origin;
    std::string subject;
    std::string body;
};

struct BoardRoom {
    std::string name;             // "<deleted>": a slot without files
    int16_t flags = 0;
    std::string note;
    int32_t firstNumber = 1;      // number of the room's first message
    std::vector<BoardMessage> messages;
};

struct BoardNetRoom {
    std::string roomName;         // a room of the board; its number is looked up by name
    int16_t gateway = 0;
    int32_t lastMessageSent = 0;
};

struct BoardNode {
    std::string name;
    std::string phone;
    int16_t baud = 2400;
    int16_t lastCallYear = 0;
    int16_t lastCallMonth = 0;
    int16_t lastCallDay = 0;
    std::vector<BoardNetRoom> netRooms;  // NET\NETROOMS.nnn of the node
};

struct BoardUser {
    std::string name;
    std::string password = "secret";
    int16_t screenLength = 24;    // the seventh field of the user's line
};

struct UsenetEntry {
    std::string newsgroup;
    std::string roomName;
    int32_t lastRead = 0;
};

struct BoardSpec {
    std::string systemName = "Velmora";
    std::string baseRoomName = "Lobby";
    int16_t maxBaud = 2400;
    std::string homePath = ".\\";     // as written into VELMO.SYS; relative paths lie in the board
    std::string messagePath = ".\\";
    std::string localNodeName = "Velmora";
    std::string localNodeId = "VELMORA";
    std::vector<BoardRoom> rooms;
    std::vector<BoardNode> nodes;
    std::vector<BoardUser> users;
    std::vector<UsenetEntry> usenet;  // NET\USENET.LOG, written only when not empty
    std::string helpFile;             // host path of a help file copied to NET\netcall.hlp
    std::time_t baseTime = 1765000000;  // generated message dates start here (UTC)
};

// Empty rooms of these names, in order (room 0 first).
std::vector<BoardRoom> namedRooms(std::initializer_list<const char*> names);

// Adds `count` generated messages of exactly `bodySize` body bytes and the given type.
void addMessages(BoardRoom& room, int count, size_t bodySize, uint8_t type = 2);

// The date line of a message at time t (UTC), as ctime lays it out without its line end.
std::string messageDate(std::time_t t);

// Creates the board in hostDir (made if missing; files of the same names are replaced).
// 1 when done; 0 with the reason on the console.
int makeBoard(const std::string& hostDir, const BoardSpec& plan);

// Reads a board description (the format of mkboardUsage). 1, or 0 with `error` naming the line.
int parseBoardDescription(std::istream& in, BoardSpec& plan, std::string& error);

extern const char* const mkboardUsage;

}  // namespace mkboard
