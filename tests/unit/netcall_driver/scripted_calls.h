// What the driver's tests share: a moment of local time, a request as the program frames it,
// and a remote that takes a whole call.
#pragma once

#include <ctime>
#include <string>

#include "netcall/itl/requests.h"
#include "tests/support/itl_remote.h"

namespace drivertest {

inline const std::string ACK = "\x06";

inline std::time_t localMoment(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

using itltest::requestFrame;

// A remote that takes the call, has nothing to send and lets it end.
inline void answerWholeCall(itltest::Session& s) {
    s.remote->on("\x07\x0D\x45", "\xF8\xF2\xBA")
        .on(requestFrame(s.nc, requestId), ACK + "C")
        .on(requestFrame(s.nc, requestXmodemCrc), ACK)
        .on("C", itltest::requestBlock(1))
        .on(requestFrame(s.nc, requestRoleReversal), ACK)
        .on("C", itltest::requestBlock(0, "nothing for you"));
}

}  // namespace drivertest
