// The net rooms of a call: offered in table order, each one passed noted, counted once the call completes.
#pragma once

#include <functional>

#include "common/dos/file.h"

struct Netcall;

// How a side offers one net room: the room's open spool file and its index in nc.netRooms.
// False when the offer failed and the call cannot go on.
using NetRoomOffer = std::function<bool(dos::File& spool, int index)>;

// Offers each net room of the current node in table order: a room with a spool file through
// `offer`, one without it passed with "No messages to net for". Each room passed (sent,
// refused, or without a file) is noted with the last-sent number it gets when the call
// completes. False as soon as an offer fails. With announceInDebugMode, debug mode shows
// "Spooling out messages for" each room first.
bool offerNetRooms(Netcall& nc, const NetRoomOffer& offer, bool announceInDebugMode);

// The call has completed: every room it passed gets its noted last-sent number and the
// net-room file is rewritten. A call that fails counts nothing, so that a receiver which keeps
// nothing of a failed call is sent the rooms again.
void countSentRooms(Netcall& nc);
