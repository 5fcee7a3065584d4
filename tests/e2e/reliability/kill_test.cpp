// Programs killed with SIGKILL just before each of their changes to a board's files, and
// disks that fill up: the board still reads, no file is half written, and the next run goes
// on without losing or repeating a message number.
#include <fcntl.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/reliability/board_check.h"
#include "tests/e2e/reliability/exchange.h"
#include "tests/support/citadel_message.h"

namespace {

using reliability::hostText;
using testsupport::occurrences;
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

const int articleCount = 6;

// The last-read number of the Usenet log's one entry.
int usenetLastRead(const std::string& board) {
    const std::string log = hostText(board + "/NET/USENET.LOG");
    const size_t third = log.find('\n', log.find('\n') + 1);
    return third == std::string::npos ? -1 : std::atoi(log.c_str() + third + 1);
}

// A board whose Lobby scrolls on the next message, the newsgroup comp.test bound for Lobby,
// and its articles waiting in msgs.tmp.
void makeNewsBoard(const std::string& board) {
    reliability::makeExchangeBoard(board, true, true);
    testsupport::writeHostFile(board + "/msgs.tmp", reliability::newsArticles(1, articleCount));
}

// The changes a whole run of the program makes to a copy of the model board, in order.
std::vector<std::string> changesOfARun(const std::string& model, const std::string& board,
                                       const std::vector<std::string>& program) {
    std::vector<KilledRun> counting(1);
    counting[0].board = board;
    reliability::copyBoard(model, board);
    runAll(counting, program, {});
    EXPECT_EQ(counting[0].status, 0) << counting[0].output;
    return reliability::changesOf(counting[0].report);
}

// One copy of the model board for each change 1 .. count, each run to stop at its change.
std::vector<KilledRun> runsAtEachChange(const std::string& model, const TempDir& dir, size_t count) {
    std::vector<KilledRun> runs(count);
    for (size_t i = 0; i < count; ++i) {
        runs[i].board = dir.file("at" + std::to_string(i + 1));
        runs[i].killAt = long(i + 1);
        reliability::copyBoard(model, runs[i].board);
    }
    return runs;
}

// The next delivery, as newsfetch makes it: a msgs.tmp left unfinished stays for use2vel to
// finish; without one come the articles after the log's last-read number.
void deliverTheRest(const std::string& board, int articles) {
    const int lastRead = usenetLastRead(board);
    if (!std::filesystem::exists(board + "/msgs.tmp") && lastRead < articles)
        testsupport::writeHostFile(board + "/msgs.tmp", reliability::newsArticles(lastRead + 1, articles - lastRead));
}

// The killed runs checked (status 137, the board reads), `prepare` done on each board, and the
// program run again on each.
std::vector<KilledRun> runAgain(const std::vector<KilledRun>& runs, const std::vector<std::string>& program,
                                const std::function<std::string(size_t)>& trace,
                                const std::function<void(const std::string&)>& prepare = {}) {
    std::vector<KilledRun> again(runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(trace(k));
        EXPECT_EQ(runs[k].status, 137) << runs[k].output;
        reliability::expectBoardReads(runs[k].board);
        if (prepare) prepare(runs[k].board);
        again[k].board = runs[k].board;
    }
    runAll(again, program, {});
    return again;
}

// The kill points of a run, every stride-th of them (VELMORA_KILL_STRIDE; scripts/kills.sh runs
// them all), with the first and the last.
std::vector<size_t> everyStride(size_t count, size_t stride) {
    std::vector<size_t> points;
    for (size_t i = 0; i < count; i += stride) points.push_back(i);
    if (count && points.back() != count - 1) points.push_back(count - 1);
    return points;
}

size_t killStride(size_t fallback) {
    const char* stride = std::getenv("VELMORA_KILL_STRIDE");
    return stride && std::atol(stride) > 0 ? size_t(std::atol(stride)) : fallback;
}

}  // namespace

// use2vel killed before every change it makes: the import into Lobby (which scrolls it) with
// its progress mark, the summary in the system room, roomlist, the Usenet log. Run again, it
// finishes what was cut short: every article in Lobby once, every number once.
TEST(Kills, Use2velAtEveryChange) {
    TempDir dir;
    const std::string model = dir.file("model");
    makeNewsBoard(model);
    const std::vector<std::string> use2vel = {builtProgram("use2vel/use2vel")};

    const std::vector<std::string> changes = changesOfARun(model, dir.file("count"), use2vel);
    ASSERT_GT(changes.size(), 20u);

    std::vector<KilledRun> runs = runsAtEachChange(model, dir, changes.size());
    runAll(runs, use2vel, {});

    const std::vector<KilledRun> again = runAgain(
        runs, use2vel, [&](size_t i) { return "killed before " + changes[i]; },
        [](const std::string& board) { deliverTheRest(board, articleCount); });
    for (size_t i = 0; i < again.size(); ++i) {
        SCOPED_TRACE("killed before " + changes[i]);
        EXPECT_EQ(again[i].status, 0) << again[i].output;
        reliability::expectBoardReads(again[i].board);
        expectLobbyInStep(again[i].board);
        const std::string lobby = hostText(again[i].board + "/ROOM.000");
        for (int a = 1; a <= articleCount; ++a)
            EXPECT_EQ(occurrences(lobby, "Text of article " + std::to_string(a) + "."), 1u) << "article " << a;
        EXPECT_EQ(usenetLastRead(again[i].board), articleCount);
        EXPECT_FALSE(std::filesystem::exists(again[i].board + "/msgs.tmp"));
        EXPECT_FALSE(std::filesystem::exists(again[i].board + "/msgs.pos"));
    }
}

