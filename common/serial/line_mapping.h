// Which line each COM port is plugged into: VELMORA_COM1 / VELMORA_COM2 name the backend.
#pragma once

#include <memory>
#include <string>

#include "common/line/line.h"

namespace serial {

// The accepted forms of a port mapping, for messages.
inline constexpr const char* mappingForms =
    "modem, a device path (/dev/...), tcp:host:port, listen:port, fd:N or stdio";

// Opens the line named for a port (index 0 = COM1, 1 = COM2); an unset variable means
// "modem". On failure returns nullptr and sets error to a message naming the variable.
std::unique_ptr<line::Line> openLine(int portIndex, std::string& error);
// The opener the machine uses: openLine, and on failure the message (with a bell) and the
// end of the program: exit_status::unusableLine for a mapping that names no line,
// exit_status::lineNotOpened for a line that could not be opened.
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
