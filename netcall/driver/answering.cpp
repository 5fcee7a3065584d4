// The answering run: waiting for a caller, the board lock around each call, what follows it.
#include "netcall/driver/answering.h"

#include <string_view>

#include "common/config/netlist.h"
#include "common/dos/board_lock.h"
#include "common/dos/breaks.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/dos/exit_status.h"
#include "common/msgbase/msgbase.h"
#include "common/serial/line_mapping.h"
#include "common/serial/serial.h"
#include "netcall/answer/called_side.h"
#include "netcall/driver/call_cycle.h"
#include "netcall/modem.h"
#include "netcall/spool/incoming.h"

namespace {

// A modem answers by itself at the first ring.
constexpr std::string_view autoAnswer = "ATS0=1\r";

struct AnswerRun {
    bool stop = false;    // a break came: no further call is awaited
    bool inCall = false;  // a call is being handled
};

// A stop while no call is handled: nothing of the board is open, so the run ends at once,
// from whichever wait the break met (the modem's rings, a listen: line's accept); the
// program's end puts the port back.
[[noreturn]] void stopWaiting() {
    dos::conWrite("\nNo longer answering calls.\n");
    dos::endProgram(0);
}

// Opens the port afresh and waits for a caller's carrier; false after a break.
bool waitForCaller(Netcall& nc, AnswerRun& run) {
    openPort(nc);
    const int port = nc.options.portNumber;
    auto carrier = [port] { return carrierPresentOn(port); };
    // A direct line brings its carrier with the caller; only a line without one can be a
    // modem waiting for commands.
    if (!carrier())
        for (char c : autoAnswer) sendByte(static_cast<uint8_t>(c), nc.options.debugMode);
    dos::conPrintf("\nWaiting for calls on port %d...\n", port);
    while (!run.stop && !carrier()) {
        drainInput(nc);  // the modem's answers and rings
        dos::waitMs(1000, carrier);
    }
    return !run.stop;
}

void handleCall(Netcall& nc, AnswerRun& run) {
    run.inCall = true;
    dos::BoardLock lock;
    // The caller is on the line: a board another program is writing is not waited for.
    const bool held = lock.acquire(nc.config.homePath, 0);
    if (held) {
        nc.netList = NetworkList{};
        if (!readNetworkList(nc.config, nc.netList)) dos::conWrite(netlistMissingText);
        readRoomList(nc.messageBase, nc.options.debugMode);
        removeLeftRewrites(nc.messageBase);
        finishCutTranslation(nc);
    }
    const AnsweredCall outcome = answerCall(nc, held);
    if (serialPortOpen()) hangUp(nc);
    if (outcome == AnsweredCall::completed) {
        completeCall(nc);
    } else if (outcome == AnsweredCall::cut) {
        // What the caller counts as delivered is kept; the call is not counted as made.
        translateReceived(nc);
        logSessionAborted(nc);
    }
    if (nc.logWritten && nc.logStarted) postLogToRoom(nc.messageBase, systemRoom, true);
    if (held) deleteSpoolFiles(nc);
    nc.logStarted = false;
    nc.logWritten = false;
    run.inCall = false;
}

}  // namespace

int answerCalls(Netcall& nc) {
    const int portIndex = nc.options.portNumber == 1 ? 0 : 1;
    if (std::string unusable = serial::checkAnswering(portIndex); !unusable.empty())
        dos::endWithSettingError(dos::exit_status::unusableLine, unusable);
    AnswerRun run;
    dos::installBreakHandler([&nc, &run] {
        dos::conWrite("\nTerminating program...");
        run.stop = true;
        if (!run.inCall) stopWaiting();
        if (nc.answering) throw CallCut{};
    });
    dos::conWrite("ANSWERING CALLS...\n\n");
    if (nc.options.debugMode) dos::conWrite("DEBUG mode ON.\n");
    while (waitForCaller(nc, run)) {
        handleCall(nc, run);
        if (run.stop) break;
    }
    if (serialPortOpen()) hangUp(nc);
    dos::conWrite("\nNo longer answering calls.\n");
    // A stop is how a service ends: the call it cut was ended in order, no failure.
    return 0;
}
