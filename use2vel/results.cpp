// The summary of a run, posted into the system room.
#include "use2vel/usenet.h"

#include <cstdio>

#include "common/dos/clock.h"
#include "common/dos/console.h"

void postUsenetResults(MessageBase& base, const std::string& roomName, int count) {
    if (count < 1) return;
    RoomAppender room(base);
    if (!room.begin(systemRoom)) {
        dos::conWrite("Could not write to SYSTEM room!\a\n");
        return;
    }
    room.writeHeader(1, "Velmora", "", dos::ctimeText(dos::localTime()),
                     base.roomList.rooms[systemRoom].name, "", "UseNet Session Results");
    char body[160];
    std::snprintf(body, sizeof body, "   %d articles added to ", count);
    room.putBody(body);
    room.putBody(roomName);
    room.putBody(".");
    // pendingLength stays 0: the scroll test sees the room as it now is.
    room.finish();
}
