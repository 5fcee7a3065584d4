// netcall's start-up, the passes of the call schedule with their rotation, and the end of run.
#include "netcall/driver/schedule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/config.h"
#include "common/config/netlist.h"
#include "common/dos/board_lock.h"
#include "common/dos/exit_status.h"
#include "common/dos/breaks.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/msgbase/msgbase.h"
#include "netcall/driver/answer_mode.h"
#include "netcall/driver/call_cycle.h"
#include "netcall/driver/call_times.h"
#include "netcall/driver/memory.h"
#include "netcall/port_io.h"
#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"
#include "netcall/driver/terminal.h"

namespace {

// Decimal with optional sign; the digits up to the first other character; none gives 0.
// Kept to its low 16 bits, as a 16-bit int holds it.
int16_t wrappedInt16(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    return static_cast<int16_t>(value);
}

// Logs the heading and then the name of every node the test picks; nothing when none is.
template <typename Pick>
void logUnreachedNodes(Netcall& nc, const char* heading, Pick picked) {
    bool headed = false;
    for (int i = 0; i < nc.netList.nodeCount; ++i) {
        if (!picked(i)) continue;
        if (!headed) {
            logTimed(nc, "%s", heading);
            headed = true;
        }
        logLine(nc, "        " + nc.netList.nodes[i].name);
    }
}

// --call-at TIMES or --call-at=TIMES, anywhere after the program's name: taken out of args,
// its times parsed. A refused one ends the program.
std::vector<int> takeCallTimes(std::vector<const char*>& args) {
    constexpr std::string_view option = "--call-at";
    std::vector<int> times;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.substr(0, option.size()) != option) continue;
        std::optional<std::string_view> value;
        size_t taken = 1;
        if (arg.size() == option.size()) {
            if (i + 1 < args.size()) value = args[i + 1], taken = 2;
        } else if (arg[option.size()] == '=') {
            value = arg.substr(option.size() + 1);
        } else {
            continue;
        }
        std::optional<std::vector<int>> parsed;
        if (value) parsed = parseCallTimes(*value);
        if (!parsed) {
            dos::conPrintf("\a\nERROR -- --call-at \"%.*s\": give the times of day of the calls as HH:MM, "
                           "several separated by commas (e.g. --call-at 02:30,14:00).\n",
                           static_cast<int>(value.value_or("").size()), value.value_or("").data());
            dos::endProgram(refusedCallTimesStatus);
        }
        times = *parsed;
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + taken));
        --i;
    }
    return times;
}

}  // namespace

RunOptions parseCommandLine(int argc, const char* const* argv) {
    std::vector<const char*> args(argv, argv + argc);
    RunOptions options;
    options.callTimes = takeCallTimes(args);
    argc = static_cast<int>(args.size());
    argv = args.data();
    if (argc > 1) options.portNumber = wrappedInt16(argv[1]);
    if (argc > 2) options.baudRate = wrappedInt16(argv[2]);
    if (argc > 3) {
        if (std::strcmp(argv[3], "-d") == 0) {
            options.debugMode = true;
        } else if (std::strcmp(argv[3], "-t") == 0) {
            options.terminalMode = true;
            options.debugMode = true;
        } else if (std::strcmp(argv[3], "-a") == 0) {
            options.answerMode = true;
            options.debugMode = argc > 4 && std::strcmp(argv[4], "-d") == 0;
        }
    }
    if (!options.callTimes.empty() && !options.answerMode) {
        dos::conWrite("\a\nERROR -- --call-at is for the answering board (-a): without it netcall calls at once.\n");
        dos::endProgram(refusedCallTimesStatus);
    }
    return options;
}

int calledToday(Netcall& nc, int node) {
    if (nc.run.attempts[node] >= maxAttempts) return 1;
    const dos::LocalTime today = dos::localTime();
    const NodeRecord& record = nc.netList.nodes[node];
    return record.lastCallYear >= today.year && record.lastCallMonth >= today.month &&
           record.lastCallDay >= today.day && nc.run.completed[node] == 1;
}

