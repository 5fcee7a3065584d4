// The keys a terminal sends as escape sequences, as the door reads them: the bytes after an ESC.
#pragma once

#include <cstdint>

// What the bytes after an ESC have been found to be.
enum class EscapeMeaning {
    pending,  // the sequence goes on: give the next byte
    alone,    // the ESC stands alone; the byte given is no part of it and is a key of its own
    cursorUp,
    cursorDown,
    cursorRight,
    cursorLeft,
    letter,  // ESC, or ESC [, and one character no terminal sends as a key: that character
    other,   // the whole sequence of some other key (a function, editing or modified key)
    cut,     // a sequence cut short by the byte given, which is a key of its own
};

// Reads one sequence, byte by byte: CSI with parameters and intermediates, the Linux
// console's ESC [ [ x, SS3 (ESC O x, with modifiers). Only the bare cursor keys are cursor
// keys; a modified one is another key.
class EscapeDecoder {
public:
    EscapeMeaning take(uint8_t byte);
    // The character of a letter.
    int letter() const { return letter_; }

private:
    enum class State { start, csi, csiBody, linuxKey, ss3 };
    State state_ = State::start;
    bool withParameters_ = false;
    int letter_ = 0;
    int length_ = 0;
};
