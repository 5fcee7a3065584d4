// Terminal mode: the console as a terminal on the modem line, with keys for each protocol step.
#pragma once

#include "netcall/netcall.h"

// One pass of terminal mode: shows at most one byte from the modem, then handles a key when
// one is waiting. Returns the plain key code read (0 for an extended key), or -1 for none.
int terminalPass(Netcall& nc);
// Reads one key from the console and acts on it; returns its plain code as above.
int handleKey(Netcall& nc);