bool rotateToNextNode(Netcall& nc) {
    nc.run.attempts[nc.currentNode] += 1;
    dos::conWrite("\n");
    for (int step = 0; step < nc.netList.nodeCount; ++step) {
        nc.currentNode = static_cast<int16_t>((nc.currentNode + 1) % nc.netList.nodeCount);
        dos::conPrintf("NET 1/NODE %d: %s\n", nc.currentNode, nc.node().name.c_str());
        if (!calledToday(nc, nc.currentNode)) break;
    }
    if (calledToday(nc, nc.currentNode)) return false;
    readNetRooms(nc.config, nc.netList, nc.currentNode, nc.netRooms, true);
    return true;
}

int runNetcall(Netcall& nc) {
    dos::installBreakHandler([&nc] {
        dos::conWrite("\nTerminating program...");
        abortNetSession(nc, 1);
    });
    dos::conWrite("\n\nVelmora (tm) to Citadel network module, ver. 2.6.\n");
    if (nc.options.debugMode) dos::conPrintf("Memory left: %u bytes\n\n", memoryLeft());

    if (!readConfig(nc.config, ConfigReader::netcall)) {
        dos::conWrite(configMissingText);
        // A service that cannot start must not look like one that ended.
        return nc.options.answerMode ? answerConfigMissingStatus : 0;
    }
    // In answer mode the board is locked only while a call is handled.
    if (nc.options.answerMode) return answerCalls(nc);
    return runCallPasses(nc);
}

int runCallPasses(Netcall& nc) {
    // From here on this run writes the board's files: one program at a time.
    if (!dos::lockBoard(nc.config.homePath)) return dos::exit_status::boardBusy;
    nc.netList = NetworkList{};
    if (!readNetworkList(nc.config, nc.netList)) {
        dos::conWrite(netlistMissingText);
        return 0;
    }
    readRoomList(nc.messageBase, nc.options.debugMode);
    removeLeftRewrites(nc.messageBase);
    nc.run = NodeRunState{};
    // The received messages of a call whose translation a kill cut short.
    finishCutTranslation(nc);

    int node = 0;
    while (node < nc.netList.nodeCount && calledToday(nc, node)) ++node;
    if (node == nc.netList.nodeCount) {
        dos::conWrite("\nAll systems have been called today!\n");
        return 0;
    }

    for (int i = 0; i < nc.netList.nodeCount; ++i) {
        nc.currentNode = static_cast<int16_t>(i);
        readNetRooms(nc.config, nc.netList, i, nc.netRooms, true);
        spoolNode(nc);
    }

    if (nc.options.debugMode) openPort(nc);
    startLog(nc);
    dos::conWrite("GOING TO NETWORK...\n\n");
    if (nc.options.terminalMode) {
        dos::conWrite("TERMINAL mode ON.  Press F10 for Help\n\n");
    } else if (nc.options.debugMode) {
        dos::conWrite("DEBUG mode ON.\n");
    }

    nc.currentNode = 0;
    readNetRooms(nc.config, nc.netList, 0, nc.netRooms, true);
    bool stop = false;
    int lastKey = -1;
    while (!stop && lastKey != 26) {
        if (!nc.options.terminalMode) {
            callNode(nc);
            stop = !rotateToNextNode(nc);
            hangUp(nc);
        } else {
            lastKey = terminalPass(nc);
        }
    }

    endOfRun(nc);
    return 0;
}

void endOfRun(Netcall& nc) {
    if (nc.options.terminalMode) hangUp(nc);
    logUnreachedNodes(nc, "Could not connect to:", [&nc](int i) { return nc.run.connected[i] == 0; });
    logUnreachedNodes(nc, "Could not complete call to:",
                      [&nc](int i) { return nc.run.connected[i] == 1 && nc.run.completed[i] == 0; });
    // Only a log this run began is posted (an older one would be posted again); one the file
    // could not hold is posted from what this run kept of it.
    if (nc.logWritten && nc.logStarted) postSessionLog(nc);
    dos::conWrite("\nDeleting SPOOL files...");
    deleteSpoolFiles(nc);
    dos::conWrite("\nNETWORKING COMPLETED!\n");
}