// use2vel importing into a room that starts empty (Tech), one article over 8 KB, killed before
// each of its changes and with each write to the room torn in half: the next run stores every
// article once, in order, indexed, roomlist and the log in step.
TEST(Kills, Use2velIntoAnEmptyRoomAtEveryChangeAndTornWrites) {
    TempDir dir;
    const std::string model = dir.file("model");
    const int articles = 70;
    reliability::makeExchangeBoard(model, true, false, "Tech");
    testsupport::writeHostFile(model + "/ROOM.003", "");
    testsupport::writeHostFile(model + "/INDEX.003", "");
    testsupport::writeHostFile(model + "/roomlist", std::regex_replace(hostText(model + "/roomlist"),
                                                                       std::regex("\r\nTech,([0-9]+),[0-9]+,[0-9]+"),
                                                                       "\r\nTech,$1,0,0"));
    std::string text = reliability::newsArticles(1, articles);
    std::string large;
    for (int line = 0; line < 120; ++line) large += std::string(79, char('a' + line % 26)) + "\n";
    text.replace(text.find("Text of article 3.\n"), 19, "Text of article 3.\n" + large);
    testsupport::writeHostFile(model + "/msgs.tmp", text);
    const std::vector<std::string> use2vel = {builtProgram("use2vel/use2vel")};
    const std::vector<std::string> changes = changesOfARun(model, dir.file("count"), use2vel);
    ASSERT_GT(changes.size(), 10u);

    std::vector<size_t> tearable;
    for (size_t i = 0; i < changes.size(); ++i)
        if (std::regex_search(changes[i], std::regex(" write (ROOM|INDEX)\\.003$"))) tearable.push_back(i);
    struct Mode {
        const char* name;
        std::vector<size_t> points;
        std::vector<std::string> env;
    };
    const Mode modes[] = {{"killed before ", everyStride(changes.size(), killStride(1)), {}},
                          {"torn at ", tearable, {"KILLAT_TORN=1"}}};
    for (const Mode& mode : modes) {
        std::vector<KilledRun> runs(mode.points.size());
        for (size_t k = 0; k < runs.size(); ++k) {
            runs[k].board = dir.file(std::string(mode.env.empty() ? "at" : "torn") + std::to_string(mode.points[k] + 1));
            runs[k].killAt = long(mode.points[k] + 1);
            reliability::copyBoard(model, runs[k].board);
        }
        runAll(runs, use2vel, mode.env);
        const std::vector<KilledRun> again = runAgain(
            runs, use2vel, [&](size_t k) { return mode.name + changes[mode.points[k]]; },
            [](const std::string& board) { deliverTheRest(board, articles); });
        for (size_t k = 0; k < again.size(); ++k) {
            SCOPED_TRACE(mode.name + changes[mode.points[k]]);
            EXPECT_EQ(again[k].status, 0) << again[k].output;
            const std::string tech = hostText(again[k].board + "/ROOM.003");
            const std::vector<long> numbers = reliability::recordNumbers(tech);
            EXPECT_EQ(reliability::indexedNumbers(tech, hostText(again[k].board + "/INDEX.003")), numbers);
            ASSERT_EQ(numbers.size(), size_t(articles));
            size_t at = 0;
            for (int a = 1; a <= articles; ++a) {
                const std::string line = "Text of article " + std::to_string(a) + ".\n";
                EXPECT_EQ(occurrences(tech, line), 1u) << a;
                const size_t found = tech.find(line);
                EXPECT_TRUE(found != std::string::npos && found >= at) << a << " out of order";
                at = found == std::string::npos ? at : found;
                EXPECT_EQ(numbers[size_t(a - 1)], a);
            }
            EXPECT_NE(hostText(again[k].board + "/roomlist").find("\r\nTech,1,1," + std::to_string(articles) + "\r\n"),
                      std::string::npos)
                << hostText(again[k].board + "/roomlist");
            EXPECT_EQ(usenetLastRead(again[k].board), articles);
            EXPECT_FALSE(std::filesystem::exists(again[k].board + "/msgs.pos"));
        }
        std::printf("use2vel into an empty room: %s%zu points\n", mode.name, mode.points.size());
    }
}

