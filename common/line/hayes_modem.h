// The emulated Hayes modem: AT commands, S-registers, result codes, phone book and RING.
#pragma once

#include <memory>
#include <string>

#include "common/line/tcp_socket.h"

namespace line {

struct ModemSettings : SocketSettings {
    int ringIntervalMs = 2000;  // between RINGs of a caller waiting to be answered
    bool listening = false;     // callers may ring on listenPort
    std::string phoneBook;      // host file of "number host:port" lines
};

// The modem's answers to the program.
enum class ResultCode { ok, connect, ring, noCarrier, error, busy, noAnswer };
// The text of a result code as the modem sends it (without the speed of CONNECT).
const char* resultText(ResultCode code);

// VELMORA_MODEM_PACE, VELMORA_MODEM_TELNET, VELMORA_MODEM_DIAL_TIMEOUT (seconds),
// VELMORA_MODEM_LISTEN (port) and VELMORA_PHONEBOOK.
ModemSettings modemSettingsFromEnvironment();
// nullptr with error set when the listening port cannot be opened.
std::unique_ptr<Line> openHayesModem(const ModemSettings& settings, std::string& error);

}  // namespace line
