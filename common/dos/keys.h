// Decoding of terminal key sequences (ANSI/xterm/Linux console) into DOS key codes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace dos {

// Scan codes of the extended keys the programs know.
namespace scan {
inline constexpr int f1 = 0x3B;  // F1 .. F10 are 0x3B .. 0x44
inline constexpr int f10 = 0x44;
inline constexpr int home = 71;
inline constexpr int up = 72;
inline constexpr int pageUp = 73;
inline constexpr int left = 75;
inline constexpr int right = 77;
inline constexpr int end = 79;
inline constexpr int down = 80;
inline constexpr int pageDown = 81;
inline constexpr int insert = 82;
inline constexpr int del = 83;
inline constexpr int f11 = 0x85;
inline constexpr int f12 = 0x86;
// What every other escape sequence becomes: an extended key that no PC keyboard has, so
// that no program takes it for one of its keys, and none takes it for a typed character.
inline constexpr int unlisted = 0xFF;
}  // namespace scan

// The scan code of Alt with a letter or digit; 0 for other characters.
int altScanCode(char c);

// Decodes the key at the start of `in`, appending its DOS codes to `out` (one plain code,
// or 0 and a scan code; 0 and scan::unlisted for a sequence of no known key). Returns the bytes used,
// or 0 when `in` holds only the start of an escape sequence and more bytes may follow
// (final = false). With final set, a lone Esc is the Esc key.
size_t decodeKey(std::string_view in, bool final, std::vector<int>& out);

}  // namespace dos
