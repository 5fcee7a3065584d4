// Facility requests and replies on the wire: request frames, text blocks, receiveReply.
#include <gtest/gtest.h>

#include <string>

#include "netcall/itl/requests.h"
#include "tests/support/itl_remote.h"

namespace {

using namespace itltest;

// Each case gets a Session of its own and checks the exact frame, the console label and the
// transfer mode left behind. The remote has no script, so the result 1 does not depend on an
// answer.
TEST(SendFacilityRequest, WireBytesLabelsAndTransferMode) {
    struct Case {
        int type;
        std::string data;
        const char* label;
        int16_t modeAfter;  // starting from the opposite mode for 2 and 6
    } cases[] = {
        {requestGood, padded(std::string("\x01", 1)), "GOOD\n", wxmodem},
        {requestId, padded(std::string("12\0Abc", 6)), "I.D.\n", wxmodem},
        {requestXmodemCrc, std::string("d\0\0", 3) + repeat(' ', 125), "XMODEM-CRC XFer\n", xmodemCrc},
        {requestWxmodem, std::string("d2\0\0", 4) + repeat(' ', 124), "WXMODEM XFer\n", wxmodem},
        {requestTerminate, padded(""), "BAD/TERMINATE/HANGUP\n", wxmodem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session s;
        s.nc.netList.localNodeId = "12";
        s.nc.netList.localNodeName = "Abc";
        // Only the two mode requests may change transferMode. XMODEM-CRC starts in wxmodem and
        // WXMODEM in xmodemCrc, so a request that failed to switch would show; the other types
        // must leave wxmodem alone.
        s.nc.transferMode = c.type == requestWxmodem ? xmodemCrc : wxmodem;
        EXPECT_EQ(sendFacilityRequest(s.nc, c.type), 1);
        ASSERT_EQ(c.data.size(), 128u);
        EXPECT_EQ(s.remote->sent(), frame(c.data));
        EXPECT_EQ(s.console(), std::string("\nSending Facility Request: ") + c.label);
        EXPECT_EQ(s.nc.transferMode, c.modeAfter);
    }
}

TEST(SendFacilityRequest, GoodBlockIsTheKnownFrame) {
    Session s;
    sendFacilityRequest(s.nc, requestGood);
    // Written out by hand instead of through frame(), so a mistake in that helper cannot hide
    // here: SOH, number 1, complement 0xFE, code 1, NUL, 126 spaces, checksum 0xECE8 high byte
    // first, EOT. The length 5 keeps the NUL that ends the first literal.
    EXPECT_EQ(s.remote->sent(), std::string("\x01\x01\xFE\x01\x00", 5) + repeat(' ', 126) + "\xEC\xE8\x04");
}

TEST(SendFacilityRequest, DebugTextsAroundTheFrame) {
    Session s;
    s.nc.options.debugMode = true;
    sendFacilityRequest(s.nc, requestGood);
    const std::string& out = s.console();
    // 60648 is 0xECE8, the checksum of the GOOD frame in the test above. It must be printed before
    // the header text, with nothing in between.
    size_t checksum = out.find("Checksum = 60648\nSending ITL header... ");
    size_t data = out.find("\nSending ITL data block... ");
    size_t crc = out.find("\nSending ITL checksum... ");
    ASSERT_NE(checksum, std::string::npos);
    ASSERT_NE(data, std::string::npos);
    ASSERT_NE(crc, std::string::npos);
    EXPECT_LT(checksum, data);
    EXPECT_LT(data, crc);
    EXPECT_EQ(out.back(), '\n');
}

// A 0x80 inside the text goes out as NUL, and the terminator stays as a second one. "\x05Tech\x80"
// is 6 bytes, 7 with its terminator, so 121 spaces fill the 128.
TEST(SendTextBlock, EmbeddedNulsAndPadding) {
    struct Case {
        std::string text;
        std::string data;
    } cases[] = {
        {std::string("\x78\x80", 2), std::string("\x78\x00\x00", 3) + repeat(' ', 125)},
        {"\x05Tech\x80", std::string("\x05Tech\0\0", 7) + repeat(' ', 121)},
        {"", std::string(1, '\0') + repeat(' ', 127)},
        {repeat('x', 128), repeat('x', 128)},  // no NUL: all 128 bytes are text
    };
    for (const Case& c : cases) {
        Session s;
        uint8_t buffer[128];
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);  // what lies after the NUL
        std::copy(c.text.begin(), c.text.end(), buffer);
        // A 128-byte text has no room for a terminator; writing one would land past the end of the
        // buffer.
        if (c.text.size() < 128) buffer[c.text.size()] = 0;
        EXPECT_EQ(sendTextBlock(s.nc, buffer), 1);
        EXPECT_EQ(s.remote->sent(), frame(c.data));
        EXPECT_EQ(std::string(buffer, buffer + 128), c.data);  // changed in place
    }
}

TEST(ReceiveReply, AsksWithCOrWAndTakesTheBlock) {
    const std::string reply = requestBlock(1, "");
    struct Case {
        int16_t mode;
        std::string ask;
        std::string remoteSends;
    } cases[] = {
        {xmodemCrc, "C", reply},
        {wxmodem, "W", "\x16\x16" + reply},
    };
    for (const Case& c : cases) {
        Session s;
        s.nc.transferMode = c.mode;
        s.remote->on(c.ask, c.remoteSends);
        ItlBlock block;
        EXPECT_EQ(receiveReply(s.nc, block), 1);
        // The ask is all that goes out. Acknowledging the reply is left to the caller, and
        // sendRoom does it only for a reply it accepts.
        EXPECT_EQ(s.remote->sent(), c.ask);
        EXPECT_EQ(std::string(block.begin(), block.end()), requestData(1));
    }
}

// Without the SYN lead-in the two SYN waits eat the start of the block, so the first attempt
// of get_block reads a mixture and has to NAK.
TEST(ReceiveReply, WxmodemBlockWithoutSynsLosesItsStart) {
    Session s;
    s.nc.transferMode = wxmodem;
    const std::string reply = requestBlock(1, "");
    s.remote->on("W", reply);
    s.remote->then(reply, 3000);  // the remote sends again when no answer comes
    // Nine clean frames, one for each NAK, keep the retries supplied. The outcome of the call is
    // left open; only the first NAK and the retry message are checked.
    for (int i = 0; i < 9; ++i) s.remote->on("\x15", frame(requestData(1)));
    ItlBlock block;
    receiveReply(s.nc, block);
    EXPECT_EQ(s.remote->sent().substr(0, 2), "W\x15");
    EXPECT_NE(s.console().find("Checksum failed, retry#1...\n"), std::string::npos);
}

}  // namespace
