// The summary of a run, posted into the system room.
#include "use2vel/usenet.h"

#include <cstdio>

#include "common/dos/clock.h"
#include "common/dos/console.h"

namespace {

// The time of day as ctime shows it, without its line end: "Tue Dec 22 04:42:29 2026".
std::string ctimeText(const dos::LocalTime& t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %4d", days[(t.weekday % 7 + 7) % 7],
                  months[((t.month - 1) % 12 + 12) % 12], t.day, t.hour, t.minute, t.second, t.year);
    return text;
}

}  // namespace

void postUsenetResults(MessageBase& base, const std::string& roomName, int count) {
    if (count < 1) return;
    RoomAppender room(base);
    if (!room.begin(systemRoom)) {
        dos::conWrite("Could not write to SYSTEM room!\a\n");
        return;
    }
    room.writeHeader(1, "Velmora", "", ctimeText(dos::localTime()),
                     base.roomList.rooms[systemRoom].name, "", "UseNet Session Results");
    char body[160];
    std::snprintf(body, sizeof body, "   %d articles added to ", count);
    room.putBody(body);
    room.putBody(roomName);
    room.putBody(".");
    // pendingLength stays 0: the scroll test sees the room as it now is.
    room.finish();
}
