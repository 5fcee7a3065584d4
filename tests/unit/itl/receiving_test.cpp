// getSharedRooms against a scripted remote: role reversal, the request codes, the end sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netcall/itl/receiving.h"
#include "tests/support/itl_remote.h"

namespace {

using namespace itltest;

const std::string ACK = "\x06", NAK = "\x15", EOT = "\x04", SYN2 = "\x16\x16";
const std::string roleReversal = frame(requestData(201));
const std::string good = frame(requestData(1));
const std::string endBlock = frame(padded(""));  // BAD/TERMINATE/HANGUP

// The remote side of a role reversal, step by step; `expected` collects what netcall must send.
struct Receiving : Session {
    std::string expected;
    std::string ask() const { return nc.transferMode == wxmodem ? "W" : "C"; }
    std::string lead() const { return nc.transferMode == wxmodem ? SYN2 : ""; }
    // The two SYNs of WXMODEM stand before a block, so this is for ACKs that a block follows;
    // before a C or W, plain ACK + ACK is used.
    std::string ackAck() const { return ACK + ACK + lead(); }

    // accept(), request(), room() and finish() each add a step to the script and the matching
    // bytes to `expected`, so they are called in the order of the exchange. The two ACKs between
    // steps are written at the start of the later step, not at the end of the earlier one; a test
    // that goes on by hand has to add them itself.
    void accept() {
        remote->on(roleReversal, ACK).on(ask(), lead() + requestBlock(1));
        expected += roleReversal + ask();
    }
    // The next pass asks for a request and the remote sends it.
    void request(uint8_t code, const std::string& text = "") {
        remote->on(ask(), lead() + requestBlock(code, text));
        expected += ACK + ACK + ask();
    }
    // The remote takes the GOOD and sends blocks of room data.
    void room(const std::vector<std::string>& blocks) {
        remote->on(good, ACK);
        expected += ackAck() + good + ask();
        // The first block answers the C or W, each later one the ACK of the block before it, and
        // the EOT the ACK of the last. Two blocks thus bring three ACKs, the third for the EOT.
        std::string trigger = ask();
        for (size_t i = 0; i < blocks.size(); ++i) {
            remote->on(trigger, lead() + frame(blocks[i], static_cast<int>(i + 1), false));
            trigger = ACK;
            expected += ACK;
        }
        remote->on(trigger, EOT);
        expected += ACK;
    }
    void finish() {
        // Code 0 in place of a request ends the exchange, and netcall answers with its own code-0
        // block.
        request(0);
        expected += ackAck() + endBlock;
    }
    std::string spoolIn() const { return hostFile("TMP/SPOOL.IN"); }
};

TEST(GetSharedRooms, RoomsAreReceivedUnderTheirNames) {
    struct Case {
        uint8_t code;
        std::string text;
        // Code 5 takes the name from the text, cut to 20 characters; codes 1 and 9 mean Mail
        // whatever the text says.
        std::string name;
    } cases[] = {
        {5, "Tech", "Tech"},
        {1, "", "Mail"},
        {9, "ignored", "Mail"},
        {5, "A room name of thirty chars..", "A room name of thirt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiving s;
        const std::string data = padded("one line\r");
        s.accept();
        s.request(c.code, c.text);
        s.room({data});
        s.finish();
        EXPECT_EQ(getSharedRooms(s.nc), 1);
        EXPECT_EQ(s.remote->sent(), s.expected);
        EXPECT_EQ(s.spoolIn(), spoolOnDisk(data) + "\x80");
        const std::string& out = s.console();
        EXPECT_NE(out.find("\nGETTING SHARED ROOMS\n"), std::string::npos);
        EXPECT_NE(out.find("ITL Request OKAY!\n"), std::string::npos);
        EXPECT_NE(out.find("\nReceiving " + c.name + "\n"), std::string::npos);
        EXPECT_NE(out.find("\nFinished receiving " + c.name + ".\n"), std::string::npos);
        EXPECT_NE(out.find("\nFinished role reversal."), std::string::npos);
        EXPECT_NE(out.find("\nFINISHED RECEIVING ROOMS.\n"), std::string::npos);
    }
}

TEST(GetSharedRooms, TwoRoomsFollowEachOtherInTheSpoolFile) {
    for (int16_t mode : {xmodemCrc, wxmodem}) {
        SCOPED_TRACE(mode);
        Receiving s;
        // Set before the first scripted step, because ask() and lead() read the mode each time
        // they are called.
        s.nc.transferMode = mode;
        const std::string first = repeat('1', 128), second = padded(std::string("two\r\0", 5));
        s.accept();
        s.request(5, "Tech");
        s.room({first, second});
        s.request(1);
        s.room({padded("mail\r")});
        s.finish();
        EXPECT_EQ(getSharedRooms(s.nc), 1);
        EXPECT_EQ(s.remote->sent(), s.expected);
        // Each room's data is closed by a 0x80 byte, which marks where one room ends and the next
        // begins.
        EXPECT_EQ(s.spoolIn(), spoolOnDisk(first + second) + "\x80" + spoolOnDisk(padded("mail\r")) + "\x80");
    }
}

// The answer to CHECK MAIL goes out at the start of the next pass: GOOD, the remote's C,
// a code-0 block, the remote's ACK; then the next request is asked for.
TEST(GetSharedRooms, CheckMailIsAnsweredAtTheNextPass) {
    Receiving s;
    s.accept();
    s.request(6);
    s.remote->on(good, "C").on(endBlock, ACK);
    s.expected += ACK + ACK + good + endBlock + "C";
    // request() would expect two ACKs in front of the C, which netcall does not send after a mail
    // check, so this pass is scripted by hand.
    s.remote->on("C", requestBlock(0));
    s.expected += s.ackAck() + endBlock;
    EXPECT_EQ(getSharedRooms(s.nc), 1);
    EXPECT_EQ(s.remote->sent(), s.expected);
    EXPECT_NE(s.console().find("\nCHECK MAIL Request received.\n"), std::string::npos);
}

TEST(GetSharedRooms, MailCheckWithoutTheRemotesAnswerFails) {
    for (bool cComes : {false, true}) {
        Receiving s;
        s.accept();
        s.request(6);
        // The mail check can fail at two points: no C after the GOOD, so the code-0 block is not
        // sent, or no ACK after that block. Both give 0 and no closing line, unlike a refused role
        // reversal, which gives 1.
        if (cComes) s.remote->on(good, "C");  // and then no ACK for the code-0 block
        EXPECT_EQ(getSharedRooms(s.nc), 0);
        EXPECT_EQ(s.remote->sent(), s.expected + ACK + ACK + good + (cComes ? endBlock : ""));
        EXPECT_EQ(s.console().find("FINISHED RECEIVING ROOMS"), std::string::npos);
    }
}

TEST(GetSharedRooms, CompactionAndProtocolChangeAreRefused) {
    struct Case {
        uint8_t code;
        const char* what;
        bool remoteAcks;
    } cases[] = {
        {10, "Message Compaction...", true},
        {100, "Change in ITL Protocol...", true},
        {10, "Message Compaction...", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Receiving s;
        s.accept();
        s.request(c.code, "2");
        // The denial is the same block as the one that ends the session. When it is acknowledged
        // the exchange goes on with the next pass; otherwise the block goes out a second time as
        // the end sequence.
        s.expected += ACK + ACK + endBlock;
        if (c.remoteAcks) {
            s.remote->on(endBlock, ACK);
            s.finish();
        } else {
            s.expected += ACK + ACK + endBlock;  // straight to the end sequence
        }
        EXPECT_EQ(getSharedRooms(s.nc), 1);
        EXPECT_EQ(s.remote->sent(), s.expected);
        EXPECT_NE(s.console().find(std::string("\nFar Board requests ") + c.what +
                                   "\nSending Facility Request: BAD/TERMINATE/HANGUP\nRequest denied!\n"),
                  std::string::npos);
    }
}

TEST(GetSharedRooms, UnknownRequestIsLoggedAndAnswered) {
    Receiving s;
    s.accept();
    s.request(201);
    // The code is shown signed, 201 - 256 = -55. The length 27 counts a NUL on each side of 25
    // characters. After this answer netcall asks for no further request.
    const std::string answer = frame(padded(std::string("\0<-55> Unknown FR request.\0", 27)));
    s.expected += answer + ACK + ACK + endBlock;
    EXPECT_EQ(getSharedRooms(s.nc), 1);
    EXPECT_EQ(s.remote->sent(), s.expected);
    EXPECT_EQ(s.log(), logged(stamp() + " Unknown ITL request from Far Board: -55") +
                           logged("        Received during Role Reversal.") +
                           logged("        Net session terminated."));
}

TEST(GetSharedRooms, RoleReversalNotAccepted) {
    struct Case {
        const char* name;
        bool acked;
        int result;
    } cases[] = {{"refused with code 0", true, 1}, {"no ACK", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiving s;
        std::string expected = roleReversal;
        if (c.acked) {
            s.remote->on(roleReversal, ACK).on("C", requestBlock(0, "Not today"));
            expected += "C";
        }
        // Without the ACK netcall does not ask for a reply at all, but the end sequence is the
        // same, and either way the result is 1.
        expected += ACK + ACK + endBlock;
        EXPECT_EQ(getSharedRooms(s.nc), c.result);
        EXPECT_EQ(s.remote->sent(), expected);
        EXPECT_FALSE(testsupport::hostExists(s.dir.file("TMP/SPOOL.IN")));
        EXPECT_NE(s.console().find("\nFINISHED RECEIVING ROOMS.\n"), std::string::npos);
    }
}

TEST(GetSharedRooms, CarrierLostAtTheStartOfAPass) {
    Receiving s;
    s.accept();
    s.remote->on(ACK + ACK, "");
    s.clock.at(1000, [&] { s.remote->setCarrier(false); });
    // A lost carrier still gives 1, but netcall sends neither a C for the next request nor the end
    // sequence.
    EXPECT_EQ(getSharedRooms(s.nc), 1);
    EXPECT_EQ(s.remote->sent(), s.expected + ACK + ACK);
    EXPECT_EQ(s.spoolIn(), "");
    EXPECT_EQ(s.console().find("FINISHED RECEIVING ROOMS"), std::string::npos);
}

TEST(GetSharedRooms, RoomWhoseGoodIsNotAcknowledgedEndsTheExchange) {
    Receiving s;
    s.accept();
    s.request(5, "Tech");
    // One ACK follows the unanswered GOOD, then the two that lead into the end sequence. No C goes
    // out, so no room data is asked for.
    s.expected += ACK + ACK + good + ACK + ACK + ACK + endBlock;
    EXPECT_EQ(getSharedRooms(s.nc), 1);
    EXPECT_EQ(s.remote->sent(), s.expected);
    EXPECT_EQ(s.spoolIn(), "");  // nothing delivered, nothing kept
    EXPECT_NE(s.console().find("\n\nDone with Tech.\n\nFinished receiving Tech.\n"), std::string::npos);
}

TEST(GetSharedRooms, FailedBlocksEndWithZero) {
    const std::string badRequest = frame(requestData(5, "Tech"), 1, true, true);
    // The data block is framed without an EOT and can be repeated whole; the request block has
    // more behind it and is cut to its 133 bytes for the repeats.
    const std::string badData = frame(padded("x"), 1, false, true);
    for (bool inRoom : {false, true}) {
        SCOPED_TRACE(inRoom ? "room data" : "request");
        Receiving s;
        s.accept();
        if (inRoom) {
            s.request(5, "Tech");
            s.remote->on(good, ACK).on("C", badData);
            // With the first block this makes ten bad attempts, after which the transfer is given
            // up.
            for (int i = 0; i < 9; ++i) s.remote->on(NAK, badData);
        } else {
            s.remote->on("C", badRequest);
            for (int i = 0; i < 9; ++i) s.remote->on(NAK, badRequest.substr(0, 133));
        }
        EXPECT_EQ(getSharedRooms(s.nc), 0);
        EXPECT_EQ(s.log().find("Too many errors receiving Tech.") != std::string::npos, inRoom);
        EXPECT_EQ(s.console().find("FINISHED RECEIVING ROOMS"), std::string::npos);
        EXPECT_EQ(s.remote->dtr(), !inRoom);  // a failed room transfer hangs up
    }
}

}  // namespace
