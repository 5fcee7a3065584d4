// Console keys from a descriptor that is no terminal (a pipe, a file): bytes as keys, and no
// key at all once the input has ended, so that an ended input is an idle operator rather than
// an endless stream of end-of-input keys.
#pragma once

#include <deque>

#include "common/dos/console.h"
#include "common/dos/piped_text.h"

class PipedKeys : public dos::ConsoleInput {
public:
    explicit PipedKeys(int fd) : fd_(fd) {}
    bool keyHit() override;
    // The next key; 0 when the input has ended (callers test keyHit first).
    int getKey() override;

private:
    // Takes what the descriptor holds, waiting up to timeoutMs for it.
    void fill(int timeoutMs);
    int fd_;
    bool ended_ = false;
    dos::EnterFromLineEnds lineEnds_;
    std::deque<int> keys_;
};
