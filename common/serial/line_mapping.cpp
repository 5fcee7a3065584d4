// Port mappings: VELMORA_COM1 / VELMORA_COM2 name what each port is plugged into.
#include "common/serial/line_mapping.h"

#include <cstdlib>
#include <fcntl.h>

#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/dos/exit_status.h"
#include "common/line/device_line.h"
#include "common/line/hayes_modem.h"
#include "common/line/host_port.h"
#include "common/line/stream_line.h"
#include "common/line/tcp_line.h"
#include "common/pc/pc.h"

namespace serial {

namespace {

// The index counts from 0 and the variables from 1: index 0 reads VELMORA_COM1, index 1
// VELMORA_COM2.
std::string variableName(int portIndex) { return "VELMORA_COM" + std::to_string(portIndex + 1); }

// A decimal number filling the whole text, within [low, high]; -1 otherwise.
long wholeNumberIn(const std::string& text, long low, long high) {
    // Nine digits are at most 999999999, which fits a 32-bit long, so strtol below can't overflow.
    // Signs and spaces fail the digit test, and since the result is never negative, -1 is free to
    // mean failure as long as low is not below 0.
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
    }
    long value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high ? value : -1;
}

// The kind stays none until the whole text has been accepted, and none is what checkMapping and
// openLine report as an unknown mapping. Only the fields noted for a kind hold anything for it.
struct Mapping {
    enum Kind { none, modem, device, tcp, listen, descriptor, stdio } kind = none;
    std::string path;  // device
    std::string host;  // tcp; listen, where empty is the program's default
    int port = 0;      // tcp, listen
    int fd = -1;
};

CallerLines configuredCallerLines;

// "[host:]port" into the mapping; false when it is not of that form.
bool readHostPort(const std::string& text, line::HostPart host, Mapping& m) {
    const std::optional<line::HostPort> where = line::parseHostPort(text, host);
    // A refused text leaves m untouched, so the caller's mapping keeps kind none.
    if (!where) return false;
    m.host = where->host;
    m.port = where->port;
    return true;
}

// Turns a variable's text into a mapping without opening or looking up anything. The kind is set
// only after the rest of the text has been read, so a good prefix with a bad remainder, such as
// "fd:12x", ends as none rather than as a half-filled mapping.
Mapping parse(const std::string& text) {
    Mapping m;
    if (text.empty() || text == "modem") {
        m.kind = Mapping::modem;
    } else if (text == "stdio") {
        m.kind = Mapping::stdio;
    } else if (text[0] == '/') {
        m.kind = Mapping::device;
        m.path = text;
    } else if (text.rfind("tcp:", 0) == 0) {
        if (readHostPort(text.substr(4), line::HostPart::needed, m)) m.kind = Mapping::tcp;
    } else if (text.rfind("listen:", 0) == 0) {
        if (readHostPort(text.substr(7), line::HostPart::optional, m)) m.kind = Mapping::listen;
    } else if (text.rfind("fd:", 0) == 0) {
        // "fd:3" gives 3, while "fd:" and "fd:-1" give -1 and leave the kind none.
        long fd = wholeNumberIn(text.substr(3), 0, 1000000);
        if (fd >= 0) {
            m.kind = Mapping::descriptor;
            m.fd = static_cast<int>(fd);
        }
    }
    return m;
}

// An unset variable and one set to nothing both come back empty, which parse takes as the modem.
// The environment is read anew on each call.
std::string mappingOf(int portIndex) {
    const char* value = std::getenv(variableName(portIndex).c_str());
    return value ? value : "";
}

std::string unknownMapping(int portIndex, const std::string& text) {
    return variableName(portIndex) + "=\"" + text + "\" names no line; use " + mappingForms + ".";
}

}  // namespace

// Checks only the form: a device path that does not exist passes here and fails later in openLine.
std::string checkMapping(int portIndex) {
    std::string text = mappingOf(portIndex);
    return parse(text).kind == Mapping::none ? unknownMapping(portIndex, text) : std::string();
}

bool mappedToStdio(int portIndex) { return parse(mappingOf(portIndex)).kind == Mapping::stdio; }

void setCallerLines(const CallerLines& lines) { configuredCallerLines = lines; }

const CallerLines& callerLines() { return configuredCallerLines; }

CallerArrival callerArrival(int portIndex) {
    switch (parse(mappingOf(portIndex)).kind) {
    case Mapping::modem: return line::modemSettingsFromEnvironment().listening ? CallerArrival::modemRings
                                                                               : CallerArrival::withTheLine;
    case Mapping::tcp: return CallerArrival::connecting;
    // A listen: line belongs here because openLine returns it only after its caller has come. A
    // text that names no line ends up here too, so checkMapping has to be asked separately.
    default: return CallerArrival::withTheLine;
    }
}

