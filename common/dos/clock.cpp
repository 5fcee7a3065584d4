// The real and the virtual clock, the clock in use, and the pauses that go through it.
#include "common/dos/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/dos/breaks.h"

namespace dos {
namespace {
// Longest real sleep between break checkpoints.
constexpr int64_t checkpointSliceMs = 50;

// Null stands for the real clock. The pointer is not owned, so a clock given to setClock must
// outlive its use.
std::atomic<Clock*> current{nullptr};

RealClock& realClock() {
    static RealClock clock;
    return clock;
}
}  // namespace

int64_t RealClock::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::time_t RealClock::timeOfDay() { return std::time(nullptr); }

void RealClock::pauseMs(int64_t ms) {
    using namespace std::chrono;
    // The deadline is fixed once, so time spent in a break handler counts towards the pause. A
    // pause of 120 ms sleeps in slices of about 50, 50 and 20.
    auto deadline = steady_clock::now() + milliseconds(ms);
    for (;;) {
        auto now = steady_clock::now();
        if (now >= deadline) return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, milliseconds(checkpointSliceMs)));
        breakCheckpoint();
    }
}

bool RealClock::waitMs(int64_t ms, const std::function<bool()>& ready) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(ms);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Noted before ready() runs: a notify() that comes during the test changes generation_,
        // and the wait below then returns at once.
        uint64_t seen = generation_;
        // ready() and the break handler run without the mutex, so they may call notify()
        // themselves without a deadlock.
        lock.unlock();
        if (ready()) return true;
        breakCheckpoint();
        lock.lock();
        auto now = steady_clock::now();
        if (now >= deadline) {
            lock.unlock();
            return ready();
        }
        auto until = std::min(deadline, now + milliseconds(checkpointSliceMs));
        // Wakes on a notify() or at the end of the slice, so a pending break is handled and
        // ready() tested again even if nobody notifies.
        changed_.wait_until(lock, until, [&] { return generation_ != seen; });
    }
}

void RealClock::notify() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

VirtualClock::VirtualClock(std::time_t startOfDay) : start_(startOfDay) {}

std::time_t VirtualClock::timeOfDay() { return start_ + static_cast<std::time_t>(nowMs_ / 1000); }

// Events for the same moment run in the order they were added, as the multimap keeps equal keys in
// insertion order.
void VirtualClock::at(int64_t atMs, std::function<void()> fn) { events_.emplace(atMs, std::move(fn)); }

void VirtualClock::runUntil(int64_t untilMs, const std::function<bool()>* ready) {
    for (;;) {
        auto first = events_.begin();
        if (first == events_.end() || first->first > untilMs) break;
        // Time jumps forward to the event but never back: an event scheduled for 300 and run at
        // 500 sees 500.
        if (first->first > nowMs_) nowMs_ = first->first;
        auto fn = std::move(first->second);
        // Removed before it runs, because fn may schedule more events or pause, which enters
        // runUntil again.
        events_.erase(first);
        fn();
        breakCheckpoint();
        if (ready && (*ready)()) return;  // the wait ends at the moment of the event
    }
    // An event that paused may already have carried time past untilMs.
    if (untilMs > nowMs_) nowMs_ = untilMs;
}

// A negative length counts as zero, which still runs the events already due.
void VirtualClock::pauseMs(int64_t ms) { runUntil(nowMs_ + (ms > 0 ? ms : 0), nullptr); }

bool VirtualClock::waitMs(int64_t ms, const std::function<bool()>& ready) {
    if (ready()) return true;
    runUntil(nowMs_ + (ms > 0 ? ms : 0), &ready);
    return ready();
}

void VirtualClock::runDue() { runUntil(nowMs_, nullptr); }

Clock& clock() {
    Clock* c = current.load();
    return c ? *c : realClock();
}

void setClock(Clock* clock) { current.store(clock); }

LocalTime localTime() {
    std::time_t t = clock().timeOfDay();
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.weekday = tm.tm_wday;
    return lt;
}

void pauseMs(int64_t ms) {
    // A break already pending is handled before any time passes; the real clock makes no
    // checkpoint of its own when ms is 0.
    breakCheckpoint();
    clock().pauseMs(ms);
    breakCheckpoint();
}

void pauseSeconds(int seconds) { pauseMs(static_cast<int64_t>(seconds) * 1000); }

bool waitMs(int64_t ms, const std::function<bool()>& ready) {
    breakCheckpoint();
    // Taken before the last checkpoint, so the result does not reflect what a break handler
    // changes there.
    bool result = clock().waitMs(ms, ready);
    breakCheckpoint();
    return result;
}

std::string ctimeText(const LocalTime& t) {
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char text[64];
    // The remainder of a negative number is negative in C++, hence the added count: weekday -1
    // gives 6, "Sat", and month 0 gives index 11, "Dec".
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %4d", weekdays[(t.weekday % 7 + 7) % 7],
                  monthNames[((t.month - 1) % 12 + 12) % 12], t.day, t.hour, t.minute, t.second, t.year);
    return text;
}

}  // namespace dos
