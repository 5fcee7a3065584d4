// netcall against citnode over a faulty line: every fault in both transfer modes, checked
// for what may never happen to a board or a node, whatever the line does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/reliability/exchange.h"

namespace {

using reliability::FaultyExchange;
using reliability::hostText;

struct FaultCase {
    const char* name;
    std::vector<std::string> relay;  // faultline's options
};

// Byte counts place a fault in a phase of the call. A clean call carries about 5100 bytes up
// (stabilisation, I.D. and protocol in the first 300, then the three rooms, the end block in
// the last 133) and about 1800 down (replies up to about 900, then role reversal and the
// node's two rooms).
const std::vector<FaultCase> faultCases = {
    {"clean", {}},
    {"flips", {"--flip", "0.001", "--seed", "11", "--faulty", "2"}},
    {"drops", {"--drop", "0.001", "--seed", "12", "--faulty", "2"}},
    {"duplicates", {"--duplicate", "0.001", "--seed", "13", "--faulty", "2"}},
    {"all-three", {"--flip", "0.0005", "--drop", "0.0005", "--duplicate", "0.0005", "--seed", "14", "--faulty", "2"}},
    {"delays", {"--delay", "0.003", "--delay-ms", "900", "--seed", "15"}},
    {"stall-sending", {"--direction", "up", "--stall-after", "2500", "--stall-ms", "12000", "--faulty", "1"}},
    {"stall-receiving", {"--direction", "down", "--stall-after", "1300", "--stall-ms", "12000", "--faulty", "1"}},
    {"cut-stabilisation", {"--direction", "up", "--cut-after", "4", "--faulty", "1"}},
    {"cut-id", {"--direction", "up", "--cut-after", "150", "--faulty", "1"}},
    {"cut-sending", {"--direction", "up", "--cut-after", "2500", "--faulty", "1"}},
    {"cut-replies", {"--direction", "down", "--cut-after", "600", "--faulty", "1"}},
    {"cut-receiving", {"--direction", "down", "--cut-after", "1300", "--faulty", "1"}},
    {"cut-end", {"--direction", "up", "--cut-after", "5000", "--faulty", "1"}},
    // The fifth 0x04 going up is the EOT of the first room; the eighth ACK coming down answers
    // a block of it.
    {"lost-eot", {"--direction", "up", "--lose", "0x04:5", "--faulty", "1"}},
    {"lost-ack", {"--direction", "down", "--lose", "0x06:8", "--faulty", "1"}},
};

// VELMORA_FAULT_SEED, added to every seed, draws other faults for a longer campaign.
std::vector<std::string> withSeed(std::vector<std::string> options) {
    const char* offset = std::getenv("VELMORA_FAULT_SEED");
    for (size_t i = 0; offset && i + 1 < options.size(); ++i) {
        if (options[i] == "--seed") options[i + 1] = std::to_string(std::stoll(options[i + 1]) + std::atoll(offset));
    }
    return options;
}

const char* const modes[] = {"xmodem", "wxmodem"};

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return std::to_string(tm.tm_year + 1900) + "," + std::to_string(tm.tm_mon + 1) + "," + std::to_string(tm.tm_mday);
}