// use2vel on a disk that fills up at each of its changes: every write from there on fails.
// It ends by itself with a message naming the full disk, the board reads as before or as
// after, never half, and once there is room again the next run stores every article once.
TEST(FullDisk, Use2velFromEveryChangeOn) {
    TempDir dir;
    const std::string model = dir.file("model");
    makeNewsBoard(model);
    const std::vector<std::string> use2vel = {builtProgram("use2vel/use2vel")};
    const std::vector<std::string> changes = changesOfARun(model, dir.file("count"), use2vel);
    ASSERT_GT(changes.size(), 20u);

    std::vector<KilledRun> runs = runsAtEachChange(model, dir, changes.size());
    runAll(runs, use2vel, {}, true);
    std::vector<KilledRun> again(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("disk full from " + changes[i]);
        // A room's index that cannot be rebuilt, a batch of articles or the progress mark
        // that cannot be written, or the log that cannot be rewritten after the import, ends
        // the program with status 2 and its message.
        EXPECT_TRUE(runs[i].status == 0 || runs[i].status == 2) << runs[i].status << runs[i].output;
        if (runs[i].status == 2) {
            const std::string& out = runs[i].output;
            EXPECT_TRUE(out.find("\n\aERROR IN CREATING INDEX FOR ROOM") != std::string::npos ||
                        out.find(": No space left on device.") != std::string::npos ||
                        out.find("ERROR -- Could not rewrite .\\NET\\USENET.LOG") != std::string::npos)
                << out;
        }
        reliability::expectBoardReads(runs[i].board);
        deliverTheRest(runs[i].board, articleCount);
        again[i].board = runs[i].board;
    }
    runAll(again, use2vel, {});
    for (size_t i = 0; i < again.size(); ++i) {
        SCOPED_TRACE("disk full from " + changes[i]);
        EXPECT_EQ(again[i].status, 0) << again[i].output;
        expectLobbyInStep(again[i].board);
        const std::string lobby = hostText(again[i].board + "/ROOM.000");
        for (int a = 1; a <= articleCount; ++a)
            EXPECT_EQ(occurrences(lobby, "Text of article " + std::to_string(a) + "."), 1u) << "article " << a;
    }
}

// netcall killed before changes of a whole call: spooling, the net room rewrites, the incoming
// spool, translation into Lobby (which scrolls it) with its progress mark, NETLIST, the log
// posting, the spool removal. The board reads, and a second run goes on in step. A kill after
// a room was delivered leaves the rest to the second run; citnode answers the second call with
// the same rooms, which the board has stored already: each message is on the board once.
TEST(Kills, NetcallAtChangesOfACall) {
    const std::vector<std::string> noLeaks = {"ASAN_OPTIONS=detect_leaks=0"};
    reliability::FaultyExchange counting;
    ASSERT_TRUE(counting.start({}, false, true));
    const std::string countReport = counting.dir.file("count.report");
    counting.call("xmodem", {killat(), "0", counting.board, countReport}, noLeaks);
    ASSERT_EQ(counting.netcall->wait(120000), 0) << counting.output();
    const std::vector<std::string> changes = reliability::changesOf(hostText(countReport));
    ASSERT_GT(changes.size(), 20u) << hostText(countReport);

    // Every change but the middle of the scroll's copy, which is all alike.
    std::vector<size_t> points;
    for (size_t i = 0; i < changes.size(); ++i) {
        const bool copying = changes[i].ends_with(" write ROOM.TMP");
        const bool firstOrLast = i == 0 || i + 1 == changes.size() || !changes[i - 1].ends_with(" write ROOM.TMP") ||
                                 !changes[i + 1].ends_with(" write ROOM.TMP");
        if (!copying || firstOrLast) points.push_back(i);
    }
    std::printf("netcall: %zu kill points of the %zu changes of a call\n", points.size(), changes.size());
    std::vector<std::unique_ptr<reliability::FaultyExchange>> runs;
    for (size_t i : points) {
        runs.push_back(std::make_unique<reliability::FaultyExchange>());
        reliability::FaultyExchange& e = *runs.back();
        ASSERT_TRUE(e.start({}, false, true));
        e.call("xmodem", {killat(), std::to_string(i + 1), e.board, e.dir.file("report")}, noLeaks);
    }
    for (auto& e : runs) e->netcall->wait(150000);
    // The node's messages on the board, by their author lines: Ann and Bob in Lobby, Cid in Mail.
    const auto nodeMessages = [](const reliability::FaultyExchange& e) {
        const std::string lobby = e.boardFile("ROOM.000");
        return std::vector<size_t>{occurrences(lobby, "\nAnn\n"), occurrences(lobby, "\nBob\n"),
                                   occurrences(e.boardFile("ROOM.001"), "\nCid\n")};
    };
    std::vector<std::vector<size_t>> afterKill;
    std::vector<bool> markLeft;
    for (size_t k = 0; k < runs.size(); ++k) {
        reliability::FaultyExchange& e = *runs[k];
        SCOPED_TRACE("killed before " + changes[points[k]]);
        EXPECT_EQ(e.netcall->wait(0), 137) << e.output();
        reliability::expectBoardReads(e.board);
        afterKill.push_back(nodeMessages(e));
        markLeft.push_back(std::filesystem::exists(e.board + "/TMP/SPOOL.IN") &&
                           std::filesystem::exists(e.board + "/TMP/SPOOL.POS"));
        e.call("xmodem");
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        reliability::FaultyExchange& e = *runs[k];
        SCOPED_TRACE("killed before " + changes[points[k]]);
        EXPECT_EQ(e.netcall->wait(150000), 0) << e.output();
        reliability::expectBoardReads(e.board);
        expectLobbyInStep(e.board);
        EXPECT_TRUE(reliability::tmpIsEmpty(e.board));
        const std::vector<size_t> before = afterKill[k];
        const std::vector<size_t> after = nodeMessages(e);
        // The second call brings the same messages again; the receive ledger passes them over.
        if (markLeft[k]) {
            // The rest of the first call's file was stored by the second run, and the second
            // call's resend passed over: once each.
            EXPECT_NE(e.output().find("Finishing the translation of the messages from Citadel Demo"),
                      std::string::npos)
                << e.output();
            for (size_t n : after) EXPECT_EQ(n, 1u);
        } else {
            // The first call's messages all stored or none; after the second call, once each.
            for (size_t m = 0; m < after.size(); ++m) {
                EXPECT_EQ(before[m], before[0]) << m;
                EXPECT_EQ(after[m], 1u) << m;
            }
        }
        std::printf("netcall killed before %s: board reads, next run in step\n", changes[points[k]].c_str());
    }
}

