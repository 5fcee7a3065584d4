// The sending side: offering one net room's outgoing spool file to the remote.
#pragma once

#include "common/dos/file.h"

struct Netcall;
struct NetRoomRecord;

// The request that offers a net room: the GOOD block (code 1) for the Mail room, else code 5
// and the room's name.
void sendRoomRequest(Netcall& nc, const NetRoomRecord& room);

// Offers net room `index` of the current node and, when accepted, sends `file` (for the Mail
// room then the mail check and its confirmation). 1 when sent or refused by the remote (the
// session goes on); 0 when no usable reply came or the transfer failed. The caller closes the file.
int sendRoom(Netcall& nc, dos::File& file, int index);
