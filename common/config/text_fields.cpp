// Line reads, comma fields and decimal numbers for the package's text files.
#include "common/config/text_fields.h"

namespace textfields {

bool readLine(dos::File& file, std::string& line, int size) {
    if (!file.gets(line, size)) return false;
    // The test of back() relies on gets giving at least one character whenever it succeeds. A
    // piece that merely filled the buffer passes, because the file has not ended yet.
    if (line.back() != '\n' && file.eof()) return false;
    return true;
}

std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

// The fields are views into text, so the caller keeps that text alive while using them. With
// "a,,b,c" and maxFields 2 the result is "a" and "b", or "a" and "b,c" with restIsLast.
std::vector<std::string_view> splitFields(std::string_view text, size_t maxFields, bool restIsLast) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (fields.size() < maxFields) {
        while (pos < text.size() && text[pos] == ',') ++pos;
        if (pos >= text.size()) break;
        if (restIsLast && fields.size() + 1 == maxFields) {
            fields.push_back(text.substr(pos));
            break;
        }
        size_t end = text.find(',', pos);
        if (end == std::string_view::npos) end = text.size();
        fields.push_back(text.substr(pos, end - pos));
        // Left on the comma, which the skip at the top of the loop takes together with any that
        // follow.
        pos = end;
    }
    return fields;
}

std::string_view field(const std::vector<std::string_view>& fields, size_t index) {
    return index < fields.size() ? fields[index] : std::string_view();
}

std::string cut(std::string_view text, size_t max) { return std::string(text.substr(0, max)); }

long parseNumber(std::string_view text, long min, long max) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Further digits are passed over once value exceeds this bound, so it peaks at
        // 1000000000009 and cannot overflow. That is still beyond the 32-bit limits, so the clamp
        // below works: parseInt16 turns "-40000" into -32768.
        if (value <= 100000000000LL) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value < min) return min;
    if (value > max) return max;
    return static_cast<long>(value);
}

}  // namespace textfields