namespace {

// A received SPOOL.IN of a completed call with its mark, on the exchange board: Lobby full (it
// scrolls on the first message), Tech emptied (it starts empty), one message larger than 8 KB.
// The first half goes to Lobby, the rest alternates between Tech and Lobby, so that batches of
// one room and of one message each are both written.
struct TranslationBoard {
    // VELMORA_KILL_MESSAGES makes the file longer for a campaign (scripts/kills.sh).
    static inline const int messages = [] {
        const char* count = std::getenv("VELMORA_KILL_MESSAGES");
        return count && std::atoi(count) > 8 ? std::atoi(count) : 48;
    }();
    static std::string body(int m) {
        std::string text = "Message " + std::to_string(m) + ".\n";
        if (m == 5) text += std::string(9000, 'k') + "\n";  // a record larger than 8 KB
        return text;
    }
    static const char* roomOf(int m) { return m <= messages / 2 || m % 2 == 0 ? "Lobby" : "Tech"; }

    static void make(const std::string& board) {
        reliability::makeExchangeBoard(board, false, true);
        testsupport::writeHostFile(board + "/ROOM.003", "");
        testsupport::writeHostFile(board + "/INDEX.003", "");
        const std::string roomlist = hostText(board + "/roomlist");
        testsupport::writeHostFile(board + "/roomlist",
                                   std::regex_replace(roomlist, std::regex("\r\nTech,([0-9]+),[0-9]+,[0-9]+"),
                                                      "\r\nTech,$1,0,0"));
        std::string spoolIn;
        for (int m = 1; m <= messages; ++m) spoolIn += citadelMessage("Ann", roomOf(m), body(m));
        testsupport::writeHostFile(board + "/TMP/SPOOL.IN", spoolIn);
        testsupport::writeHostFile(board + "/TMP/SPOOL.POS", "0 0 Citadel Demo\r\n");
    }

