// Waiting for a descriptor's bytes.
#include "common/dos/piped_text.h"

#include <poll.h>

#include <cerrno>

namespace dos {

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace dos
