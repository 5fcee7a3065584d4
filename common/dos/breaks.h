// Ctrl-Break: SIGINT, SIGTERM and SIGHUP set a flag; the handler runs at checkpoints.
#pragma once

#include <functional>

namespace dos {

// Installs the break handler and the signal handlers. The handler runs on the foreground
// thread at the next checkpoint, never inside the signal handler.
void installBreakHandler(std::function<void()> handler);
// Runs the break handler when a break is pending. Pauses, console and line waits call it.
void breakCheckpoint();
// Marks a break as pending, as a signal would (for tests).
void raiseBreak();
bool breakPending();
// Forgets the handler and any pending break (for tests).
void resetBreak();

}  // namespace dos
