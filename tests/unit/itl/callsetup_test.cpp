// dialNode and waitForConnection against a scripted remote: carrier, stabilisation, I.D.,
// protocol agreement, and a whole call over three net rooms.
#include <gtest/gtest.h>

#include <string>

#include "common/config/netlist.h"
#include "common/dos/console.h"
#include "netcall/itl/callsetup.h"
#include "netcall/itl/net_rooms.h"
#include "netcall/itl/requests.h"
#include "tests/support/itl_remote.h"

namespace {

using namespace itltest;

const std::string ACK = "\x06", NAK = "\x15", EOT = "\x04", SYN2 = "\x16\x16";
const std::string stabBytes = "\x07\x0D\x45";
// Each answer byte is the bitwise complement of the byte sent: 0x07 gives 0xF8, 0x0D gives 0xF2
// and 0x45 gives 0xBA.
const std::string stabAnswer = "\xF8\xF2\xBA";

// Counts matches that do not overlap, because the search resumes behind the last hit. `what` must
// not be empty: the position would then stop moving and the loop would not end.
size_t count(const std::string& in, const std::string& what) {
    size_t n = 0;
    for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + what.size())) ++n;
    return n;
}

// Pairs a script with its expectation: handshake() tells the remote how to answer, handshakeSent()
// gives the bytes netcall must have sent for it. Both read nc.transferMode when called, so a test
// sets the mode before it calls handshake().
struct Call : Session {
    std::string id() const { return requestFrame(nc, requestId); }
    std::string protocolRequest() const {
        return requestFrame(nc, nc.transferMode == wxmodem ? requestWxmodem : requestXmodemCrc);
    }
    // A remote that answers stabilisation, I.D. and the protocol request with `reply`.
    void handshake(const std::string& reply) {
        // The C after the I.D.'s ACK is what lets netcall send its protocol request; with the ACK
        // alone the call ends there.
        remote->on(stabBytes, stabAnswer).on(id(), ACK + "C").on(protocolRequest(), ACK);
        remote->on(nc.transferMode == wxmodem ? "W" : "C", reply);
    }
    std::string handshakeSent() const {
        bool wx = nc.transferMode == wxmodem;
        return stabBytes + ACK + id() + protocolRequest() + (wx ? "W" : "C") + ACK + ACK + (wx ? SYN2 : "");
    }
};

TEST(DialNode, DialsAndGivesUpWithoutCarrier) {
    Call s;
    s.remote->setCarrier(false);
    EXPECT_EQ(dialNode(s.nc), 0);
    EXPECT_EQ(s.remote->sent(), "ATDT123\r");
    EXPECT_EQ(s.console(), "Dialing Far Board (try #1):\n\nWaiting for connection...\nNo carrier!\n");
    EXPECT_EQ(s.clock.nowMs(), 30000);
    EXPECT_TRUE(s.remote->dtr());  // the caller hangs up
}

TEST(WaitForConnection, CarrierComingLateOrAKeyPressed) {
    {
        Call s;
        s.remote->setCarrier(false);
        s.clock.at(4500, [&] { s.remote->setCarrier(true); });
        waitForConnection(s.nc);
        EXPECT_EQ(s.remote->sentAt(0), 4500 + 1000 + 0);  // carrier, one second, then the first try
        EXPECT_NE(s.console().find("\nCarrier detected!\n\nWaiting for call stabilization..."), std::string::npos);
    }
    {
        Call s;
        s.remote->setCarrier(false);
        dos::ScriptedInput keys;
        // The console is given a pointer to `keys`, so it is set back to null before the block
        // ends and `keys` is destroyed.
        dos::setConsoleInput(&keys);
        // An extended key is read as two codes, a zero and then the scan code. Taking just the
        // first would leave the second as a key press for later code.
        s.clock.at(2000, [&] { keys.extended(0x44); });
        EXPECT_EQ(waitForConnection(s.nc), 0);
        EXPECT_FALSE(keys.keyHit());  // the whole key, scan code too, is taken
        EXPECT_EQ(s.clock.nowMs(), 2000);
        EXPECT_NE(s.console().find("\nNo carrier!\n"), std::string::npos);
        dos::setConsoleInput(nullptr);
    }
}

