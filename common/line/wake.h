// A self-pipe that wakes a line's I/O thread out of poll().
#pragma once

namespace line {

// Opens a non-blocking, close-on-exec pipe.
void openWakePipe(int fds[2]);
void closeWakePipe(int fds[2]);
// Makes the read end readable.
void wakeUp(const int fds[2]);
// Empties the read end.
void drainWakePipe(const int fds[2]);

}  // namespace line
