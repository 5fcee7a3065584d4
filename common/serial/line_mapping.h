// Which line each COM port is plugged into: VELMORA_COM1 / VELMORA_COM2 name the backend.
#pragma once

#include <memory>
#include <string>

#include "common/line/line.h"

namespace serial {

// The accepted forms of a port mapping, for messages.
inline constexpr const char* mappingForms =
    "modem, a device path (/dev/...), tcp:host:port, listen:[host:]port, fd:N or stdio";

// What a program asks of the lines that wait for callers (listen: and the emulated modem's
// VELMORA_MODEM_LISTEN): the program that serves one caller sets it before a port opens.
struct CallerLines {
    std::string defaultHost;  // where a listening line without a host binds; empty: every interface
    int waitSeconds = 0;      // how long opening a listen: line waits for its caller; 0: no limit
};
void setCallerLines(const CallerLines& lines);
const CallerLines& callerLines();
// Said when a listening line binds the default host because none was named.
inline constexpr const char* thisMachineOnlyText =
    "(only callers on this machine; a host named before the port takes them there)\n";

// How the caller of a port's line comes, for a program that serves one caller.
enum class CallerArrival {
    withTheLine,  // the line is the caller's: a descriptor, a device, a listen: line once open
    modemRings,   // the emulated modem takes calls on its TCP port once told to answer
    connecting,   // a tcp: line: the caller is there once the connection is made
};
CallerArrival callerArrival(int portIndex);

// Why a port's line did not open.
enum class OpenFailure {
    notOpened,  // the line could not be opened
    noCaller,   // a listen: line's bounded wait (CallerLines::waitSeconds) ended with no caller
};
// Opens the line named for a port (index 0 = COM1, 1 = COM2); an unset variable means
// "modem". On failure returns nullptr, sets error to a message naming the variable and, when
// given, failure to why.
std::unique_ptr<line::Line> openLine(int portIndex, std::string& error, OpenFailure* failure = nullptr);
// The opener the machine uses: openLine, and on failure the message and the end of the
// program: exit_status::unusableLine for a mapping that names no line,
// exit_status::lineNotOpened for a line that could not be opened, 0 when a bounded wait for a
// caller ended with none (nothing went wrong: nobody called).
std::unique_ptr<line::Line> openConfiguredLine(int portIndex);
// Makes the machine open ports through openConfiguredLine. A program calls it once at its
// start; tests plug their own lines in instead.
void useConfiguredLines();
// Checks a port's mapping without opening anything: empty when usable, else the message.
std::string checkMapping(int portIndex);
// As checkMapping, for a program that waits for callers on the port: the emulated modem
// without VELMORA_MODEM_LISTEN is refused, as no caller could ever reach it.
std::string checkAnswering(int portIndex);
// True when the port is mapped onto the program's own standard input and output.
bool mappedToStdio(int portIndex);

}  // namespace serial
