// The emulated Hayes modem that dials TCP hosts, and the direct TCP lines built on it.
#pragma once

#include <memory>
#include <string>

#include "common/line/line.h"

namespace line {

struct ModemSettings {
    enum Mode {
        hayes,   // AT commands, dialling, results, auto-answer on listenPort
        direct,  // tcp:host:port: connects while DTR is raised, no commands
        answer,  // listen:port: takes one caller at a time while DTR is raised
    } mode = hayes;
    bool pace = false;         // data at the port's line speed, 10 bits a byte
    bool telnet = false;       // IAC doubling and binary negotiation on the TCP side
    int dialTimeoutMs = 30000; // a dial that has not connected by then: NO ANSWER
    int ringIntervalMs = 2000; // between RINGs of a caller waiting to be answered
    bool listening = false;    // hayes: callers may ring on listenPort (answer always listens)
    int listenPort = 0;        // 0: a free port the system picks (see listeningPort)
    std::string listenAddress; // empty: every interface
    std::string phoneBook;     // host file of "number host:port" lines
    std::string directHost;    // direct
    int directPort = 0;
    bool awaitFirstCaller = false;  // answer: opening waits until the first caller is connected
};

// VELMORA_MODEM_PACE, VELMORA_MODEM_TELNET, VELMORA_MODEM_DIAL_TIMEOUT (seconds),
// VELMORA_MODEM_LISTEN (port) and VELMORA_PHONEBOOK.
ModemSettings modemSettingsFromEnvironment();
// nullptr with error set when a listening port cannot be opened.
std::unique_ptr<Line> openModem(const ModemSettings& settings, std::string& error);

}  // namespace line

namespace line {
// The TCP port a modem line listens on (useful with listenPort 0 in tests); 0 if none.
int listeningPort(Line& line);
}  // namespace line