    // Every message once, in its room, in order; each room's records indexed, numbered on, in
    // step with roomlist; nothing left to translate.
    static void expectEachOnce(const std::string& board) {
        reliability::expectBoardReads(board);
        const std::string lobby = hostText(board + "/ROOM.000"), tech = hostText(board + "/ROOM.003");
        size_t lobbyAt = 0, techAt = 0;
        for (int m = 1; m <= messages; ++m) {
            const std::string text = "Message " + std::to_string(m) + ".\n";
            const bool inLobby = std::string(roomOf(m)) == "Lobby";
            const std::string& room = inLobby ? lobby : tech;
            EXPECT_EQ(occurrences(lobby, text) + occurrences(tech, text), 1u) << text;
            size_t& at = inLobby ? lobbyAt : techAt;
            const size_t found = room.find(text);
            EXPECT_TRUE(found != std::string::npos && found >= at) << text << " out of order";
            if (found != std::string::npos) at = found;
        }
        const std::string roomlist = hostText(board + "/roomlist");
        for (const char* name : {"Lobby", "Tech"}) {
            SCOPED_TRACE(name);
            const std::string file = std::string(name) == "Lobby" ? "000" : "003";
            const std::string data = hostText(board + "/ROOM." + file);
            const std::vector<long> numbers = reliability::recordNumbers(data);
            EXPECT_EQ(reliability::indexedNumbers(data, hostText(board + "/INDEX." + file)), numbers);
            ASSERT_FALSE(numbers.empty());
            for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "record " << i;
            const size_t line = roomlist.find(std::string("\n") + name + ",") + 1;
            const std::vector<std::string> fields = [&] {
                std::vector<std::string> f;
                std::stringstream in(roomlist.substr(line, roomlist.find('\r', line) - line));
                for (std::string part; std::getline(in, part, ',');) f.push_back(part);
                return f;
            }();
            ASSERT_GE(fields.size(), 4u);
            EXPECT_EQ(std::stol(fields[2]), numbers.front());
            EXPECT_EQ(std::stol(fields[3]), numbers.back());
        }
        EXPECT_TRUE(reliability::tmpIsEmpty(board));
    }
};

const std::vector<std::string> translateCut = {builtProgram("tests/e2e/reliability/translate_cut")};

// Runs the translation on a copy of the model at each point (killed there, or with torn the
// write there cut to half), then again: every message once.
void killTranslationAt(const std::string& model, const TempDir& dir, const std::vector<std::string>& changes,
                       const std::vector<size_t>& points, bool torn) {
    std::vector<KilledRun> runs(points.size());
    for (size_t k = 0; k < points.size(); ++k) {
        runs[k].board = dir.file((torn ? "torn" : "at") + std::to_string(points[k] + 1));
        runs[k].killAt = long(points[k] + 1);
        reliability::copyBoard(model, runs[k].board);
    }
    runAll(runs, translateCut, torn ? std::vector<std::string>{"KILLAT_TORN=1"} : std::vector<std::string>{});
    const std::vector<KilledRun> again = runAgain(
        runs, translateCut, [&](size_t k) { return (torn ? "torn at " : "killed before ") + changes[points[k]]; });
    for (size_t k = 0; k < again.size(); ++k) {
        SCOPED_TRACE((torn ? "torn at " : "killed before ") + changes[points[k]]);
        EXPECT_EQ(again[k].status, 0) << again[k].output;
        TranslationBoard::expectEachOnce(again[k].board);
    }
}

}  // namespace

// The translation of a completed call's SPOOL.IN killed before its changes (a room that scrolls,
// a room that starts empty, a record larger than 8 KB), and with each large write torn in half:
// the next run stores every message once.
TEST(Kills, TranslationAtItsChangesAndTornWrites) {
    TempDir dir;
    const std::string model = dir.file("model");
    TranslationBoard::make(model);
    const std::vector<std::string> changes = changesOfARun(model, dir.file("count"), translateCut);
    ASSERT_GT(changes.size(), 20u);
    TranslationBoard::expectEachOnce(dir.file("count"));

    const std::vector<size_t> points = everyStride(changes.size(), killStride(1));
    std::printf("translation: %zu kill points of the %zu changes\n", points.size(), changes.size());
    killTranslationAt(model, dir, changes, points, false);

    std::vector<size_t> large;
    for (size_t i = 0; i < changes.size(); ++i)
        if (std::regex_search(changes[i], std::regex(" write (ROOM|INDEX)\\.00[03]$"))) large.push_back(i);
    std::printf("translation: %zu writes torn\n", large.size());
    killTranslationAt(model, dir, changes, large, true);
}

// The translation on a disk that fills up from each of its changes on: it ends by itself, the
// board reads, and once there is room again the next run stores every message once.
TEST(FullDisk, TranslationFromEachChangeOn) {
    TempDir dir;
    const std::string model = dir.file("model");
    TranslationBoard::make(model);
    const std::vector<std::string> changes = changesOfARun(model, dir.file("count"), translateCut);
    const std::vector<size_t> points = everyStride(changes.size(), killStride(1));
    std::vector<KilledRun> runs(points.size());
    for (size_t k = 0; k < points.size(); ++k) {
        runs[k].board = dir.file("full" + std::to_string(points[k] + 1));
        runs[k].killAt = long(points[k] + 1);
        reliability::copyBoard(model, runs[k].board);
    }
    runAll(runs, translateCut, {}, true);
    std::vector<KilledRun> again(runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE("disk full from " + changes[points[k]]);
        EXPECT_TRUE(runs[k].status == 0 || runs[k].status == 2) << runs[k].status << runs[k].output;
        reliability::expectBoardReads(runs[k].board);
        again[k].board = runs[k].board;
    }
    runAll(again, translateCut, {});
    for (size_t k = 0; k < again.size(); ++k) {
        SCOPED_TRACE("disk full from " + changes[points[k]]);
        EXPECT_EQ(again[k].status, 0) << again[k].output;
        TranslationBoard::expectEachOnce(again[k].board);
    }
}

