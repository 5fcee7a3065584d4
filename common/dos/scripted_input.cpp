// Keys given by a test, in DOS form.
#include "common/dos/breaks.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"

namespace dos {

void ScriptedInput::type(std::string_view text) {
    for (unsigned char c : text) keys_.push_back(c);
}

void ScriptedInput::extended(int scanCode) {
    keys_.push_back(0);
    keys_.push_back(scanCode & 0xFF);
}

int ScriptedInput::getKey() {
    breakCheckpoint();
    if (keys_.empty()) {
        // On a virtual clock, scheduled events may still type keys: let them run.
        // An hour of virtual time at most, so events that only reschedule themselves end too.
        auto* virtualClock = dynamic_cast<VirtualClock*>(&clock());
        for (int second = 0; keys_.empty() && virtualClock && virtualClock->hasPending() && second < 3600; ++second) {
            virtualClock->waitMs(1000, [this] { return !keys_.empty(); });
        }
    }
    if (keys_.empty()) return 0x1A;  // the script has ended: Ctrl-Z, DOS's end of input
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace dos