TEST(WaitForConnection, Stabilisation) {
    struct Case {
        const char* name;
        std::string first, second;  // answers to the first and second attempt
        int attempts;               // stabilisation byte triples sent
        bool stable;
    } cases[] = {
        {"complements after a stray byte", "\x20\xF8\xF2\xBA", "", 1, true},
        {"a broken sequence, then a good one", std::string("\xF8\xF2\x00\xF8\xF2\xBA", 6), "", 1, true},
        {"broken in the first attempt, good in the second", std::string("\xF8\xF2\x00", 3), stabAnswer, 2, true},
        {"doubled first byte breaks it", "\xF8\xF8\xF2\xBA", stabAnswer, 2, true},
        {"no answer at all", "", "", 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call s;
        if (!c.first.empty()) s.remote->on(stabBytes, c.first);
        if (!c.second.empty()) s.remote->on(stabBytes, c.second);
        EXPECT_EQ(waitForConnection(s.nc), 0);  // nothing answers the I.D. afterwards
        const std::string& sent = s.remote->sent();
        EXPECT_EQ(count(sent, stabBytes), static_cast<size_t>(c.attempts));
        EXPECT_EQ(sent.substr(c.attempts * 3, 1), ACK);
        std::string line = std::string("(10:15) Far Board: Call ") + (c.stable ? "" : "NOT ") + "Stabilized.";
        EXPECT_NE(s.console().find("\n" + line + "\n"), std::string::npos);
        if (c.stable) {
            EXPECT_EQ(s.log().find("Stabilized"), std::string::npos);
            EXPECT_EQ(count(sent, s.id()), 1u);
        } else {
            EXPECT_EQ(s.log(), logged(line));
            std::string all;
            for (int i = 0; i < 15; ++i) all += stabBytes;
            EXPECT_EQ(sent, all + ACK);
            // 1 s, then 15 attempts of 1 s with 3 s between them, then the hang-up's 2 s
            EXPECT_EQ(s.clock.nowMs(), 1000 + 15 * 1000 + 14 * 3000 + 2000);
        }
        EXPECT_FALSE(s.remote->dtr());
    }
}

TEST(WaitForConnection, SilenceInsideTheStabilisationAnswerEndsTheSession) {
    Call s;
    // One right byte and then silence is treated differently from no answer at all: it does not
    // count as a failed attempt but ends the program, which shows up here as a thrown
    // dos::ProgramEnd.
    s.remote->on(stabBytes, "\xF8");
    EXPECT_THROW(waitForConnection(s.nc), dos::ProgramEnd);
}

TEST(WaitForConnection, IdResentAfterEachNak) {
    Call s;
    s.remote->on(stabBytes, stabAnswer).on(s.id(), NAK).on(s.id(), NAK).on(s.id(), ACK);
    EXPECT_EQ(waitForConnection(s.nc), 0);  // no C follows
    EXPECT_EQ(count(s.remote->sent(), s.id()), 3u);
    const std::string& out = s.console();
    EXPECT_NE(out.find("NAK received -- resending ID (try 2).\n"), std::string::npos);
    // The count in the message goes up by two for each NAK, so two resends show 2 and 4 while the
    // I.D. itself goes out three times.
    EXPECT_NE(out.find("NAK received -- resending ID (try 4).\n"), std::string::npos);
    EXPECT_EQ(count(out, "NAK received"), 2u);
    EXPECT_EQ(s.log(), logged("(10:15) No response from Far Board, call terminated."));
    EXPECT_NE(out.find("call terminated.\n\a\n"), std::string::npos);
    EXPECT_EQ(s.nc.run.connected[0], 0);
}

TEST(WaitForConnection, IdNeverAnswered) {
    Call s;
    s.remote->on(stabBytes, stabAnswer);
    EXPECT_EQ(waitForConnection(s.nc), 0);
    // Silence does not lead to a resend, as a NAK does: the ten tries wait for an answer to the
    // one I.D. already sent.
    EXPECT_EQ(count(s.remote->sent(), s.id()), 1u);
    // Bytes 0 to 2 are the stabilisation triple and byte 3 is its ACK, so byte 4 is the first of
    // the I.D. and starts the measured time of 11000 ms.
    int64_t start = s.remote->sentAt(4);
    EXPECT_EQ(s.clock.nowMs() - start, 10 * 1000 - 1000 + 2000);  // ten tries, then the hang-up
    EXPECT_EQ(s.log(), logged("(10:15) Could not send I.D. to Far Board."));
    EXPECT_NE(s.console().find("Could not send I.D. to Far Board.\n\a\n"), std::string::npos);
    EXPECT_FALSE(s.remote->dtr());
}

TEST(WaitForConnection, ProtocolAgreementInTerminalMode) {
    struct Case {
        const char* name;
        int16_t mode;
        std::string reply;  // empty: no ACK for the protocol request
        int result;
        const char* shown;
        const char* loggedLine;
    } cases[] = {
        {"XMODEM-CRC accepted", xmodemCrc, requestBlock(1), 1, "ITL Request OKAY!\n", nullptr},
        {"WXMODEM accepted", wxmodem, requestBlock(1), 1, "ITL Request OKAY!\n", nullptr},
        {"refused, the call goes on", xmodemCrc, requestBlock(0, "Only XMODEM here"), 1,
         "\n  (10:15) XMODEM-CRC: Far Board says, 'Only XMODEM here.'ITL Request OKAY!\n", nullptr},
        {"unusable code", wxmodem, requestBlock(5), 0, nullptr, "(10:15) Could not send WXMODEM request to Far Board."},
        {"bad checksums", xmodemCrc, frame(requestData(1), 1, true, true), 0, nullptr,
         "(10:15) Could not send XMODEM-CRC request to Far Board."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call s;
        // Terminal mode ends the setup once the protocol is agreed, so no net rooms are involved
        // and the line stays open.
        s.nc.options.terminalMode = true;
        s.nc.transferMode = c.mode;
        s.handshake(c.reply);
        // After the first reply, nine repeats answer nine NAKs, which makes the ten attempts a
        // block gets. The cut at 133 keeps the block itself (3 bytes of header, 128 of data, 2 of
        // checksum) and drops what follows it. A case with a good block leaves these entries
        // unused.
        for (int i = 0; i < 9; ++i) s.remote->on(NAK, c.reply.substr(0, 133));
        EXPECT_EQ(waitForConnection(s.nc), c.result);
        // The connection is counted once the remote acknowledges the protocol request, so it
        // stands even where the reply block turns out to be unusable.
        EXPECT_EQ(s.nc.run.connected[0], 1);
        EXPECT_EQ(s.nc.transferMode, c.mode);
        if (c.result) {
            EXPECT_EQ(s.remote->sent(), s.handshakeSent());  // nothing after the ACKs
            EXPECT_TRUE(s.remote->dtr());
            EXPECT_EQ(s.log(), "");
        } else {
            EXPECT_FALSE(s.remote->dtr());
            EXPECT_EQ(s.log(), logged(c.loggedLine));
        }
        if (c.shown) { EXPECT_NE(s.console().find(c.shown), std::string::npos); }
    }
}

TEST(WaitForConnection, NoAnswerToTheProtocolRequest) {
    for (bool cComes : {false, true}) {
        Call s;
        // Without the C netcall does not send the protocol request at all; with it the request
        // goes out once and gets no ACK. Both end with the same log line and no counted
        // connection.
        s.remote->on(stabBytes, stabAnswer).on(s.id(), cComes ? ACK + "C" : ACK);
        EXPECT_EQ(waitForConnection(s.nc), 0);
        EXPECT_EQ(count(s.remote->sent(), s.protocolRequest()), cComes ? 1u : 0u);
        EXPECT_EQ(s.log(), logged("(10:15) No response from Far Board, call terminated."));
        EXPECT_EQ(s.nc.run.connected[0], 0);
    }
}

// Three net rooms, only the second with a spool file: every room gets its last-sent number.
TEST(WaitForConnection, WholeCallOverThreeNetRooms) {
    Call s;
    // The second value is the room's index in roomList and the last is its lastMessageSent, so
    // Tech has to move from 5 to rooms[12].lastMessage, 100.
    s.nc.netRooms.entries[0] = {"Tech", 12, 0, 5};
    s.nc.netRooms.entries[1] = {"Chat", 13, 0, 6};
    s.nc.netRooms.entries[2] = {"Misc", 14, 0, 7};
    s.nc.netRooms.netRoomCount = 3;
    s.nc.messageBase.roomList.rooms[12].lastMessage = 100;
    s.nc.messageBase.roomList.rooms[13].lastMessage = 200;
    s.nc.messageBase.roomList.rooms[14].lastMessage = 300;
    testsupport::writeHostFile(s.dir.file("TMP/SPOOL013.000"), "hello\n");
    // The literal is split because \x05C would be read as the single byte 0x5C. The length 6 keeps
    // the closing NUL: one code byte, four letters and the NUL.
    const std::string request = frame(padded(std::string("\x05" "Chat\0", 6)));
    const std::string data = frame(padded("hello\r"), 1, false);
    const std::string roleReversal = requestFrame(s.nc, requestRoleReversal);
    const std::string endBlock = requestFrame(s.nc, requestTerminate);
    s.handshake(requestBlock(1));
    // The room request gets no ACK, and netcall asks for the reply with C all the same. The data
    // block is framed without an EOT because netcall sends that separately, once the block is
    // acknowledged.
    s.remote->on(request, "").on("C", requestBlock(1)).on(data, ACK).on(EOT, ACK);
    s.remote->on(roleReversal, ACK).on("C", requestBlock(0, "no rooms for you"));

    EXPECT_EQ(waitForConnection(s.nc), 1);
    // Of the two closing blocks the first ends the role reversal, as it does in getSharedRooms
    // alone, and the second ends the call. Tech and Misc leave no bytes on the line.
    EXPECT_EQ(s.remote->sent(), s.handshakeSent() + request + "C" + ACK + ACK + data + EOT + roleReversal + "C" +
                                    ACK + ACK + endBlock + endBlock);
    EXPECT_FALSE(s.remote->dtr());
    EXPECT_EQ(count(s.console(), "\nNo messages to net for "), 2u);
    EXPECT_NE(s.console().find("\nNo messages to net for Tech.\n"), std::string::npos);
    EXPECT_NE(s.console().find("\nNo messages to net for Misc.\n"), std::string::npos);
    EXPECT_NE(s.console().find("\nFINISHED SENDING Chat.\n"), std::string::npos);
    NetRoomTable stored;
    // The rooms are counted as sent once the call completes, not as they are passed.
    EXPECT_EQ(readNetRooms(s.nc.config, s.nc.netList, 0, stored, false), 0);
    countSentRooms(s.nc);
    ASSERT_EQ(readNetRooms(s.nc.config, s.nc.netList, 0, stored, false), 1);
    ASSERT_EQ(stored.netRoomCount, 3);
    EXPECT_EQ(stored.entries[0].lastMessageSent, 100);
    EXPECT_EQ(stored.entries[1].lastMessageSent, 200);
    EXPECT_EQ(stored.entries[2].lastMessageSent, 300);
    EXPECT_EQ(s.nc.netRooms.entries[1].lastMessageSent, 200);
}

TEST(WaitForConnection, FailedRoomLeavesTheLineOpen) {
    Call s;
    s.nc.netRooms.entries[0] = {"Chat", 13, 0, 6};
    s.nc.netRooms.netRoomCount = 1;
    s.nc.messageBase.roomList.rooms[13].lastMessage = 200;
    testsupport::writeHostFile(s.dir.file("TMP/SPOOL013.000"), "hello\n");
    const std::string bad = frame(requestData(1), 1, true, true);
    s.handshake(requestBlock(1));
    s.remote->on(frame(padded(std::string("\x05" "Chat\0", 6))), "").on("C", bad);
    // Ten bad blocks in all, the first for the C and nine for the NAKs, use up the attempts.
    // Unlike a failed handshake, the failed room does not drop DTR.
    for (int i = 0; i < 9; ++i) s.remote->on(NAK, bad.substr(0, 133));
    EXPECT_EQ(waitForConnection(s.nc), 0);
    EXPECT_TRUE(s.remote->dtr());
    EXPECT_EQ(s.nc.netRooms.entries[0].lastMessageSent, 6);  // not delivered: sent again next time
    EXPECT_FALSE(testsupport::hostExists(s.dir.file("NET/NETROOMS.000")));
}

}  // namespace
