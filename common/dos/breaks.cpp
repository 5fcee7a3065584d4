// Ctrl-Break as signals: the signal only sets a flag, the handler runs at checkpoints.
#include "common/dos/breaks.h"

#include <csignal>

#include "common/dos/end.h"
#include "common/dos/exit_status.h"

namespace dos {
namespace {
volatile std::sig_atomic_t breakFlag = 0;
bool installed = false;
constexpr int breakSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

std::function<void()>& breakHandler() {
    static std::function<void()> handler;
    return handler;
}

extern "C" void onBreakSignal(int) { breakFlag = 1; }
}  // namespace

void installBreakHandler(std::function<void()> handler) {
    breakHandler() = std::move(handler);
    struct sigaction action {};
    action.sa_handler = onBreakSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(breakSignals[i], &action, installed ? nullptr : &previous[i]);
    installed = true;
}

void breakCheckpoint() {
    if (!breakFlag) return;
    breakFlag = 0;
    if (auto& handler = breakHandler()) {
        handler();
    } else if (!installed) {
        // A break raised from the keyboard with no handler installed ends the program, as
        // DOS's own Ctrl-Break handler did.
        endProgram(exit_status::stoppedByBreak);
    }
}

void raiseBreak() { breakFlag = 1; }

bool breakPending() { return breakFlag != 0; }

void resetBreak() {
    breakFlag = 0;
    breakHandler() = nullptr;
    if (installed) {
        for (int i = 0; i < 3; ++i) sigaction(breakSignals[i], &previous[i], nullptr);
        installed = false;
    }
}

}  // namespace dos
