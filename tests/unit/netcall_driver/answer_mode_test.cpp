// The answering board's --call-at: the times read from the command line, the next moment,
// and a whole answering run that stops answering at the time, calls and answers again.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/dos/board_lock.h"
#include "common/dos/breaks.h"
#include "netcall/driver/answer_mode.h"
#include "netcall/driver/call_times.h"
#include "netcall/driver/schedule.h"
#include "netcall/itl/requests.h"
#include "tests/support/support.h"
#include "tests/unit/netcall_driver/scripted_calls.h"

namespace {

using namespace itltest;
using namespace drivertest;
using testsupport::occurrences;

struct BreakReset {
    ~BreakReset() { dos::resetBreak(); }
};

// A board answering on a modem with --call-at a minute after the start, and two nodes: Far
// Board, whose modem takes the call 2 s after it is dialled, and Nowhere, which never answers.
// Its second ATS0=1, answering again after the time, stops the run.
struct CallingBoard {
    CallingBoard() {
        testsupport::writeHostFile(s.dir.file("NET/NETLIST"), "Velmora Test,US 555 0100\r\nFar Board,123,2400,0,0,0\r\n"
                                                              "Nowhere,555,2400,0,0,0\r\n");
        testsupport::writeHostFile(s.dir.file("roomlist"), "Lobby,1,0,0\nMail,0,0,0\nSYSTEM,0,0,0\n");
        for (const char* name : {"ROOM.000", "ROOM.001", "ROOM.002", "INDEX.000", "INDEX.001", "INDEX.002"})
            testsupport::writeHostFile(s.dir.file(name), "");
        s.nc.config.maxBaud = 2400;
        const char* args[] = {"netcall", "1", "2400", "-a", "--call-at", "10:16"};
        s.nc.options = parseCommandLine(6, args);
        line().setCarrier(false);
        line().onSent("ATDT123\r", [](line::ScriptedLine& l) { l.setCarrier(true, 2000); }, 1);
        line().onSent("ATS0=1\r", [this](line::ScriptedLine&) {
            if (++answering == 2) dos::raiseBreak();
        });
    }
    line::ScriptedLine& line() { return s.remote->line(); }
    // The run's status; the stop ends it.
    int run() { return testsupport::endStatus([this] { answerCalls(s.nc); }); }

    Session s;
    BreakReset breaks;
    testsupport::ScopedEnv listen{"VELMORA_MODEM_LISTEN", "127.0.0.1:2323"};  // a modem callers reach
    int answering = 0;
};

}  // namespace

TEST(CallAt, TimesOnTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::vector<int>> minutes;  // nothing: refused
    } cases[] = {
        {{"netcall", "1", "2400", "-a", "--call-at", "02:30"}, std::vector<int>{150}},
        {{"netcall", "1", "2400", "-a", "-d", "--call-at=23:59,0:05,02:30,0:05"}, std::vector<int>{5, 150, 1439}},
        {{"netcall", "--call-at", "14:00", "1", "2400", "-a"}, std::vector<int>{840}},
        {{"netcall", "1", "2400", "-a"}, std::vector<int>{}},
        {{"netcall", "1", "2400", "-a", "--call-at", "24:00"}, std::nullopt},
        {{"netcall", "1", "2400", "-a", "--call-at", "2:5"}, std::nullopt},
        {{"netcall", "1", "2400", "-a", "--call-at", "02:30,"}, std::nullopt},
        {{"netcall", "1", "2400", "-a", "--call-at", "noon"}, std::nullopt},
        {{"netcall", "1", "2400", "-a", "--call-at"}, std::nullopt},
        {{"netcall", "1", "2400", "--call-at", "02:30"}, std::nullopt},  // no -a: a calling run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        testsupport::ConsoleCapture console;
        testsupport::EndThrows ends;
        RunOptions options;
        const int status = testsupport::endStatus(
            [&] { options = parseCommandLine(static_cast<int>(c.args.size()), c.args.data()); });
        if (c.minutes) {
            EXPECT_EQ(status, -1) << console.text();
            EXPECT_EQ(options.callTimes, *c.minutes);
            EXPECT_TRUE(options.answerMode);
            EXPECT_EQ(options.portNumber, 1);
            EXPECT_EQ(options.baudRate, 2400);
        } else {
            EXPECT_EQ(status, refusedCallTimesStatus);
            EXPECT_NE(console.text().find("ERROR -- --call-at"), std::string::npos) << console.text();
        }
    }
}

