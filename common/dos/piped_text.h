// Reading keys from a descriptor that may be a pipe or a file rather than a keyboard.
#pragma once

#include <optional>

namespace dos {

// Waits up to timeoutMs (0: not at all) for the descriptor to hold bytes or its end; a
// signal does not cut the wait short. False when the time ran out or the wait failed.
bool waitReadable(int fd, int timeoutMs);

// Text from a pipe or a file has LF line ends where the keyboard's Enter key gives CR:
// an LF becomes CR, and the LF of a CR LF pair is dropped.
class EnterFromLineEnds {
public:
    // The key for the byte, or nothing for an LF that follows a CR.
    std::optional<int> key(int byte) {
        const bool afterCr = lastWasCr_;
        lastWasCr_ = byte == '\r';
        if (byte != '\n') return byte;
        return afterCr ? std::nullopt : std::optional<int>('\r');
    }
    // A byte that was not text (a key from a terminal) ends any CR LF pair.
    void forget() { lastWasCr_ = false; }

private:
    bool lastWasCr_ = false;
};

}  // namespace dos
