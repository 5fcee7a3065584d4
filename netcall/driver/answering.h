// netcall -a: the board waits for callers and answers them, one call at a time.
#pragma once

#include "netcall/netcall.h"

// Opens the run's port and answers callers until a break. The board is locked only while a
// call is handled: NETLIST and roomlist are read afresh for each call, and after it what came
// in is translated, a completed call's date recorded and its session log posted into room 2.
// Returns the exit status: 0 after a break between calls, 1 after one during a call.
int answerCalls(Netcall& nc);