// Line n (from 0) of a text.
std::string lineOf(const std::string& text, int n) {
    size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) {
        at = text.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

// What a run leaves that the checks compare: the rooms that travel, the node's received rooms.
struct Outcome {
    std::map<std::string, std::string> boardFiles;  // rooms 0, 1 and 3 with their indexes
    std::map<std::string, std::string> nodeRooms;   // what citnode stored, by room
    std::string roomlist;
    std::string netRooms;
    bool completed = false;
};

const char* const travellingFiles[] = {"ROOM.000", "INDEX.000", "ROOM.001", "INDEX.001", "ROOM.003", "INDEX.003"};
const char* const netRoomNames[] = {"Lobby", "Mail", "Tech"};

struct BoardRoom {
    std::string name;
    int number;
    std::string data, index;
    bool fromNode;
};
const BoardRoom boardRooms[] = {{"Lobby", 0, "ROOM.000", "INDEX.000", true},
                                {"Mail", 1, "ROOM.001", "INDEX.001", true},
                                {"Tech", 3, "ROOM.003", "INDEX.003", false}};

// The transcript of the node's last call: from its last "call N connected" line.
std::string lastCallOf(const std::string& transcript) {
    size_t last = 0;
    for (size_t at = transcript.find("call "); at != std::string::npos; at = transcript.find("call ", at + 1)) {
        if (at > 0 && transcript[at - 1] != '\n') continue;
        const std::string line = transcript.substr(at, transcript.find('\n', at) - at);
        if (line.ends_with(" connected")) last = at;
    }
    return transcript.substr(last);
}

Outcome outcomeOf(const FaultyExchange& e) {
    Outcome o;
    for (const char* f : travellingFiles) o.boardFiles[f] = e.boardFile(f);
    for (const char* r : netRoomNames) {
        if (std::filesystem::exists(e.received + "/" + r)) o.nodeRooms[r] = hostText(e.received + "/" + r);
    }
    o.roomlist = e.boardFile("roomlist");
    o.netRooms = e.boardFile("NET/NETROOMS.000");
    o.completed = e.boardFile("NET/NETLIST").find("Citadel Demo,5551234,2400," + today()) != std::string::npos;
    return o;
}

// The board before any call, for the runs that never complete.
Outcome untouched() {
    testsupport::TempDir dir;
    reliability::makeExchangeBoard(dir.file("b"));
    Outcome o;
    for (const char* f : travellingFiles) o.boardFiles[f] = hostText(dir.file("b/") + f);
    o.roomlist = hostText(dir.file("b/roomlist"));
    o.netRooms = hostText(dir.file("b/NET/NETROOMS.000"));
    return o;
}

// One run of netcall through the relay, waited for, and how long it took.
struct CaseRun {
    CaseRun(const std::vector<std::string>& relay, const char* mode) {
        started = exchange.start(withSeed(relay));
        if (started) exchange.call(mode);
    }
    // Waits up to the deadline for netcall to end.
    void wait(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point deadline) {
        while (status == -1) {
            status = exchange.netcall->wait(200);
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }
    FaultyExchange exchange;
    bool started = false;
    int status = -1;
    double seconds = 0;
};

// A fault case in one transfer mode, named "cut_id_wxmodem" and the like.
using MatrixCase = std::tuple<FaultCase, const char*>;

std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

}  // namespace

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {};

// Each case runs beside a clean call in xmodem, whose outcome is what a room that arrives must
// match (the clean xmodem case is its own).
TEST_P(FaultMatrix, EveryRoomArrivesWholeOrTheCallIsTriedAgain) {
    const FaultCase& fault = std::get<0>(GetParam());
    const char* const mode = std::get<1>(GetParam());
    const bool cleanXmodem = fault.relay.empty() && std::string(mode) == modes[0];
    CaseRun run(fault.relay, mode);
    ASSERT_TRUE(run.started) << fault.name;
    std::unique_ptr<CaseRun> clean = cleanXmodem ? nullptr : std::make_unique<CaseRun>(std::vector<std::string>{}, modes[0]);
    ASSERT_TRUE(!clean || clean->started);
    // Both at once: the case takes as long as its slower run, bounded here.
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(280);
    run.wait(started, deadline);
    if (clean) clean->wait(started, deadline);
    const CaseRun& referenceRun = clean ? *clean : run;

    const Outcome before = untouched();
    ASSERT_EQ(referenceRun.status, 0) << referenceRun.exchange.output();
    const Outcome reference = outcomeOf(referenceRun.exchange);
    ASSERT_TRUE(reference.completed);
    ASSERT_EQ(reference.nodeRooms.size(), 3u);
    if (fault.relay.empty()) {
        ASSERT_EQ(run.status, 0) << run.exchange.output();
        EXPECT_EQ(outcomeOf(run.exchange).boardFiles, reference.boardFiles);
    }

    FaultyExchange& e = run.exchange;
    SCOPED_TRACE("relay: " + e.relayLog());
    // Ends by itself, without a crash or a sanitizer's report.
    ASSERT_NE(run.status, -1) << "still running\n" << e.output();
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << e.output();
    EXPECT_EQ(e.output().find("Sanitizer"), std::string::npos) << e.output();
    EXPECT_EQ(e.output().find("runtime error"), std::string::npos) << e.output();
    EXPECT_TRUE(reliability::tmpIsEmpty(e.board));

    const Outcome o = outcomeOf(e);
    // The board: each room the node sends is as after a clean call or as before any call;
    // before, when the call never completed, or when the node never finished sending it
    // (it then keeps the room for the next call). Tech travels only out.
    const std::string lastCall = lastCallOf(e.transcript());
    const bool endedNormally = lastCall.find("ended normally") != std::string::npos;
    for (const BoardRoom& room : boardRooms) {
        SCOPED_TRACE(room.name);
        const std::string data = e.boardFile(room.data), index = e.boardFile(room.index);
        const std::string line = lineOf(o.roomlist, room.number);
        const bool arrived = room.fromNode && data == reference.boardFiles.at(room.data);
        if (arrived) {
            EXPECT_TRUE(o.completed);
            EXPECT_EQ(index, reference.boardFiles.at(room.index));
            EXPECT_EQ(line, lineOf(reference.roomlist, room.number));
        } else {
            EXPECT_EQ(data, before.boardFiles.at(room.data));
            EXPECT_EQ(index, before.boardFiles.at(room.index));
            EXPECT_EQ(line, lineOf(before.roomlist, room.number));
            const bool delivered = room.fromNode && endedNormally &&
                                   lastCall.find("sent room " + room.name + " ") != std::string::npos;
            EXPECT_FALSE(o.completed && delivered) << "the node sent it, the board lost it\n" << lastCall;
        }
    }

    // The node: a room it holds is whole; a room counted as sent is held.
    for (const auto& [room, text] : o.nodeRooms) EXPECT_EQ(text, reference.nodeRooms.at(room)) << room;
    for (int i = 0; i < 3; ++i) {
        const std::string line = lineOf(o.netRooms, i);
        const bool advanced = line != lineOf(before.netRooms, i);
        if (advanced) {
            // As after a clean call, or past it when the node's own messages, kept from a
            // call that failed, were stored before the room went out (they never go back).
            const std::string clean = lineOf(reference.netRooms, i);
            const size_t comma = clean.rfind(',') + 1;
            EXPECT_EQ(line.substr(0, comma), clean.substr(0, comma));
            EXPECT_GE(std::atol(line.c_str() + comma), std::atol(clean.c_str() + comma)) << line;
            EXPECT_TRUE(o.nodeRooms.count(netRoomNames[i])) << netRoomNames[i] << " counted as sent, never held";
        }
        if (o.completed) {
            EXPECT_TRUE(advanced) << line;
        }
    }
    if (fault.relay.empty()) {
        EXPECT_TRUE(o.completed);
    }
    // VELMORA_FAULT_KEEP names a directory that keeps every run's files for a closer look.
    if (const char* keep = std::getenv("VELMORA_FAULT_KEEP")) {
        std::filesystem::copy(e.dir.path(), std::string(keep) + "/" + fault.name + "-" + mode,
                              std::filesystem::copy_options::recursive);
    }
    const std::string log = e.relayLog();
    std::printf("%-18s %-8s status %d, %s, calls %zu, %.0f s\n", fault.name, mode, run.status,
                o.completed ? "completed" : "not completed",
                static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), run.seconds);
    std::printf("%s", log.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(faultCases), ::testing::ValuesIn(modes)), caseName);