std::unique_ptr<line::Line> openLine(int portIndex, std::string& error, OpenFailure* failure) {
    // Set before any return, so each failure path but the missing caller can leave it alone. It
    // holds notOpened after a success too, so it means something only when nullptr comes back.
    if (failure) *failure = OpenFailure::notOpened;
    std::string text = mappingOf(portIndex);
    Mapping m = parse(text);
    std::string why;
    std::unique_ptr<line::Line> result;
    switch (m.kind) {
    case Mapping::none:
        error = unknownMapping(portIndex, text);
        return nullptr;
    case Mapping::modem: {
        line::ModemSettings s = line::modemSettingsFromEnvironment();
        // The program's default host fills in only where the environment names no address; a named
        // one is kept.
        if (s.listening && s.listenAddress.empty()) s.listenAddress = configuredCallerLines.defaultHost;
        result = line::openHayesModem(s, why);
        // Only the modem's listening port can fail; its own setting is the one to name.
        if (!result) {
            const char* listen = std::getenv("VELMORA_MODEM_LISTEN");
            error = std::string("VELMORA_MODEM_LISTEN=\"") + (listen ? listen : "") + "\": " + why;
            return nullptr;
        }
        break;
    }
    case Mapping::device:
        result = line::DeviceLine::open(m.path, why);
        break;
    case Mapping::tcp:
        result = line::openTcpLine(line::modemSettingsFromEnvironment(), m.host, m.port);
        break;
    case Mapping::listen: {
        // The mapping's own port and address replace those from the environment; the other socket
        // settings are shared with the modem.
        line::SocketSettings s = line::modemSettingsFromEnvironment();
        s.listenPort = m.port;
        s.listenAddress = m.host.empty() ? configuredCallerLines.defaultHost : m.host;
        if (auto listening = line::openListenLine(s, why)) {
            // The board's caller comes first: the port opens with the call.
            if (s.listenAddress.empty())
                dos::conPrintf("Waiting for a call on port %d...\n", listening->listenPort());
            else
                dos::conPrintf("Waiting for a call on %s port %d...\n", s.listenAddress.c_str(), listening->listenPort());
            // Said only when the default host was used and is not empty: an empty one binds every
            // interface, where the text would be untrue.
            if (m.host.empty() && !s.listenAddress.empty()) dos::conWrite(thisMachineOnlyText);
            // The wait is given in milliseconds, so 30 seconds become 30000 and 0 stays 0, for no
            // limit.
            if (listening->awaitCaller(configuredCallerLines.waitSeconds * 1000)) {
                // The line is handed over only once its caller is there; otherwise it is destroyed
                // at the end of this block and result stays null.
                result = std::move(listening);
            } else {
                why = "no caller within " + std::to_string(configuredCallerLines.waitSeconds) + " seconds";
                if (failure) *failure = OpenFailure::noCaller;
            }
        }
        break;
    }
    case Mapping::descriptor:
        // F_GETFD changes nothing and fails on a number that is not open, so a wrong fd:N is
        // reported here instead of at the first read or write.
        if (::fcntl(m.fd, F_GETFD) < 0) {
            why = "descriptor " + std::to_string(m.fd) + " is not open";
        } else {
            result = std::make_unique<line::StreamLine>(m.fd, m.fd, false);
        }
        break;
    case Mapping::stdio:
        result = std::make_unique<line::StreamLine>(0, 1, false);
        break;
    }
    // The device, listen: and descriptor failures meet here with their reason in why, as in
    // VELMORA_COM2="fd:7": descriptor 7 is not open. An unknown mapping and a failed modem have
    // already returned with messages of their own.
    if (!result) {
        error = variableName(portIndex) + "=\"" + text + "\": " + why;
    }
    return result;
}

std::string checkAnswering(int portIndex) {
    if (std::string error = checkMapping(portIndex); !error.empty()) return error;
    // Any mapping other than the modem passes, as does a modem that is set to listen.
    if (parse(mappingOf(portIndex)).kind != Mapping::modem || line::modemSettingsFromEnvironment().listening)
        return {};
    return variableName(portIndex) + " is the emulated modem, which no caller reaches unless VELMORA_MODEM_LISTEN "
           "names its port (port or address:port); set it, or plug the port into a line that brings callers "
           "(listen:port, a device, fd:N).";
}

std::unique_ptr<line::Line> openConfiguredLine(int portIndex) {
    // openLine would refuse an unknown mapping as well, but its failure value does not tell that
    // case from a line that would not open, and the two end with different exit statuses.
    if (std::string error = checkMapping(portIndex); !error.empty())
        dos::endWithSettingError(dos::exit_status::unusableLine, error);
    std::string error;
    OpenFailure failure;
    auto result = openLine(portIndex, error, &failure);
    if (result) return result;
    if (failure == OpenFailure::noCaller) {
        dos::conWrite(error);
        dos::conWrite("\n");
        dos::endProgram(0);
    }
    // Nothing is returned after this call, so it has to end the program, as does endProgram above.
    dos::endWithSettingError(dos::exit_status::lineNotOpened, error);
}

// Only registers the opener; the variables are not read until a port is opened.
void useConfiguredLines() {
    pc::setLineOpener(openConfiguredLine);
}

}  // namespace serial
