// The self-pipe of the lines' I/O threads.
#include "common/line/wake.h"

#include <fcntl.h>
#include <unistd.h>

namespace line {

void openWakePipe(int fds[2]) {
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
}

void closeWakePipe(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
}

void wakeUp(const int fds[2]) {
    char c = 1;
    // A full pipe already wakes the reader.
    [[maybe_unused]] ssize_t n = ::write(fds[1], &c, 1);
}

void drainWakePipe(const int fds[2]) {
    char buffer[64];
    while (::read(fds[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace line
