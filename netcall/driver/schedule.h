// netcall's run: command line, start-up, the call schedule and the end of run.
#pragma once

#include "netcall/netcall.h"

// Reads the command line `netcall [port [speed [-d|-t|-a [-d]]]]` into the options, and
// --call-at TIMES (or --call-at=TIMES) wherever it stands; a refused --call-at ends the program
// with refusedCallTimesStatus.
RunOptions parseCommandLine(int argc, const char* const* argv);
// The whole run, from the banner to the completion line; returns the exit status of an
// ordinary end (fatal file errors, and abortNetSession in a calling run, end the program
// themselves).
int runNetcall(Netcall& nc);
// The calling run after start-up: takes the board's lock (its setting's wait), reads NETLIST
// and roomlist afresh, spools every node, calls them in rotation and ends the run. The status
// of an ordinary end: 0, or exit_status::boardBusy when the board stayed busy. Cut short, the
// passes end as far as nc.sessionEnding reaches (abortNetSession).
int runCallPasses(Netcall& nc);
// The end of run after the passes: hangs up in terminal mode, logs the nodes never connected
// and those connected but never completed, posts the log when a line was added to this run's
// log, deletes the spool files and says the run is complete.
void endOfRun(Netcall& nc);
// 1 when the node is done for this run: tried too often, or called and completed today.
int calledToday(Netcall& nc, int node);
// One rotation after a call attempt: counts it and moves currentNode to the next node not
// done (loading its net rooms); false when every node is done.
bool rotateToNextNode(Netcall& nc);
