// The sending side: offering one net room's outgoing spool file to the remote.
#pragma once

#include "common/dos/file.h"

struct Netcall;

// Offers net room `index` of the current node and, when accepted, sends `file` (for the Mail
// room then the mail check and its confirmation). 1 when sent or refused by the remote (the
// session goes on); 0 when no usable reply came or the transfer failed. The caller closes the file.
int sendRoom(Netcall& nc, dos::File& file, int index);
