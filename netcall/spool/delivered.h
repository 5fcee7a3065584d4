// Rooms a call has delivered: kept in TMP\SPOOL.IN, marked as the node's, once their transfer
// ended, so that whatever ends the call next they are translated by this run or the next.
#pragma once

#include <string_view>

#include "common/dos/file.h"

struct Netcall;

// The file a room in transfer is received into, apart from the rooms delivered.
inline constexpr const char* roomInTransferName = "TMP\\SPOOL.NEW";

// roomInTransferName opened afresh for the room about to be received; not open when the disk
// cannot take it.
dos::File openRoomInTransfer(const Netcall& nc);
// Ends the room received into `room` with the terminator the translation passes over between
// rooms, and closes it. False when the disk did not take it.
bool closeRoomInTransfer(dos::File& room);
// Logs that the room `name` could not be written to the incoming spool file (a full disk).
void logRoomNotKept(Netcall& nc, std::string_view name);

// Appends the delivered room held in the board's file `name` (such as roomInTransferName) to
// SPOOL.IN, marks SPOOL.IN as the current node's, removes the room's file. False when
// SPOOL.IN could not take it (a full disk).
bool keepDeliveredRoom(Netcall& nc, const char* name);

// Translates what a call that did not complete kept: SPOOL.IN, when marked as the current
// node's. Nothing when there is none.
void translateKeptRooms(Netcall& nc);
