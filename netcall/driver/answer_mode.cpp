// Answer mode (-a): waiting for a caller, the board lock around each call, what follows it.
#include "netcall/driver/answer_mode.h"

#include <algorithm>
#include <ctime>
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
#include "netcall/answer/session.h"
#include "netcall/driver/call_cycle.h"
#include "netcall/driver/call_times.h"
#include "netcall/driver/schedule.h"
#include "netcall/port_io.h"
#include "netcall/spool/incoming.h"

namespace {

// A modem answers by itself at the first ring.
constexpr std::string_view autoAnswer = "ATS0=1\r";
// While the board calls out, no ring is answered between its calls.
constexpr std::string_view noAutoAnswer = "ATS0=0\r";

struct AnswerRun {
    bool stop = false;     // a break came: no further call is awaited
    bool inCall = false;   // a call is being handled
    std::time_t nextCall = 0;  // the next --call-at moment; 0 for none

    bool callsDue() const { return nextCall != 0 && dos::clock().timeOfDay() >= nextCall; }
};

enum class Waited { caller, callTime, stop };

// A stop while no call is handled: nothing of the board is open, so the run ends at once,
// from whichever wait the break met (the modem's rings, a listen: line's accept); the
// program's end puts the port back.
[[noreturn]] void stopWaiting() {
    dos::conWrite("\nNo longer answering calls.\n");
    dos::endProgram(0);
}

void sendCommand(Netcall& nc, std::string_view command) {
    for (char c : command) sendByte(static_cast<uint8_t>(c), nc.options.debugMode);
}

// Opens the port afresh and waits for a caller's carrier or the next call time.
Waited waitForCaller(Netcall& nc, AnswerRun& run) {
    // A time that came during a call is not put off to the next day.
    if (run.callsDue()) return Waited::callTime;
    openPort(nc);
    const int port = nc.options.portNumber;
    auto carrier = [port] { return carrierPresentOn(port); };
    // A direct line brings its carrier with the caller; only a line without one can be a
    // modem waiting for commands.
    if (!carrier()) sendCommand(nc, autoAnswer);
    dos::conPrintf("\nWaiting for calls on port %d...\n", port);
    while (!run.stop && !carrier() && !run.callsDue()) {
        drainInput(nc);  // the modem's answers and rings
        dos::waitMs(1000, carrier);
    }
    if (run.stop) return Waited::stop;
    return carrier() ? Waited::caller : Waited::callTime;
}

// A --call-at time came: the modem stops answering, the board calls its nodes as a run
// without -a does (the board's lock for the passes only), and the next time is set.
void placeScheduledCalls(Netcall& nc, AnswerRun& run) {
    if (serialPortOpen()) {
        if (!carrierPresentOn(nc.options.portNumber)) sendCommand(nc, noAutoAnswer);
        hangUp(nc);
    }
    const dos::LocalTime now = dos::localTime();
    dos::conPrintf("\nNo longer answering: the calls of %02d:%02d.\n", now.hour, now.minute);
    nc.options.answerMode = false;
    // Cut short, they end as a calling run's abort ends them; the board answers again, unless stopped.
    runSession(nc, {SessionScope::passes}, [&nc] {
        if (runCallPasses(nc) != 0) dos::conWrite("\nThe calls are not made this time.\n");
    });
    nc.options.answerMode = true;
    dos::unlockBoard();
    // Neither the time just run (its minute may not be over) nor one that passed while the
    // passes ran is run again after them.
    run.nextCall = nextCallMoment(std::max(dos::clock().timeOfDay(), run.nextCall + 60), nc.options.callTimes);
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
    const AnswerOutcome outcome = answerCall(nc, held);
    if (serialPortOpen()) hangUp(nc);
    if (outcome == AnswerOutcome::completed) {
        completeCall(nc);
    } else if (outcome == AnswerOutcome::cut) {
        // What the caller counts as delivered is kept; the call is not counted as made.
        translateReceived(nc);
        logSessionAborted(nc);
    }
    if (nc.logWritten && nc.logStarted) postSessionLog(nc);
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
        // Every session of answer mode has a scope of its own: the call passes end as a
        // calling run's do after a break, a call is ended in order; then the run, with 0.
        if (nc.sessionEnding.scope != SessionScope::run) abortNetSession(nc, 0);
        if (!run.inCall) stopWaiting();
    });
    dos::conWrite("ANSWERING CALLS...\n\n");
    if (nc.options.debugMode) dos::conWrite("DEBUG mode ON.\n");
    if (!nc.options.callTimes.empty()) run.nextCall = nextCallMoment(dos::clock().timeOfDay(), nc.options.callTimes);
    for (;;) {
        const Waited waited = waitForCaller(nc, run);
        if (waited == Waited::stop) break;
        if (waited == Waited::caller) {
            handleCall(nc, run);
        } else {
            placeScheduledCalls(nc, run);
        }
        if (run.stop) break;
    }
    if (serialPortOpen()) hangUp(nc);
    dos::conWrite("\nNo longer answering calls.\n");
    // A stop is how a service ends: the call it cut was ended in order, no failure.
    return 0;
}
