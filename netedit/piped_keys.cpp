// Console keys from a pipe or a file.
#include "netedit/piped_keys.h"

#include <unistd.h>

#include <cerrno>

#include "common/dos/breaks.h"

void PipedKeys::fill(int timeoutMs) {
    if (ended_) return;
    if (!dos::waitReadable(fd_, timeoutMs)) return;
    unsigned char buffer[256];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
        // Zero bytes mean the end of the input, and so does a read error other than EINTR, after
        // which a later call reads again.
        if (n == 0 || errno != EINTR) ended_ = true;
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (auto key = lineEnds_.key(buffer[i])) keys_.push_back(*key);
    }
}

bool PipedKeys::keyHit() {
    dos::breakCheckpoint();
    if (keys_.empty()) fill(0);
    return !keys_.empty();
}

int PipedKeys::getKey() {
    // Waits in slices of 50 ms so that breakCheckpoint runs between them. Keys still queued when
    // the input ends are handed out before the 0.
    while (keys_.empty() && !ended_) {
        dos::breakCheckpoint();
        fill(50);
    }
    if (keys_.empty()) return 0;
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}