// Types keys into a FIFO one at a time, as a sysop would, so a door reads each on its own.
class SlowTypist {
public:
    SlowTypist(const std::string& fifo, std::string keys) {
        mkfifo(fifo.c_str(), 0600);
        thread_ = std::thread([fifo, keys] {
            // Read and write, so the open never waits for the door and a door gone early costs no SIGPIPE.
            int fd = open(fifo.c_str(), O_RDWR);
            for (char key : keys) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                if (fd < 0 || write(fd, &key, 1) != 1) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (fd >= 0) close(fd);
        });
    }
    ~SlowTypist() { thread_.join(); }

private:
    std::thread thread_;
};

// The keys of one session: R (net rooms of node 0), D and Y (delete Lobby: NETROOMS.000 is
// rewritten at once), Esc, Esc, S (save the node list: NETLIST is rewritten).
const char* const neteditKeys = "rdy\x1b\x1bs";

const std::vector<std::string> neteditAtConsole = {builtProgram("netedit/netedit"), "e", "2400", "1", "0", "1",
                                                   ".\\", ".\\", "Sys", "Op", "!", "x", "!", "Lobby", "!"};

// netedit at the console, killed before each change of a session.
TEST(Kills, NeteditAtEveryChange) {
    TempDir dir;
    const std::string model = dir.file("model");
    reliability::makeExchangeBoard(model);
    std::vector<KilledRun> counting(1);
    counting[0].board = dir.file("count");
    reliability::copyBoard(model, counting[0].board);
    {
        SlowTypist typist(dir.file("keys0"), neteditKeys);
        runAll(counting, neteditAtConsole, {"KILLAT_STDIN=" + dir.file("keys0")}, false, 20000);
    }
    ASSERT_EQ(counting[0].status, 0) << counting[0].output;
    const std::vector<std::string> changes = reliability::changesOf(counting[0].report);
    ASSERT_GE(changes.size(), 4u) << counting[0].report;
    const std::string netRoomsAfter = hostText(counting[0].board + "/NET/NETROOMS.000");
    const std::string netListAfter = hostText(counting[0].board + "/NET/NETLIST");
    EXPECT_EQ(netRoomsAfter, "Mail,001,0,0\r\nTech,003,0,0\r\n");
    std::printf("netedit: %zu kill points\n", changes.size());
    for (const std::string& c : changes) std::printf("  %s\n", c.c_str());

    std::vector<KilledRun> runs(changes.size());
    std::vector<std::unique_ptr<SlowTypist>> typists;
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].board = dir.file("k" + std::to_string(i + 1));
        runs[i].killAt = long(i + 1);
        reliability::copyBoard(model, runs[i].board);
    }
    // Each run its own typist; the runs go one after another so each reads its own keys.
    for (size_t i = 0; i < runs.size(); ++i) {
        std::vector<KilledRun> one(1);
        one[0] = std::move(runs[i]);
        {
            const std::string fifo = dir.file("keys" + std::to_string(i + 1));
            SlowTypist typist(fifo, neteditKeys);
            runAll(one, neteditAtConsole, {"KILLAT_STDIN=" + fifo}, false, 20000);
        }
        runs[i] = std::move(one[0]);
        SCOPED_TRACE("killed before " + changes[i]);
        EXPECT_EQ(runs[i].status, 137) << runs[i].output;
        reliability::expectBoardReads(runs[i].board);
        // Each rewritten file is the old one or the new one, whole.
        const std::string netRooms = hostText(runs[i].board + "/NET/NETROOMS.000");
        const std::string netList = hostText(runs[i].board + "/NET/NETLIST");
        EXPECT_TRUE(netRooms == hostText(model + "/NET/NETROOMS.000") || netRooms == netRoomsAfter) << netRooms;
        EXPECT_TRUE(netList == hostText(model + "/NET/NETLIST") || netList == netListAfter) << netList;
    }
}

