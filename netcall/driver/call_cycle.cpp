// One call attempt on the current node: speed, port, exchange, translation, date, log.
#include "netcall/driver/call_cycle.h"

#include "common/config/netlist.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "netcall/itl/callsetup.h"
#include "netcall/itl/net_rooms.h"
#include "netcall/port_io.h"
#include "netcall/spool/delivered.h"
#include "netcall/spool/incoming.h"

namespace {

const char* const translationWaitingText =
    "The messages of an earlier call wait to be stored (TMP\\SPOOL.IN; is the disk full?): no call is made.\n";

}  // namespace

void callNode(Netcall& nc) {
    NodeRecord& node = nc.node();
    const int16_t maxBaud = nc.config.maxBaud;
    nc.options.baudRate = (node.baud < 300 || node.baud > maxBaud) ? maxBaud : node.baud;
    openPort(nc);
    if (nc.options.debugMode) dos::conPrintf("Port %d, %d baud.\n", nc.options.portNumber, nc.options.baudRate);

    // Whatever an earlier call kept was translated when it ended, unless the disk could not
    // take it: then it waits with its mark, and no call may put a new SPOOL.IN in its place.
    if (translationWaits(nc)) {
        dos::conWrite(translationWaitingText);
        return;
    }
    // What is left here is not this node's and must not be translated as if it had sent it.
    dos::removeFile(spoolInPath(nc));
    dos::removeFile(spoolMarkPath(nc));
    nc.sentInCall = SentInCall{};
    if (!dialNode(nc)) {
        // The rooms the node delivered before the call failed: it may count them as sent.
        translateKeptRooms(nc);
        return;
    }

    if (nc.options.debugMode) dos::conWrite("Spooling in new messages from Citadel.\n");
    completeCall(nc);
}

void translateReceived(Netcall& nc) {
    const SpoolMark mark{nc.currentNode, 0};
    writeSpoolMark(nc, mark);
    translateSpoolIn(nc, &mark);
}

void completeCall(Netcall& nc) {
    NodeRecord& node = nc.node();
    countSentRooms(nc);
    translateReceived(nc);
    const dos::LocalTime today = dos::localTime();
    node.lastCallYear = static_cast<int16_t>(today.year);
    node.lastCallMonth = static_cast<int16_t>(today.month);
    node.lastCallDay = static_cast<int16_t>(today.day);
    // A refused rewrite leaves every node's date as it was: the session log, posted in the
    // system room, tells the sysop why, beside the console.
    if (!networkListFits(nc.netList)) logTimed(nc, netlistTooLongText, netlistLineLimit);
    writeNetworkList(nc.config, nc.netList);
    if (node.messagesSent != 0 || nc.messagesReceived != 0) {
        logTimed(nc, "Call to %s successfully completed:", node.name.c_str());
        char counts[80];
        std::snprintf(counts, sizeof counts, "        %d messages sent, %d received.", node.messagesSent,
                      nc.messagesReceived);
        logLine(nc, counts);
    }
    nc.run.attempts[nc.currentNode] = 0;
    nc.run.completed[nc.currentNode] = 1;
}
