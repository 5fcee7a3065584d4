// The two ways a run is cut short end here: Ctrl-Break and a remote that has fallen silent.
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/disk.h"
#include "common/dos/end.h"
#include "common/msgbase/msgbase.h"
#include "common/serial/serial.h"
#include "netcall/modem.h"
#include "netcall/netcall.h"

void deleteSpoolFiles(Netcall& nc) { dos::deleteMatching(nc.config.homePath + "TMP\\SPOOL???.???"); }

void abortNetSession(Netcall& nc, int exitCode) {
    if (serialPortOpen()) hangUp(nc);
    const dos::LocalTime now = dos::localTime();
    char text[64];
    std::snprintf(text, sizeof text, "\n  (%02d:%02d) Net session aborted!", now.hour, now.minute);
    if (nc.logStarted) {
        logLine(nc, text);
        postLogToRoom(nc.messageBase, systemRoom, true);
    } else {
        // Before this run's log exists there is nothing of this run to post: an older log
        // would be posted again, and the room list may not even be loaded yet.
        dos::conWrite(text);
        dos::conWrite("\n");
    }
    deleteSpoolFiles(nc);
    dos::endProgram(exitCode);
}
