// The times of day at which the board in answer mode places its calls (--call-at).
#include "netcall/driver/call_times.h"

#include <algorithm>

namespace {

// Digits only, one or two of them; -1 otherwise.
int smallNumber(std::string_view digits, size_t minLength) {
    if (digits.size() < minLength || digits.size() > 2) return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<std::vector<int>> parseCallTimes(std::string_view text) {
    std::vector<int> minutes;
    for (;;) {
        const size_t comma = text.find(',');
        const std::string_view one = text.substr(0, comma);
        const size_t colon = one.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const int hour = smallNumber(one.substr(0, colon), 1);
        const int minute = smallNumber(one.substr(colon + 1), 2);
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
        minutes.push_back(hour * 60 + minute);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    std::sort(minutes.begin(), minutes.end());
    minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
    return minutes;
}

std::time_t nextCallMoment(std::time_t from, const std::vector<int>& minutes) {
    std::tm today{};
    localtime_r(&from, &today);
    for (int day = 0; day <= 1; ++day) {
        for (int minute : minutes) {
            std::tm at = today;
            at.tm_mday += day;
            at.tm_hour = minute / 60;
            at.tm_min = minute % 60;
            at.tm_sec = 0;
            at.tm_isdst = -1;  // the day's own offset: a change of summer time between is kept
            const std::time_t moment = std::mktime(&at);
            if (moment + 60 > from) return moment;
        }
    }
    return from + 24 * 60 * 60;  // unreachable with a minute in the list
}
