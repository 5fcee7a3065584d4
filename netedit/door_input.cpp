// Door input: keys from the line or the console, lines, yes/no answers, cursor keys.
#include <cctype>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/keys.h"
#include "common/serial/serial.h"
#include "netedit/door.h"
#include "netedit/escape_keys.h"

namespace {

// How long one pass of a key wait sleeps when nothing has been typed.
constexpr int64_t keyPollMs = 50;
// How long an ESC waits for the rest of an escape sequence.
constexpr int64_t escapePauseMs = 50;
// How long each further byte of a sequence that has begun may take: a sequence cut off is
// dropped rather than waited for.
constexpr int64_t sequenceByteMs = 1000;

bool lineHasByte(DoorTerminal& term) { return !term.consoleMode && dataAvailable(); }

bool consoleHasKey() { return dos::consoleInput().keyHit(); }

bool inputWaiting(DoorTerminal& term) { return term.held.code >= 0 || lineHasByte(term) || consoleHasKey(); }

bool sourceWaiting(DoorTerminal& term, bool fromLine) {
    return term.held.code >= 0 || (fromLine ? lineHasByte(term) : consoleHasKey());
}

// A console key: the 0 of an extended key is dropped and its scan code taken.
HeldKey readConsoleKey() {
    auto& input = dos::consoleInput();
    HeldKey key{input.getKey(), false, false};
    if (key.code == 0) key = {input.getKey(), false, true};
    return key;
}

HeldKey takeHeld(DoorTerminal& term) {
    const HeldKey key = term.held;
    term.held = HeldKey{};
    return key;
}

// The next key as it came, from whichever side typed first (the line before the console).
HeldKey takeRawKey(DoorTerminal& term) {
    if (term.held.code >= 0) return takeHeld(term);
    if (lineHasByte(term)) return {getByte(), true, false};
    if (consoleHasKey()) return readConsoleKey();
    return {};
}

// The next key of the same side, within waitMs; none when it does not come.
HeldKey takeRawKeyFrom(DoorTerminal& term, bool fromLine, int64_t waitMs) {
    if (!dos::waitMs(waitMs, [&term, fromLine] { return sourceWaiting(term, fromLine); })) return {};
    if (term.held.code >= 0) return takeHeld(term);
    return fromLine ? HeldKey{getByte(), true, false} : readConsoleKey();
}

// What a key means to the door.
struct DoorKey {
    int code = 0;           // 0: no key (a sequence dropped)
    bool sequence = false;  // sent as an escape sequence or an extended key, not typed as a character
    bool fromLine = false;  // the caller's key, else the console's
};

constexpr DoorKey dropped{};
// No key yet: the one held is read next, as a key of its own.
constexpr DoorKey readHeld{-1};

DoorKey cursorKey(EscapeMeaning meaning) {
    switch (meaning) {
    case EscapeMeaning::cursorUp: return {'k', true};
    case EscapeMeaning::cursorDown: return {'j', true};
    case EscapeMeaning::cursorRight: return {'l', true};
    case EscapeMeaning::cursorLeft: return {'h', true};
    default: return dropped;
    }
}

// The key an ESC begins, the whole sequence read. A lone ESC is ESC; a byte that proves no
// part of a sequence is kept as the next key; ESC and a character is that character.
DoorKey readEscape(DoorTerminal& term, bool fromLine) {
    EscapeDecoder decoder;
    const DoorKey alone{keyEsc, false, fromLine};
    bool begun = false;  // a sequence has begun: what cuts it short drops it
    for (;;) {
        const HeldKey next = takeRawKeyFrom(term, fromLine, begun ? sequenceByteMs : escapePauseMs);
        if (next.code < 0) return begun ? dropped : alone;
        if (next.extended) {
            term.held = next;
            return begun ? dropped : alone;
        }
        const EscapeMeaning meaning = decoder.take(static_cast<uint8_t>(next.code));
        switch (meaning) {
        case EscapeMeaning::pending: begun = true; continue;
        case EscapeMeaning::alone: term.held = next; return alone;
        case EscapeMeaning::cut: term.held = next; return dropped;
        case EscapeMeaning::letter:
            if (begun) return {decoder.letter(), true, fromLine};
            term.held = {decoder.letter(), fromLine, false};
            return readHeld;
        case EscapeMeaning::other: return dropped;
        default: {
            DoorKey key = cursorKey(meaning);
            key.fromLine = fromLine;
            return key;
        }
        }
    }
}

// How keys are shown as they are read.
enum class Echo {
    none,     // not echoed; a console key is still shown to the caller
    typed,    // echoed to both sides as it is typed
    byField,  // the console shows its own keys; the caller sees what the field keeps
};

// A character key shown as the door's terminal layer shows it. An ESC is never echoed: with
// what follows it, it would be a command to the caller's terminal.
void echoKey(DoorTerminal& term, const HeldKey& raw, Echo echo) {
    if (raw.code == keyEsc) return;
    if (!raw.fromLine) {
        if (echo != Echo::none) dos::conPutc(raw.code);
        // The caller sees what the operator types.
        if (echo != Echo::byField) doorPutChar(term, raw.code, false);
    } else if (echo == Echo::typed) {
        if (raw.code == keyBackspace || raw.code == keyDelete)
            doorPrint(term, "%c", keyBackspace);
        else if (raw.code != 0 && raw.code != keyEnter)
            doorPrint(term, "%c", raw.code);
    }
}

// What a field keeps, shown where it has not been shown yet.
void echoKept(DoorTerminal& term, const DoorKey& key, int shown) {
    if (key.fromLine)
        doorPrint(term, "%c", shown);
    else
        doorPutChar(term, shown, false);
}

DoorKey readKey(DoorTerminal& term, const HeldKey& raw, Echo echo) {
    if (raw.extended) {
        // The cursor keys are the only extended keys the menus name; any other one (F10 is
        // the scan code of "D", Delete that of "S") would act as the letter it happens to equal.
        if (raw.code == dos::scan::up || raw.code == dos::scan::down) return {raw.code, true, false};
        return dropped;
    }
    if (raw.code == keyEsc) return readEscape(term, raw.fromLine);
    echoKey(term, raw, echo);
    return {raw.code, false, raw.fromLine};
}

// doorGetKey, telling how the key was sent. A sequence of no key the door knows rings the
// bell and is no key.
DoorKey nextKey(DoorTerminal& term, Echo echo) {
    const int64_t startMs = dos::clock().nowMs();
    bool warned = false;
    for (;;) {
        DoorKey key;
        const HeldKey raw = takeRawKey(term);
        if (raw.code >= 0) {
            key = readKey(term, raw, echo);
            if (key.code == 0 && (raw.code == keyEsc || raw.extended)) doorPrint(term, "\a");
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
        if (key.code > 0) return key;
    }
}

// A key typed as a character: a sequence means nothing here, so it rings the bell.
DoorKey nextTypedKey(DoorTerminal& term, Echo echo) {
    for (;;) {
        const DoorKey key = nextKey(term, echo);
        if (!key.sequence) return key;
        doorPrint(term, "\a");
    }
}

}  // namespace

int doorGetKey(DoorTerminal& term, bool echo) { return nextKey(term, echo ? Echo::typed : Echo::none).code; }

std::string doorGetLine(DoorTerminal& term, int size) {
    term.lineCounter = 0;
    std::string text;
    while (static_cast<int>(text.size()) < size - 1) {
        const DoorKey typed = nextTypedKey(term, Echo::byField);
        const int key = typed.code;
        if (key == keyEnter) break;
        if (key == keyBackspace || key == keyDelete) {
            if (text.empty()) continue;
            text.pop_back();
            echoKept(term, typed, keyBackspace);
        } else if (key >= 32 && key <= 126) {
            text.push_back(static_cast<char>(key));
            echoKept(term, typed, key);
        }
    }
    doorPrint(term, "\n");
    return text;
}

int askYesNo(DoorTerminal& term) {
    for (;;) {
        term.lineCounter = 0;
        doorPrint(term, "\n(<Y>es or <N>o): ");
        const int key = std::tolower(nextTypedKey(term, Echo::typed).code);
        if (key == 'y' || key == 'n') return key;
    }
}

int readMenuKey(DoorTerminal& term) { return nextKey(term, Echo::none).code; }
