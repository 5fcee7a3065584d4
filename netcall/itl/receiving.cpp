// getSharedRooms: role reversal and the request table of the remote's requests.
#include "netcall/itl/receiving.h"

#include <string>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/serial/serial.h"
#include "netcall/itl/requests.h"
#include "netcall/itl/transfer.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"
#include "netcall/spool/delivered.h"

namespace {

// getSharedRooms asks for role reversal and, once that is accepted, loops: it acknowledges,
// answers a pending mail check, fetches one request block and dispatches its code byte to a
// handler. The handler's Next keeps the loop going, leads through endSequence to result 1, or ends
// the session at once with 0. The Session handed around carries the call and the mail-check flag,
// which checkMail sets and answerMailCheck clears on the next pass.
struct Session {
    Netcall& nc;
    bool mailCheckPending = false;
};

// What a request handler tells the pass loop.
enum class Next { pass, end, fail };

// ACK, ACK and, where the step asks for them in WXMODEM mode, SYN, SYN.
void sendAckAck(Session& s, bool synsInWxmodem = true) {
    const bool debug = s.nc.options.debugMode;
    sendByte(itl::ACK, debug);
    sendByte(itl::ACK, debug);
    if (synsInWxmodem && s.nc.transferMode == wxmodem) {
        sendByte(itl::SYN, debug);
        sendByte(itl::SYN, debug);
    }
}

Next finished(Session&, const ItlBlock&) {
    dos::conWrite("\nFinished role reversal.");
    return Next::end;
}

// Passes on only when the remote ACKs our GOOD block. Without that ACK no file is opened and the
// session winds up through endSequence, which still counts as a normal end.
Next receiveRoom(Session& s, const ItlBlock& request) {
    Netcall& nc = s.nc;
    const std::string name = offeredRoomName(request);
    dos::conWrite("\nReceiving ");
    dos::conWrite(name);
    dos::conWrite("\n");
    sendAckAck(s);
    sendFacilityRequest(nc, requestGood);
    bool accepted = waitForByte(nc, itl::ACK, 1000);
    if (accepted) {
        // Each room waits in a file of its own until its EOT: a room cut off is never kept in part.
        dos::File room = openRoomInTransfer(nc);
        if (!room.isOpen()) return Next::end;  // nothing received could be kept
        if (!receiveFile(nc, name, room)) return Next::fail;  // it has closed the file
        // receiveFile has flushed the file but left the EOT unanswered; this ACK is the answer
        // that sendFile waits for at the other end.
        sendByte(itl::ACK, nc.options.debugMode);
        // The order matters: a room whose file did not close properly is never handed to
        // keepDeliveredRoom.
        if (!closeRoomInTransfer(room) || !keepDeliveredRoom(nc, roomInTransferName)) {
            logRoomNotKept(nc, name);
            return Next::fail;
        }
    } else {
        dos::conWrite("\n\nDone with ");
        dos::conWrite(name);
        dos::conWrite(".\n");
        sendByte(itl::ACK, nc.options.debugMode);
    }
    dos::conWrite("\nFinished receiving ");
    dos::conWrite(name);
    dos::conWrite(".\n");
    return accepted ? Next::pass : Next::end;
}

// Only notes the request. The answer goes out on the next pass, before another request is asked
// for, because the remote's sendRoom waits for it before going on.
Next checkMail(Session& s, const ItlBlock&) {
    dos::conWrite("\nCHECK MAIL Request received.\n");
    s.mailCheckPending = true;
    return Next::pass;
}

// The refusal itself is the code-0 block of requestTerminate, which leaves transferMode as it was.
// An ACK for it keeps the session going; silence ends it normally.
Next refuse(Session& s, const char* what) {
    dos::conWrite("\n");
    dos::conWrite(s.nc.node().name);
    dos::conWrite(" requests ");
    dos::conWrite(what);
    sendAckAck(s);
    sendFacilityRequest(s.nc, requestTerminate);
    bool acked = waitForByte(s.nc, itl::ACK, 1000);
    dos::conWrite("Request denied!\n");
    return acked ? Next::pass : Next::end;
}

Next compaction(Session& s, const ItlBlock&) { return refuse(s, "Message Compaction..."); }
Next protocolChange(Session& s, const ItlBlock&) { return refuse(s, "Change in ITL Protocol..."); }

// The answering text starts with code 0, so the remote reads it as a refusal. The code is logged
// as a signed number: 200 appears as -56.
Next unknown(Session& s, const ItlBlock& request) {
    Netcall& nc = s.nc;
    int code = signedByte(request[0]);
    logTimed(nc, "Unknown ITL request from %s: %d", nc.node().name.c_str(), code);
    logLine(nc, "        Received during Role Reversal.");
    logLine(nc, "        Net session terminated.");
    sendText(nc, unknownRequestText(request[0]));
    return Next::end;
}

using Handler = Next (*)(Session&, const ItlBlock&);

// Codes 1, 5 and 9 share receiveRoom, which gets the room's name from offeredRoomName. A code
// without a row here, such as codeRoleReversal, goes to unknown and ends the session.
constexpr RequestHandler<Handler> requestHandlers[] = {
    {itl::codeTerminate, finished},  {itl::codeGood, receiveRoom},
    {itl::codeRoom, receiveRoom},    {itl::codeMailAlt, receiveRoom},
    {itl::codeCheckMail, checkMail}, {itl::codeCompaction, compaction},
    {itl::codeProtocol, protocolChange},
};

Next dispatch(Session& s, const ItlBlock& request) {
    return handlerFor<Handler>(requestHandlers, request[0], unknown)(s, request);
}

// Answers a pending CHECK MAIL: GOOD, then a code-0 block that says the mail has arrived.
bool answerMailCheck(Session& s) {
    Netcall& nc = s.nc;
    sendFacilityRequest(nc, requestGood);
    if (!waitForByte(nc, itl::letterC, 1000)) return false;
    sendFacilityRequest(nc, requestTerminate);
    if (!waitForByte(nc, itl::ACK, 1000)) return false;
    // Reached only when both waits succeeded. A failed wait ends getSharedRooms with 0, so a
    // half-answered check is not taken up again on a later pass.
    s.mailCheckPending = false;
    return true;
}

// Asks for the remote's next request block and receives it.
int nextRequest(Session& s, ItlBlock& request) {
    Netcall& nc = s.nc;
    askForBlock(nc);
    dos::pauseMs(500);
    // The first byte may already be the SOH; otherwise bytes such as a WXMODEM SYN are skipped up
    // to it. It must be consumed here, since receiveBlockAfterSoh starts at the number byte.
    if (timedRead(nc, nc.options.debugMode) != itl::SOH) waitForByte(nc, itl::SOH, 500);
    return receiveBlockAfterSoh(nc, request, Dump::inDebugMode);
}

int endSequence(Session& s) {
    Netcall& nc = s.nc;
    dos::conWrite("\nFINISHED RECEIVING ROOMS.\n");
    drainInput(nc);
    sendAckAck(s);
    drainInput(nc);
    sendFacilityRequest(nc, requestTerminate);
    return 1;
}

}  // namespace