// netcall on a disk that fills up at the first change of each kind in a call: spool files,
// the session log, net room and node list rewrites, the incoming spool, translation, the
// scroll, the posting. It ends by itself, the board reads, nothing is left in TMP.
TEST(FullDisk, NetcallFromEachKindOfChangeOn) {
    const std::vector<std::string> noLeaks = {"ASAN_OPTIONS=detect_leaks=0"};
    reliability::FaultyExchange counting;
    ASSERT_TRUE(counting.start({}, false, true));
    const std::string countReport = counting.dir.file("count.report");
    counting.call("xmodem", {killat(), "0", counting.board, countReport}, noLeaks);
    ASSERT_EQ(counting.netcall->wait(120000), 0) << counting.output();
    const std::vector<std::string> changes = reliability::changesOf(hostText(countReport));

    // A change's kind: its call and its file, temporary names taken as their file's and room
    // and node numbers left out (SPOOL000.000 and SPOOL003.000 are one kind).
    std::set<std::string> kinds;
    std::vector<size_t> points;
    for (size_t i = 0; i < changes.size(); ++i) {
        std::string kind = changes[i].substr(changes[i].find(' ') + 1);
        kind = std::regex_replace(kind, std::regex("\\.[A-Za-z0-9]{6}$"), "");
        kind = std::regex_replace(kind, std::regex("[./]+"), "/");
        kind = std::regex_replace(kind, std::regex("[0-9]"), "");
        if (kinds.insert(kind).second) points.push_back(i);
    }
    std::vector<std::unique_ptr<reliability::FaultyExchange>> runs;
    for (size_t i : points) {
        runs.push_back(std::make_unique<reliability::FaultyExchange>());
        reliability::FaultyExchange& e = *runs.back();
        ASSERT_TRUE(e.start({}, false, true));
        std::vector<std::string> env = noLeaks;
        env.push_back("KILLAT_FULL=1");
        e.call("xmodem", {killat(), std::to_string(i + 1), e.board, e.dir.file("report")}, env);
    }
    // A call whose incoming spool file cannot be written fails and would be tried five times:
    // the first failure is enough, the operator's break then ends the run (status 1).
    for (bool waiting = true; waiting;) {
        waiting = false;
        for (auto& e : runs) {
            if (e->netcall->wait(1) != -1) continue;
            if (e->output().find(" to the incoming spool file.") != std::string::npos) killpg(e->netcall->pid(), SIGINT);
            waiting = true;
        }
        if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        reliability::FaultyExchange& e = *runs[k];
        SCOPED_TRACE("disk full from " + changes[points[k]]);
        const int status = e.netcall->wait(1);
        EXPECT_TRUE(status == 0 || status == 1 || status == 2) << status << "\n" << e.output();
        if (status == 2) {
            EXPECT_NE(e.output().find("\n\aERROR IN CREATING INDEX FOR ROOM"), std::string::npos);
        }
        reliability::expectBoardReads(e.board);
        // The fatal end of a failed index rebuild leaves the spool files; the next run
        // replaces them. Received messages the disk could not take wait in TMP with their
        // mark, and the next run, the disk no longer full, stores them and empties TMP.
        if (status == 0 && !reliability::tmpIsEmpty(e.board)) {
            Child next(ChildSpec{translateCut, e.board, {}, e.dir.file("next")});
            EXPECT_EQ(next.wait(60000), 0) << hostText(e.dir.file("next"));
        }
        if (status == 0) {
            EXPECT_TRUE(reliability::tmpIsEmpty(e.board));
        }
        std::printf("==== netcall, disk full from %s: status %d\n%s\n", changes[points[k]].c_str(), status,
                    e.output().c_str());
    }
}

