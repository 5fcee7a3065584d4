// keepDeliveredRoom and translateKeptRooms: what a call delivered survives the call's end.
#include "netcall/spool/delivered.h"

#include <string>

#include "common/dos/file.h"
#include "netcall/netcall.h"
#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"

// Receives each room into a file of its own and appends it to SPOOL.IN only once delivered, so a
// broken transfer leaves the rooms already kept untouched. The mark written with them names the
// node, and translateKeptRooms translates only under a matching mark.
dos::File openRoomInTransfer(const Netcall& nc) {
    return dos::File::open(nc.config.homePath + roomInTransferName, "w", dos::CtrlZ::isData);
}

bool closeRoomInTransfer(dos::File& room) {
    room.putc(citadelTerminator);
    return room.close();
}

void logRoomNotKept(Netcall& nc, std::string_view name) {
    logTimed(nc, "Could not write %s to the incoming spool file.", std::string(name).c_str());
}

bool keepDeliveredRoom(Netcall& nc, const char* name) {
    const std::string roomPath = nc.config.homePath + name;
    dos::File room = dos::File::open(roomPath, "rb");
    dos::File spool = dos::File::open(spoolInPath(nc), "ab");
    if (!room.isOpen() || !spool.isOpen()) return false;
    for (int b = room.getc(); b != EOF; b = room.getc()) spool.putc(b);
    room.close();
    // The close is checked before the mark is written, and the room's file is removed last: a
    // failure at either step leaves that file in place.
    if (!spool.close()) return false;
    if (!writeSpoolMark(nc, SpoolMark{nc.currentNode, 0})) return false;
    dos::removeFile(roomPath);
    return true;
}

void translateKeptRooms(Netcall& nc) {
    SpoolMark mark;
    if (readSpoolMark(nc, mark) && mark.node == nc.currentNode) translateSpoolIn(nc, &mark);
}
