// Reading the package's DOS text files: fixed-size line reads, comma fields, decimal numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos/file.h"

namespace textfields {

// Buffer size of a line read: 79 characters, the line break included, and the NUL.
inline constexpr int lineBuffer = 80;

// One read of at most size-1 bytes up to and including a line feed (a longer line comes
// as several reads). False at the end of the file, and for a last piece that ends the
// file without a line break, which the readers do not read.
bool readLine(dos::File& file, std::string& line, int size = lineBuffer);

// The line without its line break (only an actual line feed is cut).
std::string_view withoutLineEnd(std::string_view line);

// Splits at commas: runs of commas are one separator and leading commas are skipped, so
// no field is empty. At most maxFields fields; with restIsLast the last of them is the
// rest of the line, commas included.
std::vector<std::string_view> splitFields(std::string_view text, size_t maxFields, bool restIsLast = false);

// The field, or empty text when there are fewer fields.
std::string_view field(const std::vector<std::string_view>& fields, size_t index);

// At most max characters of text.
std::string cut(std::string_view text, size_t max);

// A decimal number as atol reads it: leading blanks, an optional sign, the digits up to the
// first other character; no digits give 0. Out-of-range values are held at the limits.
long parseNumber(std::string_view text, long min, long max);
inline int16_t parseInt16(std::string_view text) { return static_cast<int16_t>(parseNumber(text, INT16_MIN, INT16_MAX)); }
inline int32_t parseInt32(std::string_view text) { return static_cast<int32_t>(parseNumber(text, INT32_MIN, INT32_MAX)); }

}  // namespace textfields
