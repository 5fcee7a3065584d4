// Byte I/O on the connection to the caller: reads with a time limit, a pushed-back byte,
// and an optional hex trace of both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace citnode {

constexpr int kTimedOut = -1;  // readByte: nothing arrived in time
constexpr int kClosed = -2;    // readByte: the caller hung up (or the line failed)

struct Line {
    int fd = -1;
    std::FILE* trace = nullptr;      // hex trace, or none
    std::vector<std::uint8_t> held;  // received, not yet taken
    std::size_t next = 0;
    int pushed = -1;
    bool closed = false;
    int traceDirection = 0;  // '<' or '>' of the trace line in progress, 0 at a line start
    int traceColumn = 0;
};

// The next byte (0..255), kTimedOut after timeout_ms of silence, or kClosed.
int readByte(Line& line, int timeout_ms);

// Puts one byte back to be read again first.
void unreadByte(Line& line, std::uint8_t byte);

// Sends all bytes; 0 when the line has gone.
int sendBytes(Line& line, const std::uint8_t* bytes, std::size_t count);
int sendBytes(Line& line, const std::vector<std::uint8_t>& bytes);
int sendByte(Line& line, std::uint8_t byte);

// Ends the trace line in progress (at the session end).
void flushTrace(Line& line);

}  // namespace citnode
