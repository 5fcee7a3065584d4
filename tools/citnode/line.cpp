// Byte I/O on a socket or inherited descriptor with poll(); never raises SIGPIPE.
#include "tools/citnode/line.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace citnode {

// Bytes move between one descriptor and the session through a Line, which holds the receive
// buffer, the pushed-back byte, the closed flag and the trace position. Reads take from those
// buffers before they poll the descriptor, and sends loop until the whole range has gone. A
// failure on either side sets closed for good, so later sends return 0 and reads report kClosed
// once the buffered bytes are used up.
static void traceBytes(Line& line, int direction, const std::uint8_t* bytes, std::size_t count) {
    if (!line.trace) return;
    for (std::size_t i = 0; i < count; ++i) {
        // A row holds one direction and at most 16 bytes: 20 bytes received on a fresh row give a
        // row of 16 and a row of 4.
        if (line.traceDirection != direction || line.traceColumn == 16) {
            if (line.traceDirection != 0) std::fputc('\n', line.trace);
            std::fprintf(line.trace, "%c", direction);
            line.traceDirection = direction;
            line.traceColumn = 0;
        }
        std::fprintf(line.trace, " %02X", bytes[i]);
        ++line.traceColumn;
    }
    std::fflush(line.trace);
}

void flushTrace(Line& line) {
    if (line.trace && line.traceDirection != 0) {
        std::fputc('\n', line.trace);
        std::fflush(line.trace);
    }
    line.traceDirection = 0;
}

int readByte(Line& line, int timeout_ms) {
    if (line.pushed >= 0) {
        int b = line.pushed;
        line.pushed = -1;
        return b;
    }
    if (line.next < line.held.size()) return line.held[line.next++];
    if (line.closed) return kClosed;
    pollfd p{line.fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        line.closed = true;
        return kClosed;
    }
    if (ready == 0) return kTimedOut;
    std::uint8_t buffer[512];
    ssize_t n;
    do {
        n = ::read(line.fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    // poll also wakes for a hang-up; read then gives 0, which ends the line just as an error does.
    if (n <= 0) {
        line.closed = true;
        return kClosed;
    }
    traceBytes(line, '<', buffer, static_cast<std::size_t>(n));
    line.held.assign(buffer, buffer + n);
    line.next = 1;
    return line.held[0];
}

void unreadByte(Line& line, std::uint8_t byte) {
    line.pushed = byte;
}

int sendBytes(Line& line, const std::uint8_t* bytes, std::size_t count) {
    if (line.closed) return 0;
    traceBytes(line, '>', bytes, count);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::send(line.fd, bytes + done, count - done, MSG_NOSIGNAL);
        // An inherited pipe or terminal refuses send with ENOTSOCK. write has no MSG_NOSIGNAL, so
        // this path relies on main ignoring SIGPIPE.
        if (n < 0 && errno == ENOTSOCK) n = ::write(line.fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            line.closed = true;
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    return 1;
}

int sendBytes(Line& line, const std::vector<std::uint8_t>& bytes) {
    return sendBytes(line, bytes.data(), bytes.size());
}

int sendByte(Line& line, std::uint8_t byte) {
    return sendBytes(line, &byte, 1);
}

}  // namespace citnode
