// One call attempt against a scripted remote: the speed chosen, and what a completed call
// records and logs.
#include <gtest/gtest.h>

#include <string>

#include "common/config/netlist.h"
#include "netcall/driver/call_cycle.h"
#include "netcall/spool/incoming.h"
#include "tests/unit/netcall_driver/scripted_calls.h"

namespace {

using namespace itltest;
using namespace drivertest;

TEST(CallNode, SpeedIsTheNodesWithinTheBoardsLimit) {
    struct Case {
        int16_t baud, maxBaud, chosen;
    } cases[] = {
        {0, 2400, 2400}, {9600, 2400, 2400}, {1200, 2400, 1200}, {299, 2400, 2400},
        {300, 2400, 300}, {2400, 2400, 2400}, {-1200, 2400, 2400},
    };
    for (const Case& c : cases) {
        Session s;
        s.remote->setCarrier(false);
        s.nc.options.debugMode = true;
        s.nc.config.maxBaud = c.maxBaud;
        s.nc.node().baud = c.baud;
        callNode(s.nc);
        EXPECT_EQ(s.nc.options.baudRate, c.chosen) << c.baud;
        EXPECT_NE(s.console().find("Port 1, " + std::to_string(c.chosen) + " baud.\nDialing Far Board (try #1):"),
                  std::string::npos);
        EXPECT_EQ(s.nc.run.completed[0], 0);
        EXPECT_FALSE(testsupport::hostExists(s.dir.file("NET/NETLIST")));
    }
}

TEST(CallNode, CompletedCallRecordsTheDateAndLogsOnlyWhatMoved) {
    for (int16_t spooled : {0, 3}) {
        SCOPED_TRACE(spooled);
        Session s;
        s.nc.config.maxBaud = 2400;
        s.nc.node().baud = 1200;
        s.nc.node().messagesSent = spooled;
        s.nc.run.attempts[0] = 2;
        ASSERT_EQ(startLog(s.nc), 1);
        const std::string header = s.log();
        std::string expectedLog = header;
        // Called twice in one run (as before and after midnight): the count is not reset.
        for (int call = 0; call < 2; ++call) {
            answerWholeCall(s);
            callNode(s.nc);
            EXPECT_EQ(s.nc.run.completed[0], 1);
            EXPECT_EQ(s.nc.run.attempts[0], 0);
            if (spooled)
                expectedLog += logged(stamp() + " Call to Far Board successfully completed:") +
                               logged("        3 messages sent, 0 received.");
            EXPECT_EQ(s.log(), expectedLog);
        }
        EXPECT_EQ(s.hostFile("NET/NETLIST"), "Velmora Test,US 555 0100\r\nFar Board,123,1200,2026,12,22\r\n");
        EXPECT_EQ(s.console().find("Spooling in new messages from Citadel."), std::string::npos);  // debug only
    }
}

// Messages of an earlier call that the disk could not take wait with their mark: no call is
// made, so no new SPOOL.IN takes their place, and both stay for the next run.
TEST(CallNode, MessagesWaitingToBeStoredAreNotReplacedByACall) {
    Session s;
    s.nc.config.maxBaud = 2400;
    testsupport::writeHostFile(s.dir.file("TMP/SPOOL.IN"), "waiting");
    ASSERT_TRUE(writeSpoolMark(s.nc, SpoolMark{0, 0}));
    answerWholeCall(s);
    callNode(s.nc);
    EXPECT_EQ(s.nc.run.completed[0], 0);
    EXPECT_EQ(s.remote->sent().find("ATD"), std::string::npos) << s.remote->sent();
    EXPECT_EQ(s.hostFile("TMP/SPOOL.IN"), "waiting");
    EXPECT_NE(s.console().find("The messages of an earlier call wait to be stored"), std::string::npos);
}

// A list of 25 nodes: the call records its date in the 20 held, and the five beyond go
// back unchanged.
TEST(CallNode, CompletedCallKeepsTheNodesBeyondTheTwentyHeld) {
    Session s;
    s.nc.config.maxBaud = 2400;
    std::string others;
    for (int i = 1; i < 25; ++i) others += "Node" + std::to_string(i) + ",555-" + std::to_string(i) + ",2400,1993,4,17\r\n";
    const std::string header = "Velmora Test,US 555 0100\r\n";
    testsupport::writeHostFile(s.dir.file("NET/NETLIST"), header + "Far Board,123,1200,0,0,0\r\n" + others);
    ASSERT_EQ(readNetworkList(s.nc.config, s.nc.netList), 1);
    EXPECT_NE(s.console().find("\nNETLIST holds more than 20 nodes: 5 node lines kept but not called.\n"),
              std::string::npos);
    answerWholeCall(s);
    callNode(s.nc);
    EXPECT_EQ(s.nc.run.completed[0], 1);
    EXPECT_EQ(s.hostFile("NET/NETLIST"), header + "Far Board,123,1200,2026,12,22\r\n" + others);
}

// The call's date would make the node's line too long to read back: NETLIST stays as it
// was, and the session log says why, so the sysop reads it in the system room.
TEST(CallNode, RefusedRewriteOfTheListIsLogged) {
    Session s;
    s.nc.config.maxBaud = 2400;
    s.nc.node().baud = 1200;
    s.nc.node().phone = std::string(55, '5');  // "Far Board," + 55 + ",1200,0,0,0" is 76 characters
    const std::string before = "Velmora Test,US 555 0100\r\nFar Board," + s.nc.node().phone + ",1200,0,0,0\r\n";
    testsupport::writeHostFile(s.dir.file("NET/NETLIST"), before);
    ASSERT_EQ(startLog(s.nc), 1);
    const std::string header = s.log();
    answerWholeCall(s);
    callNode(s.nc);
    EXPECT_EQ(s.nc.run.completed[0], 1);
    EXPECT_EQ(s.hostFile("NET/NETLIST"), before);
    EXPECT_EQ(s.log(), header + logged(stamp() + " NETLIST not rewritten: a line would be longer than 78 characters."));
    EXPECT_NE(s.console().find("\nNETLIST not rewritten: a line would be longer than 78 characters.\a\n"),
              std::string::npos);
}

// A call that received nothing (the remote refused the role reversal) after another call
// failed half way through its receiving: what that call left is not taken for this one's.
TEST(CallNode, IncomingFileOfAnEarlierFailedCallIsNotTranslated) {
    Session s;
    s.nc.config.maxBaud = 2400;
    for (const char* name : {"ROOM.001", "INDEX.001"}) testsupport::writeHostFile(s.dir.file(name), "");
    s.nc.messageBase.roomList.roomCount = 3;
    s.nc.messageBase.roomList.rooms[1].name = "Mail";
    testsupport::writeHostFile(s.dir.file("TMP/SPOOL.IN"),
                               "AAnn\x80TSysop\x80" "D93Dec21\x80" "C2:05 pm\x80NOther Node\x80RMail\x80MHello\x80");
    answerWholeCall(s);
    callNode(s.nc);
    EXPECT_EQ(s.nc.run.completed[0], 1);
    EXPECT_EQ(s.nc.messagesReceived, 0);
    EXPECT_EQ(s.hostFile("ROOM.001"), "");
    EXPECT_FALSE(testsupport::hostExists(s.dir.file("TMP/SPOOL.IN")));
    EXPECT_FALSE(testsupport::hostExists(s.dir.file("TMP/SPOOL.POS")));  // the completed call's mark went with it
}

// A progress mark left beside an old incoming file goes before the dial, so a failed call's
// partial file can never be finished as that earlier call's.
TEST(CallNode, FailedCallLeavesNoProgressMark) {
    Session s;
    s.remote->setCarrier(false);
    s.nc.config.maxBaud = 2400;
    testsupport::writeHostFile(s.dir.file("TMP/SPOOL.IN"), "");
    testsupport::writeHostFile(s.dir.file("TMP/SPOOL.POS"), "0 0 Far Board\r\n");
    callNode(s.nc);
    EXPECT_EQ(s.nc.run.completed[0], 0);
    EXPECT_FALSE(testsupport::hostExists(s.dir.file("TMP/SPOOL.POS")));
}

// The remote sends its Mail whole (its EOT acknowledged, so it counts the room as sent), then
// the call breaks inside its next room: half a block and silence (the room fails), or silence
// before the room's first block (the run is aborted). Either way the Mail is stored.
TEST(CallNode, TheRemotesRoomDeliveredBeforeTheCallBrokeIsStored) {
    const std::string nul(1, '\0');
    const std::string mail = padded("ACid" + nul + "D93Dec21" + nul + "C2:05 pm" + nul + "NFar Board" + nul + "RMail" +
                                    nul + "MDelivered." + nul);
    for (bool halfBlock : {true, false}) {
        SCOPED_TRACE(halfBlock ? "half a block" : "silence");
        Session s;
        s.nc.config.maxBaud = 2400;
        for (const char* name : {"ROOM.001", "INDEX.001"}) testsupport::writeHostFile(s.dir.file(name), "");
        s.nc.messageBase.roomList.roomCount = 3;
        s.nc.messageBase.roomList.rooms[1].name = "Mail";
        const std::string good = requestFrame(s.nc, requestGood);
        s.remote->on("\x07\x0D\x45", "\xF8\xF2\xBA")
            .on(requestFrame(s.nc, requestId), ACK + "C")
            .on(requestFrame(s.nc, requestXmodemCrc), ACK)
            .on("C", requestBlock(1))
            .on(requestFrame(s.nc, requestRoleReversal), ACK)
            .on("C", requestBlock(1))
            .on("C", requestBlock(1))  // it sends its Mail
            .on(good, ACK)
            .on("C", frame(mail, 1, false))
            .on(ACK, "\x04")
            .on("C", requestBlock(5, "Lobby"))
            .on(good, ACK)
            .on("C", halfBlock ? frame(repeat('x', 128), 1, false).substr(0, 60) : "");
        const int status = testsupport::endStatus([&] { callNode(s.nc); });
        EXPECT_EQ(status, halfBlock ? -1 : 0);
        EXPECT_EQ(s.nc.run.completed[0], 0);
        EXPECT_NE(s.hostFile("ROOM.001").find("\nCid\n"), std::string::npos) << s.console();  // its text is scrambled
        EXPECT_FALSE(testsupport::hostExists(s.dir.file("TMP/SPOOL.IN")));
        EXPECT_FALSE(testsupport::hostExists(s.dir.file("TMP/SPOOL.POS")));
    }
}

}  // namespace
