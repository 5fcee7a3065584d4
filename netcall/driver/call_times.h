// The times of day at which the board in answer mode places its calls (--call-at).
#pragma once

#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

// "HH:MM[,HH:MM...]" as minutes after midnight, in order, each once; nothing when a time is not
// H:MM or HH:MM from 0:00 to 23:59.
std::optional<std::vector<int>> parseCallTimes(std::string_view text);

// The start of the first of the minutes (local time) that is not over at `from`: a time counts
// for its whole minute, so a board started at 02:00:30 with 02:00 calls at once. Tomorrow's
// first when none is left today.
std::time_t nextCallMoment(std::time_t from, const std::vector<int>& minutes);
