// Terminal escape sequences into DOS key codes: F1-F12, cursor keys, Alt-letters.
#include "common/dos/keys.h"

#include <cctype>
#include <cstring>

namespace dos {
namespace {
constexpr int esc = 0x1B;

void extended(std::vector<int>& out, int code) {
    out.push_back(0);
    out.push_back(code);
}

// The key a CSI or SS3 sequence ends with, for the letter forms.
int letterKey(char f) {
    switch (f) {
        case 'A': return scan::up;
        case 'B': return scan::down;
        case 'C': return scan::right;
        case 'D': return scan::left;
        case 'H': return scan::home;
        case 'F': return scan::end;
        case 'P': return scan::f1;
        case 'Q': return scan::f1 + 1;
        case 'R': return scan::f1 + 2;
        case 'S': return scan::f1 + 3;
        default: return scan::unlisted;
    }
}

// The key of "ESC [ n ~".
int tildeKey(int n) {
    switch (n) {
        case 1: case 7: return scan::home;
        case 2: return scan::insert;
        case 3: return scan::del;
        case 4: case 8: return scan::end;
        case 5: return scan::pageUp;
        case 6: return scan::pageDown;
        case 11: case 12: case 13: case 14: case 15: return scan::f1 + (n - 11);
        case 17: case 18: case 19: case 20: case 21: return scan::f1 + 5 + (n - 17);
        case 23: return scan::f11;
        case 24: return scan::f12;
        default: return scan::unlisted;
    }
}

bool isParameter(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// The number a sequence's parameters start with ("ESC [ 23 ; 2 ~" is 23).
int firstParameter(std::string_view params) {
    int n = 0;
    for (size_t k = 0; k < params.size() && std::isdigit(static_cast<unsigned char>(params[k])) && n < 1000; ++k)
        n = n * 10 + (params[k] - '0');
    return n;
}
}  // namespace

int altScanCode(char c) {
    static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int firsts[] = {16, 30, 44};
    unsigned char u = static_cast<unsigned char>(c);
    if (c >= '1' && c <= '9') return 120 + (c - '1');
    if (c == '0') return 129;
    if (!std::isalpha(u)) return 0;
    char lower = static_cast<char>(std::tolower(u));
    for (int r = 0; r < 3; ++r) {
        if (const char* p = std::strchr(rows[r], lower)) return firsts[r] + static_cast<int>(p - rows[r]);
    }
    return 0;
}

size_t decodeKey(std::string_view in, bool final, std::vector<int>& out) {
    if (in.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(in[0]);
    if (c != esc) {
        out.push_back(c == 0x7F ? '\b' : c);  // the Backspace key of a terminal sends DEL
        return 1;
    }
    if (in.size() < 2) {
        if (!final) return 0;
        out.push_back(esc);
        return 1;
    }
    char c1 = in[1];
    if (c1 == '[') {
        if (in.size() < 3) {
            if (!final) return 0;
            out.push_back(esc);
            return 1;
        }
        if (in[2] == '[') {  // Linux console F1-F5: ESC [ [ A .. E
            if (in.size() < 4) {
                if (!final) return 0;
                out.push_back(esc);
                return 1;
            }
            extended(out, in[3] >= 'A' && in[3] <= 'E' ? scan::f1 + (in[3] - 'A') : scan::unlisted);
            return 4;
        }
        size_t i = 2;
        while (i < in.size() && isParameter(in[i])) ++i;
        while (i < in.size() && isIntermediate(in[i])) ++i;
        if (i >= in.size()) {
            if (!final) return 0;
            out.push_back(esc);
            return 1;
        }
        char f = in[i];
        // Modifiers ("ESC [ 1 ; 5 A") are dropped: the key is the same key.
        extended(out, f == '~' ? tildeKey(firstParameter(in.substr(2, i - 2))) : letterKey(f));
        return i + 1;
    }
    if (c1 == 'O') {  // SS3, or Alt-O when no key follows at once
        size_t i = 2;
        while (i < in.size() && isParameter(in[i])) ++i;  // modifiers, as "ESC O 2 P"
        if (i >= in.size() && !final) return 0;
        if (i < in.size() && isFinal(in[i])) {
            extended(out, letterKey(in[i]));
            return i + 1;
        }
        extended(out, altScanCode('O'));
        return 2;
    }
    if (int alt = altScanCode(c1)) {
        extended(out, alt);
        return 2;
    }
    // Alt with a punctuation key: no key the programs know, and not the character itself.
    if (c1 > ' ' && c1 < 0x7F) {
        extended(out, scan::unlisted);
        return 2;
    }
    out.push_back(esc);  // Esc, then the control key that follows as its own key
    return 1;
}

}  // namespace dos