int getSharedRooms(Netcall& nc) {
    Session s{nc, false};

    dos::conWrite("\nGETTING SHARED ROOMS\n");
    drainInput(nc);
    sendFacilityRequest(nc, requestRoleReversal);
    // A missing ACK and a readable reply other than GOOD both count as a refused role reversal and
    // end normally; an unreadable reply block gives 0.
    if (!waitForByte(nc, itl::ACK, 1000)) return endSequence(s);
    drainInput(nc);
    ItlBlock block;
    if (!receiveReply(nc, block, Dump::inDebugMode)) return 0;
    if (block[0] != itl::codeGood) return endSequence(s);

    dos::conWrite("ITL Request OKAY!\n");

    for (;;) {
        sendAckAck(s, false);
        dos::pauseSeconds(2);
        drainInput(nc);
        // Tested before this pass sends or awaits a block. A lost carrier skips endSequence, as
        // there is no longer a line to send it on.
        if (!carrierPresentOn(nc.options.portNumber)) return 1;
        if (s.mailCheckPending && !answerMailCheck(s)) return 0;
        if (!nextRequest(s, block)) return 0;
        switch (dispatch(s, block)) {
        case Next::pass: break;
        case Next::end: return endSequence(s);
        case Next::fail: return 0;
        }
    }
}
