// sendRoom: room request, transfer, and for the Mail room the mail check and confirmation.
#include "netcall/itl/sending.h"

#include <cctype>
#include <string>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/msgbase/msgbase.h"
#include "netcall/itl/requests.h"
#include "netcall/itl/transfer.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"

namespace {

// sendRoom offers one net room and, if the remote accepts, sends its spool file; the Mail room is
// followed by a mail check and a confirmation. After each request or confirmation step
// receiveReply decides the path: an unusable block goes to badResponse and gives 0, an unwanted
// code goes to refusal and gives 1, the expected code goes on. The pauses with a drain between
// steps discard late bytes that could be taken for part of the next answer.
void pauseAndDrain(Netcall& nc) {
    dos::pauseSeconds(1);
    drainInput(nc);
}

void sendAckAck(Netcall& nc) {
    sendByte(itl::ACK, nc.options.debugMode);
    sendByte(itl::ACK, nc.options.debugMode);
}

// The 0 is passed on by sendRoom and makes offerNetRooms stop before the remaining rooms.
int badResponse(Netcall& nc, const std::string& text) {
    dos::conWrite(text);
    dos::conWrite("\a\n");
    logLine(nc, text);
    return 0;
}

// A refusal is logged with the remote's reason and ends this room without failing the session.
int refusal(Netcall& nc, const ItlBlock& reply) {
    // A standard code-0 block has only spaces after its code, so this returns 127 spaces and the
    // trimming leaves an empty reason.
    std::string reason = replyText(reply);
    while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) reason.pop_back();
    std::string line = nc.node().name + " says " + reason + " (ITL Code: " +
                       std::to_string(signedByte(reply[0])) + ").";
    logLine(nc, line);
    return 1;
}

}  // namespace

void sendRoomRequest(Netcall& nc, const NetRoomRecord& room) {
    if (room.roomNumber == mailRoom) {
        sendFacilityRequest(nc, requestGood);  // code 1 asks for the Mail room
    } else {
        // A room named "Ab" is sent as 5, 'A', 'b', 0, 0 and spaces, from which offeredRoomName
        // reads "Ab".
        sendText(nc, static_cast<char>(itl::codeRoom) + room.roomName + static_cast<char>(itl::textNul));
    }
}

int sendRoom(Netcall& nc, dos::File& file, int index) {
    const NetRoomRecord& room = nc.netRooms.entries[index];
    const bool mail = room.roomNumber == mailRoom;
    dos::conWrite("\nSending ");
    dos::conWrite(room.roomName);
    dos::conWrite("\n");

    sendRoomRequest(nc, room);
    pauseAndDrain(nc);

    ItlBlock reply;
    if (!receiveReply(nc, reply))
        return badResponse(nc, "ERROR: Bad response on XFer request for " + room.roomName + ".");
    if (reply[0] != itl::codeGood) return refusal(nc, reply);

    pauseAndDrain(nc);
    // A remote running receiveRoom waits for an ACK after its GOOD block and does not take the
    // room without it.
    sendAckAck(nc);
    drainInput(nc);
    if (!sendFile(nc, file)) return 0;

    if (mail) {
        sendFacilityRequest(nc, requestCheckMail);
        pauseAndDrain(nc);
        if (!receiveReply(nc, reply)) return badResponse(nc, "ERROR: Bad response on Check Mail request.");
        // The file has already gone out, so a refusal from here on still lets offerNetRooms note
        // the room as passed.
        if (reply[0] != itl::codeGood) return refusal(nc, reply);

        dos::conWrite("Check Mail okay!\n");
        pauseAndDrain(nc);
        sendAckAck(nc);
        if (!receiveReply(nc, reply))
            return badResponse(nc, "ERROR: Bad response on Mail Confirmation request.");
        // Here code 0 is the good outcome: answerMailCheck confirms the arrival with a terminate
        // block.
        if (reply[0] != itl::codeTerminate) return refusal(nc, reply);

        dos::conWrite(nc.node().name);
        dos::conWrite(" has received our mail.\n");
        pauseAndDrain(nc);
        sendAckAck(nc);
    }

    dos::conWrite("\nFINISHED SENDING ");
    dos::conWrite(room.roomName);
    dos::conWrite(".\n");
    return 1;
}
