// One call attempt on the current node.
#pragma once

#include "netcall/netcall.h"

// Chooses the speed, opens the port afresh, removes an incoming file left by an earlier call,
// runs the whole exchange and, when it completed, translates what came in, records the date
// in NETLIST and logs the result. The outcome is left in the node's run state; the port is
// left open for the pass to hang up.
void callNode(Netcall& nc);

// Translates TMP\SPOOL.IN, sent by the current node, into the rooms, with its progress mark.
void translateReceived(Netcall& nc);
// After an exchange with the current node that completed: translateReceived, today's date in
// NETLIST, the result lines when messages moved, and the node marked completed.
void completeCall(Netcall& nc);
