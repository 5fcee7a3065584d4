// Escape sequences from a terminal: one key each, whatever its length.
#include "netedit/escape_keys.h"

namespace {

// Longer than any key's sequence: what goes on past it is a stream of noise, not a key.
constexpr int longestSequence = 32;

bool isParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

EscapeMeaning cursorKey(uint8_t final) {
    switch (final) {
    case 'A': return EscapeMeaning::cursorUp;
    case 'B': return EscapeMeaning::cursorDown;
    case 'C': return EscapeMeaning::cursorRight;
    case 'D': return EscapeMeaning::cursorLeft;
    default: return EscapeMeaning::other;
    }
}

// The single letters after ESC [ that terminals send for keys: Home, End, keypad 5 (Linux),
// F1 to F4, back-tab, focus in and out. They are keys, never the letter they end with.
bool keyFinal(uint8_t final) {
    switch (final) {
    case 'F': case 'G': case 'H': case 'I': case 'O': case 'P': case 'Q': case 'R': case 'S': case 'Z':
        return true;
    default:
        return false;
    }
}

}  // namespace

EscapeMeaning EscapeDecoder::take(uint8_t byte) {
    if (++length_ > longestSequence) return EscapeMeaning::other;
    switch (state_) {
    case State::start:
        if (byte == '[') {
            state_ = State::csi;
            return EscapeMeaning::pending;
        }
        if (byte == 'O') {
            state_ = State::ss3;
            return EscapeMeaning::pending;
        }
        if (byte > ' ' && byte < 0x7F) {
            letter_ = byte;
            return EscapeMeaning::letter;
        }
        return EscapeMeaning::alone;
    case State::csi:
        if (byte == '[') {
            state_ = State::linuxKey;
            return EscapeMeaning::pending;
        }
        state_ = State::csiBody;
        [[fallthrough]];
    case State::csiBody:
        if (isParameter(byte) || isIntermediate(byte)) {
            withParameters_ = true;
            return EscapeMeaning::pending;
        }
        if (!isFinal(byte)) return EscapeMeaning::cut;
        if (withParameters_) return EscapeMeaning::other;
        if (cursorKey(byte) != EscapeMeaning::other) return cursorKey(byte);
        if (keyFinal(byte)) return EscapeMeaning::other;
        letter_ = byte;
        return EscapeMeaning::letter;
    case State::linuxKey:
        // F1 to F5 of the Linux console: ESC [ [ A to E.
        return byte >= ' ' && byte < 0x7F ? EscapeMeaning::other : EscapeMeaning::cut;
    case State::ss3:
        if (isParameter(byte)) {
            withParameters_ = true;
            return EscapeMeaning::pending;
        }
        if (!isFinal(byte)) return EscapeMeaning::cut;
        return withParameters_ ? EscapeMeaning::other : cursorKey(byte);
    }
    return EscapeMeaning::other;
}
