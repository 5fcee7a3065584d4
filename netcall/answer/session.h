// Answer mode: what the caller expects of the board it has called, for one net session.
#pragma once

struct Netcall;

enum class AnswerOutcome {
    refused,    // the board was busy or the caller unknown: refused, nothing written
    lost,       // the call ended before the caller was known: nothing written
    cut,        // the caller was known and the call ended early
    completed,  // the caller ended the exchange with its end block
};

// Answers one call on the open line (carrier present): answers the stabilisation, takes the
// I.D. and knows the caller by its node name (letter case ignored) or refuses it, agrees the
// transfer protocol, receives the caller's rooms into TMP\SPOOL.IN (only the Mail room and
// the net rooms shared with it), takes the role reversal and sends the caller's net rooms.
//
// boardHeld: this call holds the board lock and NETLIST and roomlist have been read; without
// it every caller is refused. A known caller becomes currentNode: its net rooms are loaded
// and spooled afresh, the session log is started, and each room passed is noted in
// nc.sentInCall for countSentRooms once the call has completed. On every way out SPOOL.IN
// holds exactly the rooms the caller counts as delivered.
// The line is left open.
AnswerOutcome answerCall(Netcall& nc, bool boardHeld);
