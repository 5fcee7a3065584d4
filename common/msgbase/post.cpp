// Posting a message record given whole (type byte, header, body) into a room.
#include <string_view>

#include "common/dos/console.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

int postRecordToRoom(MessageBase& base, int room, std::string_view record, bool verbose) {
    if (room == mailRoom || !validRoom(room)) {
        dos::conWrite("\nBad room number!\a\n");
        return 0;
    }
    RoomAppender appender(base);
    if (!appender.begin(room)) {
        dos::conPrintf("\nNet session results not posted: cannot open %s\a\n", dataPath(base, room).c_str());
        return 0;
    }
    // The record carries its own type byte and header; copied as it stands up to its end (a
    // 0xFF, which cannot be stored in a body, ends it as it would end any body).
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
