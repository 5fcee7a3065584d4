// Posting the session log, already laid out as a message record, into a room.
#include <string>
#include <string_view>

#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

bool roomTakesResults(int room) {
    if (room != mailRoom && validRoom(room)) return true;
    dos::conWrite("\nBad room number!\a\n");
    return false;
}

// The record carries its own type byte and header; copied as it stands up to its end (a
// 0xFF, which cannot be stored in a body, ends it as it would end any body).
int appendRecord(MessageBase& base, int room, std::string_view record, bool verbose) {
    RoomAppender appender(base);
    if (!appender.begin(room)) {
        dos::conPrintf("\nNet session results not posted: cannot open %s\a\n", dataPath(base, room).c_str());
        return 0;
    }
    for (char c : record) {
        if (uint8_t(c) == separator) break;
        appender.putBody(uint8_t(c));
    }
    if (!appender.finish()) return 0;
    if (verbose)
        dos::conPrintf("\nNet session results posted to %s%c\n", base.roomList.rooms[room].name.c_str(),
                       roomSuffix(base, room));
    return 1;
}

}  // namespace

int postLogToRoom(MessageBase& base, int room, bool verbose) {
    if (!roomTakesResults(room)) return 0;
    const std::string logPath = base.config.homePath + "NET\\NETCALL.LOG";
    dos::File log = dos::File::open(logPath, "r");
    if (!log) {
        dos::conPrintf("\nNet session results not posted: cannot open %s\a\n", logPath.c_str());
        return 0;
    }
    std::string record;
    for (int c = log.getc(); c >= 0 && c != separator; c = log.getc()) record += char(c);
    log.close();
    return appendRecord(base, room, record, verbose);
}

int postRecordToRoom(MessageBase& base, int room, std::string_view record, bool verbose) {
    if (!roomTakesResults(room)) return 0;
    return appendRecord(base, room, record, verbose);
}