// A disk full only while one file is written. An outgoing spool file that cannot be written:
// its room is not sent and its last-sent number stays, the other rooms go. The incoming spool
// file: no call passes for complete, the node's rooms stay with the node, the board unchanged.
TEST(FullDisk, NetcallLosesNoRoomToAFileNotWritten) {
    const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0", "KILLAT_FULL=1"};
    reliability::FaultyExchange outgoing;
    ASSERT_TRUE(outgoing.start({}));
    std::vector<std::string> only = env;
    only.push_back("KILLAT_ONLY=TMP/SPOOL000");
    outgoing.call("xmodem", {killat(), "1", outgoing.board, outgoing.dir.file("report")}, only);

    reliability::FaultyExchange incoming;
    ASSERT_TRUE(incoming.start({}));
    const std::string before = incoming.boardFile("ROOM.000") + incoming.boardFile("ROOM.001");
    only = env;
    only.push_back("KILLAT_ONLY=TMP/SPOOL.IN");
    incoming.call("xmodem", {killat(), "1", incoming.board, incoming.dir.file("report")}, only);

    ASSERT_EQ(outgoing.netcall->wait(150000), 0) << outgoing.output();
    EXPECT_NE(outgoing.output().find("Could not write .\\TMP\\SPOOL000.000; room not spooled."), std::string::npos);
    EXPECT_EQ(outgoing.boardFile("NET/NETROOMS.000"), "Lobby,000,0,0\r\nMail,001,0,1\r\nTech,003,0,1\r\n");
    EXPECT_FALSE(std::filesystem::exists(outgoing.received + "/Lobby"));
    EXPECT_TRUE(std::filesystem::exists(outgoing.received + "/Tech"));

    // The first call is enough to see; the operator's break then ends the run.
    for (int i = 0; i < 1200 && incoming.output().find(" to the incoming spool file.") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    killpg(incoming.netcall->pid(), SIGINT);
    EXPECT_EQ(incoming.netcall->wait(60000), 1) << incoming.output();
    const std::string out = incoming.output();
    EXPECT_NE(out.find("Could not write Mail to the incoming spool file."), std::string::npos) << out;
    EXPECT_EQ(out.find("successfully completed"), std::string::npos) << out;
    EXPECT_EQ(incoming.boardFile("ROOM.000") + incoming.boardFile("ROOM.001"), before);
    EXPECT_EQ(incoming.transcript().find("sent room Mail 1 blocks\nsent request Lobby"), std::string::npos)
        << incoming.transcript();
    EXPECT_TRUE(reliability::tmpIsEmpty(incoming.board));
}

namespace {

// A tmpfs mounted for one test, detached at its end.
struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
};

// Fills the filesystem holding `dir` with one file, dir/filler, leaving `freeKb` kilobytes.
void fillLeaving(const std::string& dir, long freeKb) {
    std::FILE* filler = std::fopen((dir + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(1024, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    const uintmax_t size = std::filesystem::file_size(dir + "/filler"), left = uintmax_t(freeKb) * 1024;
    std::filesystem::resize_file(dir + "/filler", size > left ? size - left : 0);
}

}  // namespace

// A real filesystem that fills up (a small tmpfs, where this machine lets the test mount one):
// use2vel on a board with a few kilobytes free ends by itself with its messages, and once
// space is freed the board reads and the next run is in step.
TEST(FullDisk, Use2velOnASmallFilesystem) {
    TempDir dir;
    const std::string mount = dir.file("disk");
    std::filesystem::create_directories(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const Unmount unmount{mount};
    const std::string board = mount + "/board";
    makeNewsBoard(board);
    // Leave a few kilobytes: enough to start, not enough to scroll Lobby or finish the import.
    ASSERT_NO_FATAL_FAILURE(fillLeaving(mount, 6));
    const std::string roomlist = hostText(board + "/roomlist"), usenetLog = hostText(board + "/NET/USENET.LOG");
    Child use2vel(ChildSpec{{builtProgram("use2vel/use2vel")}, board, {}, dir.file("out")});
    const int status = use2vel.wait(60000);
    const std::string out = hostText(dir.file("out"));
    EXPECT_TRUE(status == 0 || status == 2) << status << out;
    std::printf("use2vel on a full tmpfs, status %d:\n%s\n", status, out.c_str());

    std::filesystem::remove(mount + "/filler");
    reliability::expectBoardReads(board);
    testsupport::writeHostFile(board + "/msgs.tmp", reliability::newsArticles(1, articleCount));
    Child again(ChildSpec{{builtProgram("use2vel/use2vel")}, board, {}, dir.file("again")});
    EXPECT_EQ(again.wait(60000), 0) << hostText(dir.file("again"));
    expectLobbyInStep(board);
}

// The translation on a real filesystem that fills up (a small tmpfs, where this machine lets
// the test mount one), left with a few kilobytes at several levels: it ends by itself, and once
// space is freed the next run stores every message once.
TEST(FullDisk, TranslationOnASmallFilesystemAtSeveralLevels) {
    for (const long freeKb : {0L, 4L, 12L, 40L, 120L}) {
        SCOPED_TRACE(std::to_string(freeKb) + " KB free");
        TempDir dir;
        const std::string mount = dir.file("disk");
        std::filesystem::create_directories(mount);
        if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=2m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
        const Unmount unmount{mount};
        const std::string board = mount + "/board";
        TranslationBoard::make(board);
        ASSERT_NO_FATAL_FAILURE(fillLeaving(mount, freeKb));
        Child first(ChildSpec{translateCut, board, {}, dir.file("out")});
        const int status = first.wait(60000);
        EXPECT_TRUE(status == 0 || status == 2) << status << hostText(dir.file("out"));
        std::filesystem::remove(mount + "/filler");
        reliability::expectBoardReads(board);
        Child again(ChildSpec{translateCut, board, {}, dir.file("again")});
        EXPECT_EQ(again.wait(60000), 0) << hostText(dir.file("again"));
        TranslationBoard::expectEachOnce(board);
    }
}

// A full disk with no room for ROOM.TMP: each scroll fails and leaves Lobby as it was, and
// each new message still gets a number of its own.
TEST(FullDisk, Use2velWhenNoScrollCanBeWritten) {
    TempDir dir;
    std::vector<KilledRun> runs(1);
    runs[0].board = dir.file("b");
    runs[0].killAt = 1;
    makeNewsBoard(runs[0].board);
    runAll(runs, {builtProgram("use2vel/use2vel")}, {"KILLAT_ONLY=ROOM.TMP"}, true);
    EXPECT_EQ(runs[0].status, 0) << runs[0].output;
    reliability::expectBoardReads(runs[0].board);
    expectLobbyInStep(runs[0].board);
    const std::string lobby = hostText(runs[0].board + "/ROOM.000");
    for (int a = 1; a <= articleCount; ++a)
        EXPECT_EQ(occurrences(lobby, "Text of article " + std::to_string(a) + "."), 1u) << a;
}
