// answerCall against a scripted caller that plays this package's own caller: a whole call in
// both transfer modes, refused callers, and calls cut at each stage.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/config/netlist.h"
#include "common/msgbase/msgbase.h"
#include "netcall/answer/session.h"
#include "netcall/itl/net_rooms.h"
#include "tests/support/board_plans.h"
#include "tests/support/itl_remote.h"

namespace {

using namespace itltest;

const std::string ACK = "\x06", EOT = "\x04", NAK = "\x15", SYN2 = "\x16\x16";
const std::string stabBytes = "\x07\x0D\x45", stabAnswer = "\xF8\xF2\xBA";
const std::string nul(1, '\0');
const std::string good = requestBlock(1);
const std::string roleReversal = requestBlock(201);
const std::string endBlock = frame(nul + repeat(' ', 127));  // the caller's BAD/TERMINATE/HANGUP
// What the answering side says with code 0: a reason, or nothing.
std::string codeZero(const std::string& text = "") { return frame(padded(nul + text)); }
std::string idBlock(const std::string& name) { return frame(padded("FB1" + nul + name)); }

// The caller's rooms: one block of Lobby, two of Mail.
const std::string lobbyData = padded("ALin" + nul + "RLobby" + nul + "MFrom the caller.\r" + nul);
const std::string mailData[2] = {repeat('m', 128), padded("ACid" + nul + "MMail." + nul)};

// How far the scripted caller goes before it falls silent.
enum class Stage { id, protocol, lobbyHalf, mailUnchecked, roleReversal, ourLobbySent, whole };

// A board that shares Lobby, Mail and Tech with "Far Board" and has one Lobby message for it.
struct Answering : Session {
    explicit Answering(bool wx = false) : wx(wx) {
        mkboard::BoardSpec plan = sharingBoardPlan("Velmora Test", "US 555 0100", "Far Board", "123");
        plan.systemName = "Velmora Test";
        plan.homePath = home();
        plan.messagePath = home();
        mkboard::addMessages(plan.rooms[0], 1, 20);
        makePlannedBoard(dir.path(), plan);
        readNetworkList(nc.config, nc.netList);
        readRoomList(nc.messageBase, false);
        nc.options.answerMode = true;
        netRoomsBefore = hostFile("NET/NETROOMS.000");
    }

    std::string ask() const { return wx ? "W" : "C"; }
    std::string lead() const { return wx ? SYN2 : ""; }
    std::string spoolIn() const { return hostFile("TMP/SPOOL.IN"); }

    // The caller's side of the call up to `until`, as this package's caller times it.
    void script(Stage until) {
        remote->then(noise + stabBytes).on(stabAnswer, ACK + idBlock("far board"), 1000);
        if (until == Stage::id) return;
        remote->on(ACK + "C", frame(padded(wx ? "d2" + nul : "d" + nul))).on(ACK, ask(), 20);
        if (until == Stage::protocol) return;
        if (nakFirstReply) remote->on(good, NAK);
        // Lobby: the room request, the reply asked for, then the data after our GOOD.
        remote->on(good, ACK + ACK + requestBlock(5, "Lobby"), 1000).then(ask(), 1500);
        if (until == Stage::lobbyHalf) {
            remote->on(good + ask(), ACK + ACK + lead() + frame(lobbyData, 1, false).substr(0, 70), 1000);
            return;
        }
        remote->on(good + ask(), ACK + ACK + lead() + frame(lobbyData, 1, false), 1000);
        if (loseLobbyEot) {
            // The EOT never arrives: the caller waits ten seconds for its ACK and goes on.
            remote->on(ACK, roleReversal, 10000);
        } else {
            remote->on(ACK, EOT);
        }
        if (until == Stage::mailUnchecked) {
            // Mail arrives whole, but the caller falls silent before its mail check.
            remote->on(ACK, good, 1000).then(ask(), 1500);
            remote->on(good + ask(), ACK + ACK + lead() + frame(mailData[0], 1, false), 1000)
                .on(ACK, lead() + frame(mailData[1], 2, false))
                .on(ACK, EOT);
            return;
        }
        if (!loseLobbyEot) remote->on(ACK, roleReversal, 1000);
        if (until == Stage::roleReversal) return;
        remote->on(ACK, ask(), 20).on(good, ACK + ACK, 20).then(ask(), 2500);
        // Our Lobby room: the caller takes it, starts the transfer and acknowledges its block.
        remote->on("\x05Lobby", ACK + ACK + lead() + good, 600).then(ask(), 700);
        remote->on("\x01\x01\xFE", ACK, 50).then(ACK + ACK + ACK, 1000).then(ask(), 3500);
        if (until == Stage::ourLobbySent) return;
        remote->on(codeZero(), ACK + ACK + lead() + endBlock + endBlock, 500);
    }

