// Programs killed with SIGKILL just before each of their changes to a board's files, and
// disks that fill up: the board still reads, no file is half written, and the next run goes
// on without losing or repeating a message number.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/reliability/board_check.h"
#include "tests/e2e/reliability/exchange.h"

namespace {

using reliability::hostText;
using testsupport::TempDir;

std::string killat() { return builtProgram("tests/e2e/reliability/killat"); }

struct KilledRun {
    std::string board;
    long killAt = 0;
    std::unique_ptr<Child> child;
    int status = -1;
    std::string report;
    std::string output;
};

// Runs a program under killat in each board at once, each killed at its own point (or, with
// full, failing every write from that point as a full disk does).
void runAll(std::vector<KilledRun>& runs, const std::vector<std::string>& program,
            const std::vector<std::string>& environment, bool full = false, int timeoutMs = 60000) {
    const size_t batch = 16;
    for (size_t first = 0; first < runs.size(); first += batch) {
        const size_t last = std::min(runs.size(), first + batch);
        for (size_t i = first; i < last; ++i) {
            KilledRun& r = runs[i];
            std::vector<std::string> argv = {killat(), std::to_string(r.killAt), r.board, r.board + ".report"};
            argv.insert(argv.end(), program.begin(), program.end());
            std::vector<std::string> env = environment;
            env.push_back("ASAN_OPTIONS=detect_leaks=0");  // the leak check cannot run under ptrace
            if (full) env.push_back("KILLAT_FULL=1");
            r.child = std::make_unique<Child>(ChildSpec{argv, r.board, env, r.board + ".out"});
        }
        for (size_t i = first; i < last; ++i) {
            KilledRun& r = runs[i];
            r.status = r.child->wait(timeoutMs);
            r.child.reset();
            r.report = hostText(r.board + ".report");
            r.output = hostText(r.board + ".out");
        }
    }
}

// Lobby after the runs: numbered without a gap or a repeat, every record indexed, roomlist in step.
void expectLobbyInStep(const std::string& board) {
    const std::string data = hostText(board + "/ROOM.000");
    const std::vector<long> numbers = reliability::recordNumbers(data);
    EXPECT_EQ(reliability::indexedNumbers(data, hostText(board + "/INDEX.000")), numbers);
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "record " << i;
    ASSERT_FALSE(numbers.empty());
    const std::string roomlist = hostText(board + "/roomlist");
    const std::string line = roomlist.substr(0, roomlist.find('\r'));
    // The first number may stay behind the oldest record when a scroll was cut short before
    // roomlist was rewritten; the last number must match.
    EXPECT_TRUE(line.starts_with("Lobby,1,")) << line;
    EXPECT_TRUE(line.ends_with("," + std::to_string(numbers.back()))) << line;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const int articleCount = 6;

// A board whose Lobby scrolls on the next message, the newsgroup comp.test bound for Lobby,
// and its articles waiting in msgs.tmp.
void makeNewsBoard(const std::string& board) {
    reliability::makeExchangeBoard(board, true, true);
    testsupport::writeHostFile(board + "/msgs.tmp", reliability::newsArticles(1, articleCount));
}

}  // namespace

// use2vel killed before every change it makes: the import into Lobby (which scrolls it), the
// summary in the system room, roomlist, the Usenet log. Run again with the articles delivered
// again, it leaves every article in Lobby and every number once.
TEST(Kills, Use2velAtEveryChange) {
    TempDir dir;
    const std::string model = dir.file("model");
    makeNewsBoard(model);
    const std::vector<std::string> use2vel = {builtProgram("use2vel/use2vel")};

    std::vector<KilledRun> counting(1);
    counting[0].board = dir.file("count");
    reliability::copyBoard(model, counting[0].board);
    runAll(counting, use2vel, {});
    ASSERT_EQ(counting[0].status, 0) << counting[0].output;
    const std::vector<std::string> changes = reliability::changesOf(counting[0].report);
    ASSERT_GT(changes.size(), 20u) << counting[0].report;

    std::vector<KilledRun> runs(changes.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].board = dir.file("k" + std::to_string(i + 1));
        runs[i].killAt = long(i + 1);
        reliability::copyBoard(model, runs[i].board);
    }
    runAll(runs, use2vel, {});

    std::vector<KilledRun> again(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("killed before " + changes[i]);
        EXPECT_EQ(runs[i].status, 137) << runs[i].output;
        reliability::expectBoardReads(runs[i].board);
        // The next delivery of the newsgroup brings the same articles again.
        testsupport::writeHostFile(runs[i].board + "/msgs.tmp", reliability::newsArticles(1, articleCount));
        again[i].board = runs[i].board;
    }
    runAll(again, use2vel, {});
    std::set<size_t> repeats;
    for (size_t i = 0; i < again.size(); ++i) {
        SCOPED_TRACE("killed before " + changes[i]);
        EXPECT_EQ(again[i].status, 0) << again[i].output;
        reliability::expectBoardReads(again[i].board);
        expectLobbyInStep(again[i].board);
        const std::string lobby = hostText(again[i].board + "/ROOM.000");
        for (int a = 1; a <= articleCount; ++a) {
            const size_t n = occurrences(lobby, "Text of article " + std::to_string(a) + ".");
            EXPECT_GE(n, 1u) << "article " << a << " lost";
            if (n > 1) repeats.insert(i);
        }
    }
    std::printf("use2vel: %zu kill points; imported twice after a kill before:\n", changes.size());
    for (size_t i : repeats) std::printf("  %s\n", changes[i].c_str());
}
