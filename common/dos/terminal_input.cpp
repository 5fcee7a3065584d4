// Keys from the terminal: raw bytes decoded into DOS form; Ctrl-C becomes a break.
#include <unistd.h>

#include "common/dos/breaks.h"
#include "common/dos/console.h"
#include "common/dos/keys.h"
#include "common/dos/piped_text.h"

namespace dos {
namespace {
constexpr int ctrlC = 3;
constexpr int ctrlZ = 0x1A;
// How long the rest of an escape sequence may take to arrive after its Esc.
constexpr int sequenceGapMs = 40;

bool readable(int timeoutMs) { return waitReadable(STDIN_FILENO, timeoutMs); }
}  // namespace

// Reads what standard input holds (waiting up to timeoutMs for the first byte) and decodes it.
bool TerminalInput::fill(int timeoutMs) {
    bool raw = enterRawMode();
    if (ended_) return false;
    if (!readable(timeoutMs)) return false;
    char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) {
        ended_ = true;
        return false;
    }
    bytes_.append(buf, static_cast<size_t>(n));
    while (!bytes_.empty()) {
        std::vector<int> codes;
        size_t used = decodeKey(bytes_, false, codes);
        if (used == 0) {
            if (readable(sequenceGapMs)) {
                n = read(STDIN_FILENO, buf, sizeof buf);
                if (n > 0) {
                    bytes_.append(buf, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0) ended_ = true;
            }
            used = decodeKey(bytes_, true, codes);
        }
        bytes_.erase(0, used);
        for (int code : codes) {
            if (raw && code == ctrlC) {
                raiseBreak();  // with key signals off, Ctrl-C is still the break key
                continue;
            }
            if (raw) {
                lineEnds_.forget();
                pending_.push_back(code);
            } else if (auto key = lineEnds_.key(code)) {
                pending_.push_back(*key);
            }
        }
    }
    return !pending_.empty();
}

bool TerminalInput::keyHit() {
    breakCheckpoint();
    if (pending_.empty()) fill(0);
    // Input that has ended holds no key: a run started with no keyboard (from a timer, with
    // standard input at its end) must not take the end of input for a key pressed.
    return !pending_.empty();
}

int TerminalInput::getKey() {
    while (pending_.empty()) {
        // At the end of input a key read gives Ctrl-Z, DOS's end of input, rather than hang.
        if (ended_) return ctrlZ;
        breakCheckpoint();
        fill(50);
    }
    int key = pending_.front();
    pending_.pop_front();
    return key;
}

}  // namespace dos
