// offerNetRooms and countSentRooms: the net rooms both sides send, and when they count as sent.
#include "netcall/itl/net_rooms.h"

#include "common/config/netlist.h"
#include "common/dos/console.h"
#include "common/msgbase/msgbase.h"
#include "netcall/netcall.h"
#include "netcall/spool/outgoing.h"

namespace {

// After net room `index` of the current node has been offered: notes the last-sent number
// the room gets when the call completes.
void recordNetRoomPassed(Netcall& nc, int index) {
    if (index < 0 || index >= maxNetRooms) return;
    const NetRoomRecord& room = nc.netRooms.entries[index];
    // A room that could not be spooled was not sent: its messages go on a later run.
    const bool spooled = !(nc.currentNode >= 0 && nc.currentNode < maxNodes && nc.run.spoolFailed[nc.currentNode][index]);
    nc.sentInCall.passed[index] = true;
    nc.sentInCall.lastMessageSent[index] = spooled && room.roomNumber >= 0 && room.roomNumber < maxRooms
                                               ? nc.messageBase.roomList.rooms[room.roomNumber].lastMessage
                                               : room.lastMessageSent;
}

}  // namespace

bool offerNetRooms(Netcall& nc, const NetRoomOffer& offer, bool announceInDebugMode) {
    for (int i = 0; i < nc.netRooms.netRoomCount; ++i) {
        const NetRoomRecord& room = nc.netRooms.entries[i];
        if (announceInDebugMode && nc.options.debugMode) dos::conWrite("Spooling out messages for " + room.roomName + "\n");
        dos::File file = dos::File::open(spoolFileName(nc, room.roomNumber, nc.currentNode), "r", dos::CtrlZ::isData);
        if (!file.isOpen()) {
            dos::conWrite("\nNo messages to net for " + room.roomName + ".\n");
        } else if (!offer(file, i)) {
            return false;  // the file closes with it
        }
        recordNetRoomPassed(nc, i);
    }
    return true;
}

void countSentRooms(Netcall& nc) {
    bool any = false;
    for (int i = 0; i < nc.netRooms.netRoomCount && i < maxNetRooms; ++i) {
        if (!nc.sentInCall.passed[i]) continue;
        nc.netRooms.entries[i].lastMessageSent = nc.sentInCall.lastMessageSent[i];
        any = true;
    }
    nc.sentInCall = SentInCall{};
    if (any) writeNetRooms(nc.config, nc.currentNode, nc.netRooms);
}
