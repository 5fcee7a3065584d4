// Byte-level operations on the open port, with the debug-mode echo: both sides of a call use them.
#pragma once

#include <cstdint>

struct Netcall;

// Sends the low 8 bits of value, showing it on the console when echo is set. Returns value.
int sendByte(int value, int echo);
// The next byte held (0..255) without waiting; 0 also when nothing is held.
int receiveByte(int echo);
// Reads and discards everything held, echoed in debug mode. Returns 1.
int drainInput(Netcall& nc);
// Polls for the expected byte (8 bits), pausing pauseMs after each miss, at most 10 misses.
// 1 found, 0 not found. Every poll consumes one byte when one is held.
int waitForByte(Netcall& nc, int expected, int pauseMs);
// The next byte, waiting up to 10 seconds. After 10 silent seconds the session is cut short
// through abortNetSession(nc, 0), so this does not return: the program ends or SessionCut is
// thrown, as the session's scope says. Never echoed.
int timedRead(Netcall& nc, int echo);
// timedRead with a limit of its own.
int timedReadFor(Netcall& nc, int seconds);
// Waits up to ms for a byte. On a watched line (SessionEnding::carrierWatched) a lost carrier
// cuts the session here (abortNetSession), before or during the wait.
void waitForLine(Netcall& nc, int64_t ms);
// Opens the serial port at the run's port and speed.
void openPort(Netcall& nc);
// Drains the ring (echoed in debug mode), then hangs the port up: DTR dropped, 2 seconds' pause.
void hangUp(Netcall& nc);
