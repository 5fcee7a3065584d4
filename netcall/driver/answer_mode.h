// netcall -a: the board waits for callers and answers them, one call at a time.
#pragma once

#include "netcall/netcall.h"

// Opens the run's port and answers callers until a break. The board is locked only while a
// call is handled: NETLIST and roomlist are read afresh for each call, and after it what came
// in is translated, a completed call's date recorded and its session log posted into room 2.
// A port no caller can reach ends the program with exit_status::unusableLine, one that cannot
// be opened with exit_status::lineNotOpened. A break while waiting ends the program at once
// with 0; one during a call cuts the call, which is then ended in order, and returns 0.
// With --call-at times, at each of them the board stops answering and runs the call passes
// of a run without -a (runCallPasses, its lock and session log); an abort of those ends only
// them, a break ends them as a calling run's and then the program, with 0.
int answerCalls(Netcall& nc);
