// One call attempt on the current node: speed, port, exchange, translation, date, log.
#include "netcall/driver/call_cycle.h"

#include "common/config/netlist.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "netcall/itl/callsetup.h"
#include "netcall/modem.h"
#include "netcall/spool/incoming.h"

void callNode(Netcall& nc) {
    NodeRecord& node = nc.node();
    const int16_t maxBaud = nc.config.maxBaud;
    nc.options.baudRate = (node.baud < 300 || node.baud > maxBaud) ? maxBaud : node.baud;
    openPort(nc);
    if (nc.options.debugMode) dos::conPrintf("Port %d, %d baud.\n", nc.options.portNumber, nc.options.baudRate);

    // What a failed call left in the incoming file (a part of another node's rooms) must not
    // be translated after this call as if this node had sent it. Only the incoming file of a
    // completed call carries a progress mark, which lets a run killed while translating it
    // leave the rest to the next run.
    dos::removeFile(nc.config.homePath + "TMP\\SPOOL.IN");
    dos::removeFile(nc.config.homePath + "TMP\\SPOOL.POS");
    if (!dialNode(nc)) return;

    if (nc.options.debugMode) dos::conWrite("Spooling in new messages from Citadel.\n");
    const SpoolMark mark{nc.currentNode, 0};
    writeSpoolMark(nc, mark);
    translateSpoolIn(nc, &mark);
    const dos::LocalTime today = dos::localTime();
    node.lastCallYear = static_cast<int16_t>(today.year);
    node.lastCallMonth = static_cast<int16_t>(today.month);
    node.lastCallDay = static_cast<int16_t>(today.day);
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
