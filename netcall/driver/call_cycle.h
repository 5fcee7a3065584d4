// One call attempt on the current node.
#pragma once

#include "netcall/netcall.h"

// Chooses the speed, opens the port afresh and, unless an earlier call's messages wait to be
// stored (then no call is made), removes what an earlier call left, runs the whole exchange
// and, when it completed, translates what came in, records the date in NETLIST and logs the
// result; when it failed, translates the rooms the node delivered before. The outcome is left
// in the node's run state; the port is left open for the pass to hang up.
void callNode(Netcall& nc);

// Translates TMP\SPOOL.IN, sent by the current node, into the rooms, with its progress mark.
void translateReceived(Netcall& nc);
// After an exchange with the current node that completed: translateReceived, today's date in
// NETLIST, the result lines when messages moved, and the node marked completed.
void completeCall(Netcall& nc);
