// How a session cut short ends (Ctrl-Break, a silent remote, a lost line), as far as its runner set.
#include "common/dos/console.h"
#include "common/dos/disk.h"
#include "common/dos/end.h"
#include "common/msgbase/msgbase.h"
#include "common/serial/serial.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"
#include "netcall/spool/delivered.h"
#include "netcall/spool/incoming.h"

void deleteSpoolFiles(Netcall& nc) {
    // Received messages whose translation could not finish (a full disk) wait with their mark
    // for the next run: the node counts them as sent.
    if (translationWaits(nc)) {
        dos::deleteMatching(nc.config.homePath + "TMP\\SPOOL???.???", {"SPOOL.IN", "SPOOL.POS"});
    } else {
        dos::deleteMatching(nc.config.homePath + "TMP\\SPOOL???.???");
    }
}

void logSessionAborted(Netcall& nc) {
    char text[64];
    std::snprintf(text, sizeof text, "\n  %s Net session aborted!", timeStamp().c_str());
    if (nc.logStarted) {
        logLine(nc, text);
    } else {
        // Before this run's log exists there is nothing of this run to post: an older log
        // would be posted again, and the room list may not even be loaded yet.
        dos::conWrite(text);
        dos::conWrite("\n");
    }
}

bool runSession(Netcall& nc, SessionEnding ending, const std::function<void()>& session) {
    struct Restore {
        Netcall& nc;
        SessionEnding before;
        ~Restore() { nc.sessionEnding = before; }
    } restore{nc, nc.sessionEnding};
    nc.sessionEnding = ending;
    try {
        session();
    } catch (const SessionCut&) {
        return false;
    }
    return true;
}

void abortNetSession(Netcall& nc, int exitCode) {
    const SessionScope scope = nc.sessionEnding.scope;
    if (scope == SessionScope::call) throw SessionCut{};
    if (serialPortOpen()) hangUp(nc);
    logSessionAborted(nc);
    // The rooms the remote delivered before the cut: it may count them as sent.
    translateKeptRooms(nc);
    if (nc.logStarted) postSessionLog(nc);
    deleteSpoolFiles(nc);
    if (scope == SessionScope::passes) throw SessionCut{};
    dos::endProgram(exitCode);
}
