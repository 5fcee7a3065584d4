// Raw terminal mode, and its restoration on every way out: normal end, endProgram, fatal signals.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "common/dos/console.h"
#include "common/dos/terminal_settings.h"

namespace dos {
namespace {
struct termios saved;
volatile std::sig_atomic_t rawOn = 0;
int rawDepth = 0;
bool atexitDone = false;

constexpr int fatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

extern "C" void restoreAndRedeliver(int sig) {
    if (rawOn) setTerminal(STDIN_FILENO, TCSANOW, saved);
    rawOn = 0;
    signal(sig, SIG_DFL);
    raise(sig);
}

// Signals that would kill the process get a handler that restores the terminal first;
// signals someone already handles (the break signals, a sanitizer's) are left alone.
// Looked at each time raw mode starts, since dispositions change (a break handler goes).
void installHooks() {
    if (!atexitDone) {
        atexitDone = true;
        std::atexit(restoreConsole);
    }
    for (int sig : fatalSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
        struct sigaction action {};
        action.sa_handler = restoreAndRedeliver;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(sig, &action, nullptr);
    }
}
}  // namespace

// Raw keys: no line editing, no echo, no flow control keys, CR stays CR. Ctrl-C still raises
// SIGINT, so a break is seen at the next checkpoint even while nothing reads the keyboard;
// the suspend and quit keys are disabled, so Ctrl-Z arrives as a key and never suspends.
// Output processing stays on so LF still starts a new line.
bool enterRawMode() {
    if (rawOn) return true;
    if (!isatty(STDIN_FILENO)) return false;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    installHooks();
    if (setTerminal(STDIN_FILENO, TCSAFLUSH, raw) != 0) return false;
    rawOn = 1;
    return true;
}

void restoreConsole() {
    if (!rawOn) return;
    setTerminal(STDIN_FILENO, TCSANOW, saved);
    rawOn = 0;
}

bool rawModeOn() { return rawOn != 0; }

RawConsole::RawConsole() {
    ++rawDepth;
    enterRawMode();
}

RawConsole::~RawConsole() {
    if (--rawDepth <= 0) {
        rawDepth = 0;
        restoreConsole();
    }
}

}  // namespace dos