// A time counts for its whole minute, once a day.
TEST(CallAt, NextMomentIsTheFirstMinuteNotOver) {
    const std::vector<int> times = {30, 120};  // 00:30 and 02:00
    EXPECT_EQ(nextCallMoment(localMoment(2026, 12, 22, 1, 59, 30), times), localMoment(2026, 12, 22, 2, 0, 0));
    EXPECT_EQ(nextCallMoment(localMoment(2026, 12, 22, 2, 0, 59), times), localMoment(2026, 12, 22, 2, 0, 0));
    EXPECT_EQ(nextCallMoment(localMoment(2026, 12, 22, 2, 1, 0), times), localMoment(2026, 12, 23, 0, 30, 0));
    EXPECT_EQ(nextCallMoment(localMoment(2026, 12, 22, 0, 10, 0), times), localMoment(2026, 12, 22, 0, 30, 0));
    EXPECT_EQ(nextCallMoment(localMoment(2026, 12, 31, 23, 0, 0), times), localMoment(2027, 1, 1, 0, 30, 0));  // into the new year
}

// The board answers on a modem; at its time it stops answering, calls its nodes as a run
// without -a does (one completes, one never answers and is listed in the results posted to
// room 2), lets the board's lock go and answers again.
TEST(CallAt, AnsweringStopsAtTheTimeThePassesRunAndAnsweringResumes) {
    CallingBoard board;
    Session& s = board.s;
    // Far Board has nothing to send and hangs up.
    line::ScriptedLine& line = board.line();
    line.onSent(requestFrame(s.nc, requestTerminate), [](line::ScriptedLine& l) { l.setCarrier(false, 500); }, 1);
    drivertest::answerWholeCall(s);

    EXPECT_EQ(board.run(), 0) << s.console();

    const std::string sent = s.remote->sent();
    const size_t answered = sent.find("ATS0=1\r"), stopped = sent.find("ATS0=0\r"), dialled = sent.find("ATDT123\r");
    ASSERT_NE(dialled, std::string::npos) << s.console();
    EXPECT_LT(answered, stopped);
    EXPECT_LT(stopped, dialled);
    EXPECT_GE(s.remote->sentAt(dialled), 60000);  // not before 10:16
    EXPECT_LT(s.remote->sentAt(dialled), 65000);
    EXPECT_EQ(occurrences(sent, "ATDT555\r"), 5u);
    EXPECT_NE(sent.find("ATS0=1\r", sent.rfind("ATDT555\r")), std::string::npos);  // answering again

    EXPECT_EQ(s.hostFile("NET/NETLIST"),
              "Velmora Test,US 555 0100\r\nFar Board,123,2400,2026,12,22\r\nNowhere,555,2400,0,0,0\r\n");
    const std::string posted = s.hostFile("ROOM.002");
    EXPECT_NE(posted.find("Could not connect to:\n          Nowhere"), std::string::npos) << posted;
    const std::string& console = s.console();
    EXPECT_NE(console.find("No longer answering: the calls of 10:16."), std::string::npos) << console;
    EXPECT_LT(console.find("NETWORKING COMPLETED!"), console.rfind("Waiting for calls on port 1..."));
    dos::BoardLock other;
    EXPECT_TRUE(other.acquire(s.home(), 0));  // the passes' lock went with them
}

// A node that falls silent in the middle of the call ends the passes as it ends a calling
// run (the abort logged and posted, the spool files gone), but not the answering board.
TEST(CallAt, SilentNodeEndsThePassesAndTheBoardAnswersAgain) {
    CallingBoard board;
    Session& s = board.s;
    s.remote->on("\x07\x0D\x45", "\xF8\xF2\xBA")
        .on(requestFrame(s.nc, requestId), ACK + "C")
        .on(requestFrame(s.nc, requestXmodemCrc), ACK);
    // The line goes dead while the caller waits for the node's first block.
    board.line().onSent(requestFrame(s.nc, requestXmodemCrc) + "C",
                        [](line::ScriptedLine& l) { l.setCarrier(false, 5000); }, 1);
    EXPECT_EQ(board.run(), 0) << s.console();
    EXPECT_EQ(board.answering, 2) << s.console();
    EXPECT_NE(s.hostFile("ROOM.002").find("Net session aborted!"), std::string::npos) << s.console();
    EXPECT_EQ(s.console().find("NETWORKING COMPLETED!"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(s.dir.file("TMP")));
}
