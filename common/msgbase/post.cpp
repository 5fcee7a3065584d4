// Posting the session log, already laid out as a message record, into a room.
#include <string>

#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

int postLogToRoom(MessageBase& base, int room, bool verbose) {
    if (room == mailRoom || !validRoom(room)) {
        dos::conWrite("\nBad room number!\a\n");
        return 0;
    }
    const std::string logPath = base.config.homePath + "NET\\NETCALL.LOG";
    dos::File log = dos::File::open(logPath, "r");
    if (!log) {
        dos::conPrintf("\nNet session results not posted: cannot open %s\a\n", logPath.c_str());
        return 0;
    }
    RoomAppender appender(base);
    if (!appender.begin(room)) {
        log.close();
        dos::conPrintf("\nNet session results not posted: cannot open %s\a\n",
                       dataPath(base, room).c_str());
        return 0;
    }
    // The log carries its own type byte and header; copied as it stands up to its end
    // (a 0xFF, which cannot be stored in a body, ends it as it would end any body).
    for (int c = log.getc(); c >= 0 && c != separator; c = log.getc())
        appender.putBody(uint8_t(c));
    log.close();
    if (!appender.finish()) return 0;

    if (verbose)
        dos::conPrintf("\nNet session results posted to %s%c\n",
                       base.roomList.rooms[room].name.c_str(), roomSuffix(base, room));
    return 1;
}
