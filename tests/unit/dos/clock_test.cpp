// The virtual clock's ordering and early wait ends, the pauses as break checkpoints.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "common/dos/breaks.h"
#include "common/dos/clock.h"
#include "tests/support/support.h"

namespace {

struct BreakGuard {
    ~BreakGuard() { dos::resetBreak(); }
};

TEST(VirtualClock, EventsRunInTimeOrderDuringPauses) {
    dos::VirtualClock clock;
    dos::ScopedClock use(clock);
    std::vector<std::string> log;
    auto note = [&](std::string what) { return [&log, &clock, what] { log.push_back(what + "@" + std::to_string(clock.nowMs())); }; };
    clock.at(300, note("c"));
    clock.at(100, note("a"));
    clock.at(100, note("a2"));  // same moment: in the order given
    clock.at(200, [&] {
        log.push_back("b@" + std::to_string(clock.nowMs()));
        clock.after(50, note("b+50"));  // scheduled from inside an event
        clock.at(10, note("late"));     // already past: runs at once, time does not go back
    });
    dos::pauseMs(250);
    EXPECT_EQ(clock.nowMs(), 250);
    dos::pauseSeconds(1);
    EXPECT_EQ(clock.nowMs(), 1250);
    EXPECT_EQ(log, (std::vector<std::string>{"a@100", "a2@100", "b@200", "late@200", "b+50@250", "c@300"}));
    EXPECT_FALSE(clock.hasPending());

    clock.at(0, note("due"));
    clock.runDue();
    EXPECT_EQ(log.back(), "due@1250");
    EXPECT_EQ(clock.nowMs(), 1250);
}

TEST(VirtualClock, WaitEndsAtTheEventThatMakesItReady) {
    dos::VirtualClock clock;
    dos::ScopedClock use(clock);
    bool byte = false;
    clock.at(40, [] {});  // an event that changes nothing does not end the wait
    clock.at(70, [&] { byte = true; });
    clock.at(90, [&] { byte = false; });
    EXPECT_TRUE(dos::waitMs(1000, [&] { return byte; }));
    EXPECT_EQ(clock.nowMs(), 70);
    EXPECT_TRUE(clock.hasPending());  // the later event waits for the next pause

    // Already ready: no time passes. Never ready: the whole limit passes.
    EXPECT_TRUE(dos::waitMs(500, [] { return true; }));
    EXPECT_EQ(clock.nowMs(), 70);
    byte = false;
    EXPECT_FALSE(dos::waitMs(500, [&] { return byte; }));
    EXPECT_EQ(clock.nowMs(), 570);
}

TEST(VirtualClock, TimeOfDayFollowsVirtualTime) {
    std::tm start{};
    start.tm_year = 93;
    start.tm_mon = 3;
    start.tm_mday = 17;
    start.tm_hour = 23;
    start.tm_min = 59;
    start.tm_sec = 30;
    start.tm_isdst = -1;
    dos::VirtualClock clock(std::mktime(&start));
    dos::ScopedClock use(clock);
    dos::LocalTime t = dos::localTime();
    EXPECT_EQ(t.year, 1993);
    EXPECT_EQ(t.month, 4);
    EXPECT_EQ(t.day, 17);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    dos::pauseSeconds(45);
    t = dos::localTime();
    EXPECT_EQ(t.day, 18);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 15);
}

TEST(Breaks, HandlerRunsAtCheckpointsOnly) {
    BreakGuard guard;
    dos::VirtualClock clock;
    dos::ScopedClock use(clock);
    int runs = 0;
    dos::installBreakHandler([&] { ++runs; });
    dos::raiseBreak();
    EXPECT_TRUE(dos::breakPending());
    EXPECT_EQ(runs, 0);
    dos::pauseMs(10);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(dos::breakPending());

    // A break during a long pause is handled there, and the pause still lasts its length.
    clock.at(clock.nowMs() + 100, [] { dos::raiseBreak(); });
    int64_t before = clock.nowMs();
    dos::pauseMs(2000);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(clock.nowMs() - before, 2000);

    // A real signal only sets the flag.
    std::raise(SIGINT);
    EXPECT_TRUE(dos::breakPending());
    EXPECT_EQ(runs, 2);
    dos::waitMs(0, [] { return false; });
    EXPECT_EQ(runs, 3);
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    dos::breakCheckpoint();
    EXPECT_EQ(runs, 4);
    dos::breakCheckpoint();
    EXPECT_EQ(runs, 4);
}

TEST(Breaks, HandlerCanEndTheProgramFromAWait) {
    BreakGuard guard;
    testsupport::EndThrows ends;
    dos::VirtualClock clock;
    dos::ScopedClock use(clock);
    dos::installBreakHandler([] { dos::endProgram(1); });
    clock.at(500, [] { dos::raiseBreak(); });
    try {
        dos::waitMs(10000, [] { return false; });
        FAIL() << "the break should have ended the wait";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(clock.nowMs(), 500);
}

TEST(RealClock, WaitWokenByNotify) {
    dos::RealClock clock;
    std::atomic<bool> ready{false};
    std::thread producer([&] {
        ready = true;
        clock.notify();
    });
    EXPECT_TRUE(clock.waitMs(20000, [&] { return ready.load(); }));
    producer.join();
    EXPECT_TRUE(clock.waitMs(0, [] { return true; }));
    EXPECT_FALSE(clock.waitMs(0, [] { return false; }));
    int64_t a = clock.nowMs();
    clock.pauseMs(1);
    EXPECT_GE(clock.nowMs(), a + 1);
}

}  // namespace
