// The door's caller: waiting for one on a line that can still bring it, before the board is
// locked.
#include <string>
#include <string_view>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/seconds_setting.h"
#include "common/line/hayes_modem.h"
#include "common/serial/line_mapping.h"
#include "common/serial/serial.h"
#include "netedit/netedit.h"

namespace {

// The emulated modem answers by itself at the first ring.
constexpr std::string_view answerCommand = "ATS0=1\r";
// How long the modem's CONNECT line may take once the carrier is there.
constexpr int64_t connectTextMs = 2000;

// The modem's words up to the end of its CONNECT line are no keys of the caller.
void skipModemText(std::string& text) {
    const int64_t until = dos::clock().nowMs() + connectTextMs;
    for (;;) {
        const size_t connect = text.find("CONNECT");
        if (connect != std::string::npos && text.find('\n', connect) != std::string::npos) return;
        const int64_t left = until - dos::clock().nowMs();
        if (left <= 0 || !dos::waitMs(left, [] { return dataAvailable() != 0; })) return;
        text += static_cast<char>(getByte());
    }
}

}  // namespace

int callerWaitSeconds() { return dos::secondsSetting("VELMORA_CALLER_WAIT", 0); }

void waitForCaller(Netedit& ed) {
    DoorTerminal& term = ed.term;
    if (term.consoleMode || carrierPresent(term)) return;
    const serial::CallerArrival arrival = serial::callerArrival(term.portNumber - 1);
    // A line that is the caller's and has no carrier: the caller has gone already.
    if (arrival == serial::CallerArrival::withTheLine) return;
    int64_t limitMs;
    if (arrival == serial::CallerArrival::modemRings) {
        for (char c : answerCommand) sendRawByte(static_cast<uint8_t>(c));
        const line::ModemSettings modem = line::modemSettingsFromEnvironment();
        const std::string host = modem.listenAddress.empty() ? serial::callerLines().defaultHost : modem.listenAddress;
        if (host.empty())
            dos::conPrintf("Waiting for a call on the modem at port %d...\n", modem.listenPort);
        else
            dos::conPrintf("Waiting for a call on the modem at %s port %d...\n", host.c_str(), modem.listenPort);
        if (modem.listenAddress.empty() && !host.empty())
            dos::conWrite(serial::thisMachineOnlyText);
        limitMs = int64_t{callerWaitSeconds()} * 1000;
    } else {
        // The connection is made or has failed within the modem's dial timeout.
        limitMs = line::modemSettingsFromEnvironment().dialTimeoutMs + 1000;
    }
    std::string modemText;
    const int64_t startMs = dos::clock().nowMs();
    while (!carrierPresent(term)) {
        if (limitMs > 0 && dos::clock().nowMs() - startMs >= limitMs) {
            dos::conWrite("No caller came.\n");
            leaveDoor(DoorExit::noCaller);
        }
        while (dataAvailable()) modemText += static_cast<char>(getByte());
        dos::waitMs(1000, [&term] { return carrierPresent(term) || dataAvailable(); });
    }
    if (arrival == serial::CallerArrival::modemRings) skipModemText(modemText);
}
