// The tables of one netedit run and the program's entry point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config/config.h"
#include "common/config/netlist.h"
#include "common/msgbase/msgbase.h"
#include "netedit/door.h"

// The user's line of USERLIST: only the screen length is used.
struct UserRecord {
    int16_t screenLength = 0;  // seventh field; 0 when missing
};

// What the board passes on the door's command line.
struct DoorArgs {
    std::string command;    // the editor runs when it begins with "e"
    int32_t speed = 0;
    int16_t portNumber = 0;
    int32_t userNumber = 0;  // line of USERLIST, counted from 0
    bool consoleMode = false;
    std::string homePath;
    std::string messagePath;
    std::string baseRoomName;  // the third word group
};

inline constexpr int maxDirectoryLength = 49;
inline constexpr int maxBaseRoomName = 20;
inline constexpr int maxUserLines = 1024;
inline constexpr int inputSize = 79;  // every text input: 78 characters at most

struct Netedit {
    Netedit() : base(config) {}
    Netedit(const Netedit&) = delete;
    Netedit& operator=(const Netedit&) = delete;

    SystemConfig config;
    MessageBase base;
    NetworkList netList;
    NetRoomTable netRooms;
    UserRecord user;
    DoorTerminal term;
    int16_t selectedNode = 0;  // node under the arrow of the node list
    int16_t selectedRoom = 0;  // entry under the arrow of the net room menu
};

// Reads the door's command line (arguments without the program name). Empty when it is
// usable; otherwise the reason it is refused.
std::string parseDoorArgs(const std::vector<std::string>& args, DoorArgs& out);
// The usage line shown for a refused command line.
extern const char* const doorUsageText;

// Reads the user's line of USERLIST into the user record; ends the program (status 1) when
// USERLIST is missing.
void checkUser(Netedit& ed, int32_t userNumber);

// VELMORA_CALLER_WAIT: how long the door waits for a caller who has not come yet, in
// seconds; 0 (the default) waits as long as it takes.
int callerWaitSeconds();
// In remote mode on a line that can still bring the caller (the emulated modem taking calls,
// a tcp: connection being made): waits for the carrier, leaving the door when none comes
// within the wait. Any other line is the caller's already.
void waitForCaller(Netedit& ed);

// Runs the door from start-up to its end, which ends the program (leaveDoor).
[[noreturn]] void runNetedit(const std::vector<std::string>& args);
// The same on tables the caller provides (tests look at them afterwards).
[[noreturn]] void runNetedit(Netedit& ed, const std::vector<std::string>& args);