    bool wx;
    std::string netRoomsBefore;
    std::string noise;           // bytes on the line before the caller's stabilisation
    bool nakFirstReply = false;  // the caller NAKs our protocol reply once
    bool loseLobbyEot = false;
};

TEST(AnswerCall, WholeCallInBothTransferModes) {
    for (bool wx : {false, true}) {
        SCOPED_TRACE(wx ? "WXMODEM" : "XMODEM-CRC");
        Answering s(wx);
        s.nc.options.debugMode = wx;  // -a -d: the same call, traced
        s.script(Stage::whole);
        EXPECT_EQ(answerCall(s.nc, true), AnswerOutcome::completed) << s.console();
        EXPECT_EQ(s.nc.transferMode, wx ? wxmodem : xmodemCrc);
        EXPECT_EQ(s.nc.currentNode, 0);

        // The replies the caller waits for, in the order it asks for them.
        const std::string& sent = s.remote->sent();
        const std::string handshake = stabAnswer + ACK + "C" + ACK + s.lead() + good + s.lead() + good + s.ask();
        EXPECT_EQ(sent.substr(0, handshake.size()), handshake);
        const std::string reversal = ACK + ACK + ACK + s.lead() + good + s.lead();
        EXPECT_NE(sent.find(reversal + frame(padded("\x05Lobby" + nul))), std::string::npos);
        const std::string closing = s.lead() + codeZero();
        EXPECT_EQ(sent.substr(sent.size() - closing.size()), closing);

        // The caller's Lobby kept for translation; ours spooled and sent, counted as sent once
        // the call completes.
        EXPECT_EQ(s.spoolIn(), spoolOnDisk(lobbyData) + "\x80");
        EXPECT_EQ(s.nc.node().messagesSent, 1);
        EXPECT_EQ(s.hostFile("NET/NETROOMS.000"), s.netRoomsBefore);
        countSentRooms(s.nc);
        EXPECT_EQ(s.hostFile("NET/NETROOMS.000"), "Lobby,000,0,1\r\nMail,001,0,0\r\nTech,003,0,0\r\n");
        EXPECT_TRUE(s.nc.logStarted);
        if (wx) {
            EXPECT_NE(s.console().find("Checksum = "), std::string::npos);
        }
    }
}

TEST(AnswerCall, BusyBoardOrUnknownCallerIsRefusedWithNothingWritten) {
    struct Case {
        std::string caller;
        bool boardHeld;
        std::string reason, shown;
    } cases[] = {
        {"Stranger", true, "Unknown node", "Call from unknown node Stranger refused."},
        {"Far Board", false, "Board busy", "Call from Far Board refused: the board is in use."},
        {"Evil\x1b[2J\x9b", true, "Unknown node", "Call from unknown node Evil^[[2J^[ refused."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        Answering s;
        s.remote->then(stabBytes).on(stabAnswer, ACK + idBlock(c.caller), 1000);
        EXPECT_EQ(answerCall(s.nc, c.boardHeld), AnswerOutcome::refused);
        EXPECT_EQ(s.remote->sent(), stabAnswer + codeZero(c.reason));
        EXPECT_NE(s.console().find(stamp() + " " + c.shown + "\n"), std::string::npos) << s.console();
        EXPECT_FALSE(testsupport::hostExists(s.dir.file("NET/NETCALL.LOG")));
        EXPECT_TRUE(std::filesystem::is_empty(s.dir.file("TMP")));
        EXPECT_EQ(s.hostFile("NET/NETROOMS.000"), s.netRoomsBefore);
    }
}

// NET\NODEADDR binds a node to where its calls come from: a caller with the node's name from
// anywhere else is refused as an unknown node is; a node it does not name is taken by name.
TEST(AnswerCall, NodeBoundToItsAddressesIsUnknownElsewhere) {
    struct Case {
        const char* bindings;
        const char* peer;
        bool refused;
    } cases[] = {
        {"Far Board,192.0.2.7,2001:db8::7\n", "203.0.113.5", true},
        {"# the far board\nfar board , 192.0.2.7\n", "192.0.2.7", false},
        {"Far Board,2001:db8::7\n", "2001:DB8:0::7", false},
        {"Far Board,localhost", "127.0.0.1", false},
        {"Far Board,192.0.2.7\n", "", true},  // a line that gives no address
        {"Other Board,192.0.2.7\n", "203.0.113.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bindings);
        Answering s;
        testsupport::writeHostFile(s.dir.file("NET/NODEADDR"), c.bindings);
        s.remote->setPeerAddress(c.peer);
        s.script(Stage::id);
        const AnswerOutcome outcome = answerCall(s.nc, true);
        if (c.refused) {
            EXPECT_EQ(outcome, AnswerOutcome::refused);
            EXPECT_EQ(s.remote->sent(), stabAnswer + codeZero("Unknown node"));
            const std::string from = *c.peer ? c.peer : "an unknown address";
            EXPECT_NE(s.console().find(stamp() + " Call from far board at " + from +
                                       " refused: NET\\NODEADDR binds that node to other addresses.\n"),
                      std::string::npos)
                << s.console();
            EXPECT_EQ(s.hostFile("NET/NETROOMS.000"), s.netRoomsBefore);
            EXPECT_TRUE(std::filesystem::is_empty(s.dir.file("TMP")));
        } else {
            EXPECT_NE(outcome, AnswerOutcome::refused) << s.console();
            EXPECT_EQ(s.remote->sent().substr(0, stabAnswer.size() + 2), stabAnswer + ACK + "C");
        }
    }
}

TEST(AnswerCall, CutCallKeepsExactlyWhatTheCallerCountsAsDelivered) {
    const std::string lobby = spoolOnDisk(lobbyData) + "\x80";
    struct Case {
        Stage stage;
        const char* name;
        std::string spoolIn;
    } cases[] = {
        {Stage::id, "I.D.", ""},
        {Stage::protocol, "protocol", ""},
        {Stage::lobbyHalf, "within a room", ""},
        {Stage::mailUnchecked, "before the mail check", lobby},
        {Stage::roleReversal, "role reversal", lobby},
        {Stage::ourLobbySent, "after our Lobby went whole", lobby},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answering s;
        s.script(c.stage);
        EXPECT_EQ(answerCall(s.nc, true), AnswerOutcome::cut) << s.console();
        EXPECT_EQ(s.nc.sessionEnding.scope, SessionScope::run);
        EXPECT_EQ(s.spoolIn(), c.spoolIn);
        // Marked as the caller's from its first delivered room, so a kill now leaves it to be
        // stored by the next call.
        EXPECT_EQ(testsupport::hostExists(s.dir.file("TMP/SPOOL.POS")), !c.spoolIn.empty());
        // A call that did not complete counts nothing as sent: a caller that keeps nothing of
        // it is sent our rooms again.
        EXPECT_EQ(s.hostFile("NET/NETROOMS.000"), s.netRoomsBefore);
    }
}

TEST(AnswerCall, TheCallersBlockLayerIsAnsweredAsItExpects) {
    struct Case {
        const char* name;
        std::string noise;
        bool nak, loseEot;
    } cases[] = {
        {"an ACK before stabilisation is noise", ACK, false, false},
        {"a NAKed reply is sent again", "", true, false},
        {"a room whose EOT was lost is kept", "", false, true},
    };
    for (const Case& c : cases) {
        for (bool wx : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (wx ? " WXMODEM" : " XMODEM-CRC"));
            Answering s(wx);
            s.noise = c.noise;
            s.nakFirstReply = c.nak;
            s.loseLobbyEot = c.loseEot;
            s.script(Stage::whole);
            EXPECT_EQ(answerCall(s.nc, true), AnswerOutcome::completed) << s.console();
            EXPECT_EQ(s.spoolIn(), spoolOnDisk(lobbyData) + "\x80");
            if (c.nak) {
                const std::string reply = s.lead() + good + good;
                EXPECT_NE(s.remote->sent().find(reply), std::string::npos);
            }
        }
    }
}

// A request the board does not know gets the answer the calling side gives one (code 0, the
// code as a signed number, the same text), and the caller may go on.
TEST(AnswerCall, UnknownRequestIsAnsweredAsTheCallingSideAnswersIt) {
    struct Case {
        uint8_t code;
        std::string answer;
    } cases[] = {
        {42, "<42> Unknown FR request."},
        {200, "<-56> Unknown FR request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Answering s;
        s.script(Stage::protocol);
        const std::string answer = frame(padded(nul + c.answer + nul));
        s.remote->on(good, ACK + ACK + requestBlock(c.code), 1000).then("C", 1500);
        s.remote->on(answer, ACK + ACK + endBlock, 500);
        EXPECT_EQ(answerCall(s.nc, true), AnswerOutcome::completed) << s.console();
        EXPECT_NE(s.remote->sent().find(good + answer), std::string::npos);
    }
}

TEST(AnswerCall, CarrierLossEndsTheCallAtOnce) {
    Answering s;
    s.script(Stage::lobbyHalf);
    s.remote->dropCarrierAfter(good + "C", 1500);
    EXPECT_EQ(answerCall(s.nc, true), AnswerOutcome::cut);
    ASSERT_GE(s.remote->carrierDroppedAt(), 0);
    EXPECT_LT(s.clock.nowMs() - s.remote->carrierDroppedAt(), 100);
    EXPECT_EQ(s.spoolIn(), "");
}

TEST(AnswerCall, CallerSilentBeforeItsIdentityIsLost) {
    Answering s;
    s.remote->then(stabBytes);
    EXPECT_EQ(answerCall(s.nc, true), AnswerOutcome::lost);
    EXPECT_EQ(s.remote->sent(), stabAnswer);
    EXPECT_FALSE(s.nc.logStarted);
    EXPECT_FALSE(testsupport::hostExists(s.dir.file("NET/NETCALL.LOG")));
}

}  // namespace
