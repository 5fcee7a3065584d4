// The one clock: time of day, and the two kinds of pause. Tests run on a virtual clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace dos {

struct LocalTime {
    int year = 0;     // four digits
    int month = 0;    // 1..12
    int day = 0;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 0 = Sunday
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale, for measuring waits.
    virtual int64_t nowMs() = 0;
    // Seconds since the epoch, for the time of day.
    virtual std::time_t timeOfDay() = 0;
    // A pause that lasts its whole length.
    virtual void pauseMs(int64_t ms) = 0;
    // A pause taken only to wait for input: ends as soon as ready() is true, or after ms.
    // Returns ready() at the end.
    virtual bool waitMs(int64_t ms, const std::function<bool()>& ready) = 0;
    // Tells waiters that something they test may have changed (a byte arrived, carrier came).
    virtual void notify() {}
};

// The real clock, used by the programs.
class RealClock : public Clock {
public:
    int64_t nowMs() override;
    std::time_t timeOfDay() override;
    void pauseMs(int64_t ms) override;
    bool waitMs(int64_t ms, const std::function<bool()>& ready) override;
    void notify() override;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;  // bumped by notify(), so a wake between test and wait is not lost
};

// A clock for tests: time passes only in pauses, which run the events scheduled for the
// moments they pass, in order of time, on the pausing thread. A ten-second timeout takes
// no real time at all.
class VirtualClock : public Clock {
public:
    // startOfDay: the time of day at virtual time 0 (local time).
    explicit VirtualClock(std::time_t startOfDay = 0);

    int64_t nowMs() override { return nowMs_; }
    std::time_t timeOfDay() override;
    void pauseMs(int64_t ms) override;
    bool waitMs(int64_t ms, const std::function<bool()>& ready) override;

    // Runs fn when virtual time reaches atMs (at once, on the next pause, if it has passed).
    void at(int64_t atMs, std::function<void()> fn);
    // Runs fn delayMs after now.
    void after(int64_t delayMs, std::function<void()> fn) { at(nowMs_ + delayMs, std::move(fn)); }
    // Sets the time of day at virtual time 0.
    void setStartOfDay(std::time_t startOfDay) { start_ = startOfDay; }
    // Runs every event due by now without letting time pass.
    void runDue();
    bool hasPending() const { return !events_.empty(); }

private:
    void runUntil(int64_t untilMs, const std::function<bool()>* ready);
    int64_t nowMs_ = 0;
    std::time_t start_;
    std::multimap<int64_t, std::function<void()>> events_;
};

// The clock in use: the real one unless a test has set another.
Clock& clock();
// nullptr puts the real clock back.
void setClock(Clock* clock);

LocalTime localTime();

// The English month abbreviations of the board's date lines, whatever the locale.
inline constexpr const char* monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// A time of day as the board's date lines (and C's ctime) write it, without a line end:
// "Tue Dec 22 04:42:29 2026". A weekday or month out of range is taken modulo its count.
std::string ctimeText(const LocalTime& t);
// Full-length pauses. Both are break checkpoints.
void pauseMs(int64_t ms);
void pauseSeconds(int seconds);
// Input wait that ends early; a break checkpoint.
bool waitMs(int64_t ms, const std::function<bool()>& ready);

// Installs a virtual clock for the lifetime of the guard, for tests.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { setClock(&clock); }
    ~ScopedClock() { setClock(nullptr); }
};

}  // namespace dos
