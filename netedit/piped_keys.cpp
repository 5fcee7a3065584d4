// Console keys from a pipe or a file.
#include "netedit/piped_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "common/dos/breaks.h"

void PipedKeys::fill(int timeoutMs) {
    if (ended_) return;
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return;
    unsigned char buffer[256];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
        if (n == 0 || errno != EINTR) ended_ = true;
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        int key = buffer[i];
        // Text has LF line ends; the Enter key is CR.
        if (key == '\n') {
            if (lastWasCr_) {
                lastWasCr_ = false;
                continue;
            }
            key = '\r';
        }
        lastWasCr_ = buffer[i] == '\r';
        keys_.push_back(key);
    }
}

bool PipedKeys::keyHit() {
    dos::breakCheckpoint();
    if (keys_.empty()) fill(0);
    return !keys_.empty();
}

int PipedKeys::getKey() {
    while (keys_.empty() && !ended_) {
        dos::breakCheckpoint();
        fill(50);
    }
    if (keys_.empty()) return 0;
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}
