// Rooms a call has delivered: kept in TMP\SPOOL.IN, marked as the node's, once their transfer
// ended, so that whatever ends the call next they are translated by this run or the next.
#pragma once

struct Netcall;

// The file a room in transfer is received into, apart from the rooms delivered.
inline constexpr const char* roomInTransferName = "TMP\\SPOOL.NEW";

// Appends the delivered room held in the board's file `name` (such as roomInTransferName) to
// SPOOL.IN, marks SPOOL.IN as the current node's, removes the room's file. False when
// SPOOL.IN could not take it (a full disk).
bool keepDeliveredRoom(Netcall& nc, const char* name);

// Translates what a call that did not complete kept: SPOOL.IN, when marked as the current
// node's. Nothing when there is none.
void translateKeptRooms(Netcall& nc);
