// Door input: keys from the line or the console, lines, yes/no answers, cursor keys.
#include <cctype>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/keys.h"
#include "common/serial/serial.h"
#include "netedit/door.h"

namespace {

// How long one pass of a key wait sleeps when nothing has been typed.
constexpr int64_t keyPollMs = 50;
// How long an ESC waits for the rest of a cursor sequence.
constexpr int64_t escapePauseMs = 50;

bool lineHasByte(DoorTerminal& term) { return !term.consoleMode && dataAvailable(); }

bool inputWaiting(DoorTerminal& term) { return lineHasByte(term) || dos::consoleInput().keyHit(); }

struct ConsoleKey {
    int code = 0;
    bool extended = false;  // the scan code of an extended key, not a character
};

// One console key; the 0 of an extended key is dropped and its scan code taken. Only
// characters are echoed: a scan code is no letter the operator typed.
ConsoleKey readConsoleKey(bool echo) {
    auto& input = dos::consoleInput();
    ConsoleKey key{input.getKey()};
    if (key.code == 0) key = {input.getKey(), true};
    if (echo && !key.extended && key.code != 0) dos::conPutc(key.code);
    return key;
}

// The cursor keys are the only extended keys the menus name; any other one (F10 is the
// scan code of "D", Delete that of "S") would act as the letter it happens to equal.
bool namedExtendedKey(int scanCode) { return scanCode == dos::scan::up || scanCode == dos::scan::down; }

// doorGetKey, telling whether the key was an extended console key.
int nextKey(DoorTerminal& term, bool echo, bool& extended) {
    const int64_t startMs = dos::clock().nowMs();
    bool warned = false;
    for (;;) {
        int key = 0;
        extended = false;
        if (lineHasByte(term)) {
            key = getByte();
            if (echo) {
                if (key == 8 || key == 127)
                    doorPrint(term, "%c", 8);
                else if (key != 0 && key != 13)
                    doorPrint(term, "%c", key);
            }
        } else if (dos::consoleInput().keyHit()) {
            const ConsoleKey typed = readConsoleKey(echo);
            key = typed.code;
            extended = typed.extended;
            if (!extended) {
                // The caller sees what the operator types.
                doorPutChar(term, key, false);
            } else if (!namedExtendedKey(key)) {
                doorPrint(term, "\a");
                key = 0;
            }
        } else {
            dos::waitMs(keyPollMs, [&term] { return inputWaiting(term); });
        }

        const int64_t elapsedSeconds = (dos::clock().nowMs() - startMs) / 1000;
        if (!warned && elapsedSeconds >= term.inactivityLimit) {
            warned = true;
            doorPrint(term, "\a");
            dos::pauseSeconds(1);
        } else if (warned && elapsedSeconds > 2 * term.inactivityLimit) {
            doorPrint(term, "\a Sleeping?  Call back later...\n");
            leaveDoor(DoorExit::inactivity);
        }
        if (!term.consoleMode && !carrierPresent(term)) leaveDoor(DoorExit::carrierLost);
        if (key != 0) return key;
    }
}

}  // namespace

int doorGetKey(DoorTerminal& term, bool echo) {
    bool extended = false;
    return nextKey(term, echo, extended);
}

std::string doorGetLine(DoorTerminal& term, int size) {
    term.lineCounter = 0;
    std::string text;
    while (static_cast<int>(text.size()) < size - 1) {
        bool extended = false;
        const int key = nextKey(term, true, extended);
        if (extended) {
            // A cursor key moves nothing in a line and is no letter of it.
            doorPrint(term, "\a");
            continue;
        }
        if (key == keyEnter) break;
        if (key == keyBackspace || key == keyDelete) {
            if (!text.empty()) text.pop_back();
        } else if (key >= 32 && key <= 126) {
            text.push_back(static_cast<char>(key));
        }
    }
    doorPrint(term, "\n");
    return text;
}

int askYesNo(DoorTerminal& term) {
    for (;;) {
        term.lineCounter = 0;
        doorPrint(term, "\n(<Y>es or <N>o): ");
        const int key = std::tolower(doorGetKey(term, true));
        if (key == 'y' || key == 'n') return key;
    }
}

int readCursorKey(DoorTerminal& term) {
    const int key = doorGetKey(term, false);
    if (key != '[' && key != 'O') return key;
    const int next = doorGetKey(term, false);
    switch (next) {
    case 'A': return 'k';
    case 'B': return 'j';
    case 'C': return 'l';
    case 'D': return 'h';
    // ESC O P .. S are function keys, whose last letter a menu would take for a command.
    default: return key == 'O' ? 0 : next;
    }
}

int readMenuKey(DoorTerminal& term) {
    for (;;) {
        int key = doorGetKey(term, false);
        if (key == keyEsc && dos::waitMs(escapePauseMs, [&term] { return inputWaiting(term); }))
            key = readCursorKey(term);
        if (key != 0) return key;
        doorPrint(term, "\a");
    }
}
