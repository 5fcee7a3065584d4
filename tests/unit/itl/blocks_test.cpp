// get_block on a scripted line: retries, NAKs, a remote that stops, bytes passed unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netcall/itl/blocks.h"
#include "tests/support/itl_remote.h"

namespace {

using namespace itltest;

// Data bytes and checksum of one attempt, good or with the checksum's bytes swapped.
std::string body(const std::string& data, bool good) {
    std::string framed = frame(data, 1, false, !good);
    return framed.substr(3);
}

std::string sampleData() {
    std::string data;
    for (int i = 0; i < 128; ++i) data += static_cast<char>(i * 7 + 3);
    return data;
}

TEST(GetBlock, AttemptsAndRetries) {
    struct Case {
        const char* name;
        std::vector<bool> attempts;  // the checksum of each transmission is good or not
        int result;
        int naks;
    } cases[] = {
        {"good at once", {true}, 1, 0},
        {"good at the third attempt", {false, false, true}, 1, 2},
        {"good at the tenth attempt", {false, false, false, false, false, false, false, false, false, true}, 1, 9},
        {"low byte first every time", std::vector<bool>(10, false), 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const std::string data = sampleData();
        s.remote->then(body(data, c.attempts[0]));
        for (size_t i = 1; i < c.attempts.size(); ++i)
            s.remote->on("\x15", frame(data, 1, false, !c.attempts[i]));
        ItlBlock block{};
        EXPECT_EQ(get_block(s.nc, block), c.result);
        EXPECT_EQ(s.remote->sent(), std::string(c.naks, '\x15'));
        std::string expected;
        for (int i = 1; i <= c.naks; ++i) expected += "Checksum failed, retry#" + std::to_string(i) + "...\n";
        if (c.naks) expected = "\n" + expected;
        EXPECT_EQ(s.console(), expected);
        if (c.result) { EXPECT_EQ(std::string(block.begin(), block.end()), data); }
    }
}

TEST(GetBlock, RemoteStoppingAfterSixtyBytesFailsAfterFiveSeconds) {
    Session s;
    const std::string data = sampleData();
    s.remote->then(data.substr(0, 60));
    ItlBlock block;
    block.fill(0xAA);
    EXPECT_EQ(get_block(s.nc, block), 0);
    EXPECT_EQ(s.clock.nowMs(), 10 + 5000);
    EXPECT_EQ(block[59], static_cast<uint8_t>(data[59]));
    EXPECT_EQ(block[60], 0);
    const std::string text = "get_block(): Remote system not responding.";
    EXPECT_EQ(s.console(), "\n" + text + "\a\n" + text + "\n");
    EXPECT_EQ(s.log(), logged(text));  // no header: the log was not started in this test
    EXPECT_EQ(s.remote->sent(), "");
}

// The ten pauses of 500 ms are the limit for one byte: a byte that ends the ninth pause is in
// time, one that ends the tenth is not (it is taken, and the block has failed).
TEST(GetBlock, ByteLimitIsTheTenthPause) {
    struct Case {
        const char* name;
        int restAtMs;  // the rest of the block, after the first 60 bytes at 10 ms
        int result;
        int64_t endsAtMs;
    } cases[] = {
        {"in the ninth pause", 10 + 4400, 1, 10 + 4400},
        {"in the tenth pause", 10 + 4700, 0, 10 + 4700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const std::string data = sampleData();
        s.remote->then(data.substr(0, 60)).then(body(data, true).substr(60), c.restAtMs);
        ItlBlock block{};
        EXPECT_EQ(get_block(s.nc, block), c.result);
        EXPECT_EQ(s.clock.nowMs(), c.endsAtMs);
        EXPECT_EQ(block[60], static_cast<uint8_t>(data[60]));
        const bool failed = s.console().find("get_block(): Remote system not responding.") != std::string::npos;
        EXPECT_EQ(failed, c.result == 0);
    }
}

TEST(GetBlock, ControlBytesPassUnchangedAndDebugShowsChecksums) {
    Session s;
    s.nc.options.debugMode = true;
    std::string data = padded(std::string("\x00\x0D\xFF\x80", 4));
    s.remote->then(body(data, true));
    ItlBlock block;
    EXPECT_EQ(get_block(s.nc, block), 1);
    EXPECT_EQ(std::string(block.begin(), block.end()), data);
    unsigned crc = blockChecksum(block);
    EXPECT_NE(s.console().find("\nChecksum: " + std::to_string(crc) + "/" + std::to_string(crc) + " (1)\n"),
              std::string::npos);
}

}  // namespace
