// Dates between the board's line form and the Citadel D and C fields, both ways.
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "common/dos/clock.h"
#include "common/dos/letter_case.h"
#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at the start of text after any spaces, as a number (no sign: a date has none);
// 0 when there is none. Capped, so a long run of digits cannot overflow. `found` tells
// whether there was a digit.
long leadingDigits(std::string_view text, bool* found = nullptr) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    long value = 0;
    bool any = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        any = true;
        if (value < 100000000) value = value * 10 + (text[i] - '0');
    }
    if (found) *found = any;
    return value;
}

// The words of a line, split at runs of spaces.
struct Words {
    std::string_view text;
    std::size_t pos = 0;
    // The next word, or empty text when the line has no more.
    std::string_view next() {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != ' ') ++pos;
        return text.substr(start, pos - start);
    }
    std::string_view rest() const { return text.substr(pos); }
};

std::string prefix(std::string_view text, std::size_t count) { return std::string(text.substr(0, count)); }

std::string twoDigitYear(std::string_view text) {
    std::string year = prefix(text, 4);
    if (year.size() > 2) year.erase(0, 2);
    return year;
}

}  // namespace

int monthNumber(std::string_view text) {
    if (text.size() != 3) return 0;
    for (int m = 0; m < 12; ++m) {
        if (dos::equalIgnoringCase(text, dos::monthNames[m])) return m + 1;
    }
    return 0;
}

std::string citadelDate(std::string_view line) {
    Words words{line};
    std::string year, month, day;
    std::string_view w = words.next();
    for (int step = 0; step < 3 && (day.empty() || month.empty()); ++step) {
        const long value = leadingDigits(w);
        if (value > 1970 && year.empty()) {
            year = twoDigitYear(w);  // the D field carries two digits
        } else if (value > 0 && value < 32 && day.empty()) {
            day = prefix(w, 2);
        } else if (monthNumber(w) != 0 && month.empty()) {
            month = prefix(w, 3);
        }
        w = words.next();
    }

    // The time is either the rest of the line after a two- or four-digit year, or the word
    // before the year (the board's own form).
    std::string_view timeText;
    if (leadingDigits(w) > 70 && year.empty()) {
        year = twoDigitYear(w);
        timeText = words.rest();
    } else {
        const std::string_view next = words.next();
        if (year.empty()) year = twoDigitYear(next);
        timeText = w;
    }

    const std::size_t colon = timeText.find(':');
    long hour = leadingDigits(timeText.substr(0, colon));
    std::string minutes;
    if (colon != std::string_view::npos) {
        const std::string_view after = timeText.substr(colon + 1);
        minutes = prefix(after.substr(0, after.find(':')), 2);
    }
    if (hour > 23) hour = 0;
    const char* half = hour < 12 ? "am" : "pm";
    const long shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);

    // Parts copied from the line must not end a field at the receiver (0x80 here, NUL on the line).
    auto safe = [](std::string text) {
        for (char& c : text)
            if (static_cast<unsigned char>(c) == citadelTerminator || c == '\0') c = citadelSubstitute;
        return text;
    };
    std::string fields;
    fields += static_cast<char>(citadelTerminator);
    fields += 'D';
    fields += safe(year + month + day);
    fields += static_cast<char>(citadelTerminator);
    fields += 'C';
    fields += std::to_string(shown) + ":" + safe(minutes) + " " + half;
    return fields;
}

std::string citadelDateToText(std::string_view d, std::string_view c) {
    int year = 1970, month = 0, day = 1, hour = 0, minute = 0;

    if (d.size() >= 2 && isDigit(d[0]) && isDigit(d[1])) {
        const int yy = (d[0] - '0') * 10 + (d[1] - '0');
        year = yy < 70 ? 2000 + yy : 1900 + yy;
    }
    if (d.size() >= 5) {
        const int m = monthNumber(d.substr(2, 3));
        if (m != 0) month = m - 1;
    }
    if (d.size() > 5) {
        bool found = false;
        const long dd = leadingDigits(d.substr(5, 2), &found);
        if (found && dd >= 1 && dd <= 31) day = static_cast<int>(dd);
    }

    const std::size_t colon = c.find(':');
    if (colon != std::string_view::npos) {
        bool hourFound = false, minuteFound = false;
        long h = leadingDigits(c.substr(0, colon), &hourFound);
        std::string_view rest = c.substr(colon + 1);
        const std::size_t space = rest.find(' ');
        const long m = leadingDigits(rest.substr(0, space), &minuteFound);
        std::string_view halfText;
        if (space != std::string_view::npos) {
            Words after{rest.substr(space)};
            halfText = after.next().substr(0, 3);
        }
        const bool pm = dos::equalIgnoringCase(halfText, "pm");
        if (h == 12) h = 0;
        if (pm && h < 12) h += 12;
        if (hourFound && h <= 23) hour = static_cast<int>(h);
        if (minuteFound && m <= 59) minute = static_cast<int>(m);
    }

    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = 0;
    when.tm_isdst = -1;
    // Seconds are 0, so -1 can only mean that the library could not convert the date.
    if (std::mktime(&when) == static_cast<std::time_t>(-1)) {
        when = std::tm{};
        when.tm_year = 70;
        when.tm_mday = 1;
        when.tm_wday = 4;
    }
    return dos::ctimeText({when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min,
                           when.tm_sec, when.tm_wday}) +
           "\n";
}
