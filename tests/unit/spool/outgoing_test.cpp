// Spooling out: which messages a node gets, and the Citadel fields they are written as.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/msgbase/msgbase.h"
#include "netcall/spool/outgoing.h"
#include "tests/support/support.h"
#include "tests/unit/spool/board_fixture.h"

namespace {

using spooltest::Board;
using spooltest::message;
using spooltest::Record;

// The M texts of a spool file, in order.
std::vector<std::string> bodies(const std::string& spool) {
    std::vector<std::string> result;
    const std::string mark = "\x80" "M";
    // The M counts only right after a terminator, so an M inside a text starts nothing. A body
    // without a closing terminator is taken to the end of the string, and the next search then
    // finds nothing.
    for (std::size_t at = spool.find(mark); at != std::string::npos; at = spool.find(mark, at)) {
        at += mark.size();
        const std::size_t end = spool.find('\x80', at);
        result.push_back(spool.substr(at, end - at));
        // The search goes on from the terminator itself, not after it, as it may be the first half
        // of the next mark.
        at = end;
    }
    return result;
}

using Bodies = std::vector<std::string>;

// Rooms 0 to 2 as every board has them; room 0 gets the given records and flags.
void standardRooms(Board& board, int lobbyFlags, std::vector<Record> lobby) {
    // The order of the calls gives the rooms their numbers, so a room a test adds after these
    // three is room 3.
    board.addRoom("Lobby", lobbyFlags, std::move(lobby));
    board.addRoom("Mail", 0, {});
    board.addRoom("SYSTEM", 0, {});
}

std::string spoolOnce(Board& board) {
    // Loading comes first here, so a test sets up its rooms, nodes and net rooms before it calls
    // this.
    board.load();
    testsupport::ConsoleCapture console;
    spoolNode(board.nc);
    return console.text();
}

TEST(SpoolNode, WritesOneMessageAsCitadelFields) {
    Board board;
    Record hello = message(10, 2, "Hello\nWorld");
    standardRooms(board, 1, {message(9, 2, "old"), hello});
    board.addNode("HOME BASE");
    // The last argument is the number last sent: 9 holds back "old", and 10 is the first to go.
    board.addNetRoom("Lobby", 0, 0, 9);
    const std::string console = spoolOnce(board);

    // With no recipient the T field is left out altogether, not written empty. N carries the
    // sending board's own name, not that of the node called.
    EXPECT_EQ(board.spool(0, 0), "ASysop\x80" "D93Dec21\x80" "C2:05 pm\x80" "NVelmora Test\x80" "O5551234\x80"
                                 "RLobby\x80" "S0 0\x80" "MHello\nWorld\x80");
    // written as a text file: the line end lies on disk as CR LF
    EXPECT_NE(testsupport::readHostFile(board.dir.file("TMP/SPOOL000.000")).find("Hello\r\nWorld"),
              std::string::npos);
    EXPECT_EQ(console, "Spooling Rooms for Node 000 (HOME BASE): \n  Room 000 (Lobby)\n"
                       "    Message 000/0010...\nDone.\n\n");
    EXPECT_EQ(board.nc.node().messagesSent, 1);
}

TEST(SpoolNode, SelectsByLastSentNumberAndTypeBits) {
    Board board;
    // To a node with gateway 0 only types with bit 2 set go out: 2 and 6 (4 + 2) pass, while 0, 1
    // and 4 do not.
    standardRooms(board, 1,
                  {message(10, 2, "ten"), message(11, 0, "deleted"), message(12, 1, "composed here"),
                   message(13, 2, "thirteen"), message(14, 4, "usenet"), message(15, 6, "fifteen")});
    board.addNode("HOME BASE");
    board.addNetRoom("Lobby", 0, 0, 10);
    const std::string console = spoolOnce(board);

    EXPECT_EQ(bodies(board.spool(0, 0)), (Bodies{"thirteen", "fifteen"}));
    // Number 10 equals the last sent number, so the run starts behind it and never names it. The
    // refused ones after it are visited, and so each gets a "(skipped)" line.
    EXPECT_EQ(console.find("0010"), std::string::npos);
    EXPECT_NE(console.find("Message 000/0011... (skipped)\n"), std::string::npos);
    EXPECT_NE(console.find("Message 000/0012... (skipped)\n"), std::string::npos);
    EXPECT_NE(console.find("Message 000/0014... (skipped)\n"), std::string::npos);
    EXPECT_NE(console.find("Message 000/0015...\n"), std::string::npos);
    EXPECT_EQ(board.nc.node().messagesSent, 2);
}

TEST(SpoolNode, GatewayRules) {
    struct Case {
        int flags;
        int gateway;
        Bodies expected;  // empty: no spool file at all
    } cases[] = {
        {17, 0, {"two"}}, {17, 1, {"two", "four"}}, {16, 0, {}}, {16, 1, {"two", "four"}},
        {1, 0, {"two"}},  {1, 1, {"two", "four"}},  {0, 1, {}},  {8, 1, {}},
    };
    for (const Case& k : cases) {
        Board board;
        standardRooms(board, 0, {});
        board.addRoom("Shared", k.flags, {message(1, 2, "two"), message(2, 4, "four")});
        board.addNode("HOME BASE");
        board.addNetRoom("Shared", 3, k.gateway, 0);
        spoolOnce(board);
        // The file's existence is checked apart from its texts, because an empty spool file would
        // yield no bodies either.
        EXPECT_EQ(board.hasSpool(3, 0), !k.expected.empty()) << k.flags << "/" << k.gateway;
        EXPECT_EQ(bodies(board.spool(3, 0)), k.expected) << k.flags << "/" << k.gateway;
    }
}

TEST(SpoolNode, MailGoesOnlyToTheNodeItIsAddressedTo) {
    Board board;
    board.addRoom("Lobby", 1, {});
    std::vector<Record> mail = {message(1, 2, "for home"), message(2, 2, "local"), message(3, 2, "for elsewhere"),
                                message(4, 2, "local too"), message(5, 2, "case")};
    // The part after the @ decides the node and is compared without regard to case, so "Home Base"
    // and "home base" both reach HOME BASE. "Al@" names no system and counts as local, like a
    // plain "Sysop".
    mail[0].recipient = "Sysop@Home Base";
    mail[1].recipient = "Sysop";
    mail[2].recipient = "Bob@Elsewhere";
    mail[3].recipient = "Al@";
    mail[4].recipient = "Carol@home base";
    board.addRoom("Mail", 0, mail);
    board.addRoom("SYSTEM", 0, {});
    board.addNode("HOME BASE");
    board.addNode("ELSEWHERE");
    board.addNode("Velmora Test");  // bears this board's own name: still no local mail
    board.load();

    const Bodies expected[] = {{"for home", "case"}, {"for elsewhere"}, {}};
    for (int node = 0; node < 3; ++node) {
        board.nc.currentNode = static_cast<int16_t>(node);
        // The table is emptied on each pass so that Mail stands in it once, with a last sent
        // number of 0, for the node now current.
        board.nc.netRooms = NetRoomTable{};
        board.addNetRoom("Mail", mailRoom, 0, 0);
        testsupport::ConsoleCapture console;
        spoolNode(board.nc);
        EXPECT_EQ(bodies(board.spool(mailRoom, node)), expected[node]) << node;
        EXPECT_EQ(board.hasSpool(mailRoom, node), !expected[node].empty()) << node;
    }
    // the recipient goes without the system, the body unscrambled
    EXPECT_EQ(board.spool(mailRoom, 0).substr(0, 15), "ASysop\x80" "TSysop\x80" "D");
    EXPECT_NE(board.spool(mailRoom, 1).find("\x80" "TBob\x80"), std::string::npos);
}

TEST(SpoolNode, MessageNumbersAbove32767) {
    Board board;
    standardRooms(board, 1,
                  {message(32767, 2, "a"), message(32768, 2, "b"), message(70000, 2, "c"), message(2147483000, 2, "d")});
    board.addNode("HOME BASE");
    board.addNetRoom("Lobby", 0, 0, 32767);
    const std::string console = spoolOnce(board);

    EXPECT_EQ(bodies(board.spool(0, 0)), (Bodies{"b", "c", "d"}));
    // Four digits are only the least width, so longer numbers are shown whole.
    EXPECT_NE(console.find("Message 000/32768..."), std::string::npos);
    EXPECT_NE(console.find("Message 000/70000..."), std::string::npos);
    EXPECT_NE(console.find("Message 000/2147483000..."), std::string::npos);

    openRoom(board.nc.messageBase, 0);
    // The result is a position in the room, not a message number. After 32768 the first unsent
    // message is 70000, at position 2; after the highest number there is none, which gives -1. The
    // room is opened beforehand for these direct calls.
    EXPECT_EQ(findFirstUnsent(board.nc.messageBase, 0, 0), 0);
    EXPECT_EQ(findFirstUnsent(board.nc.messageBase, 0, 32768), 2);
    EXPECT_EQ(findFirstUnsent(board.nc.messageBase, 0, 2147483000), -1);
    closeRoom(board.nc.messageBase);
}

TEST(SpoolNode, NothingToSendLeavesNoFile) {
    struct Case {
        const char* what;
        int32_t sent;
        std::vector<Record> lobby;
        // Whether the console names the room. Only "nothing eligible" has numbers above the last
        // sent one (11 and 12 after 10), so its room is gone through although no message passes.
        bool roomLine;
    } cases[] = {
        {"all sent", 12, {message(11, 2, "x"), message(12, 2, "y")}, false},
        {"sent past the room", 50, {message(11, 2, "x")}, false},
        {"nothing eligible", 10, {message(11, 1, "x"), message(12, 0, "y")}, true},
        {"empty room", 0, {}, false},
    };
    for (const Case& k : cases) {
        Board board;
        standardRooms(board, 1, k.lobby);
        board.addNode("HOME BASE");
        board.addNetRoom("Lobby", 0, 0, k.sent);
        // a file left over from an earlier run is not sent in its place
        testsupport::writeHostFile(board.dir.file("TMP/SPOOL000.000"), "AOld\x80" "MStale\x80");
        const std::string console = spoolOnce(board);
        EXPECT_FALSE(board.hasSpool(0, 0)) << k.what;
        EXPECT_EQ(console.find("Room 000") != std::string::npos, k.roomLine) << k.what;
        EXPECT_NE(console.find("Done.\n\n"), std::string::npos) << k.what;
    }
}

TEST(SpoolNode, FieldTextsNeverEndAFieldEarly) {
    Board board;
    // The length 8 is given because the text holds a NUL, at which a plain literal would end. The
    // literal is split after \x80 and \x1A so that the b and d behind them are not read as further
    // hex digits.
    Record odd = message(2, 2, std::string("a\x80" "b\0c\x1A" "d\x7F", 8));
    odd.author = std::string("X\x80Y");
    odd.recipient = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    Record next = message(3, 2, "next");
    standardRooms(board, 1, {odd, next});
    board.addNode("HOME BASE");
    board.addNetRoom("Lobby", 0, 0, 0);
    spoolOnce(board);

    const std::string spool = board.spool(0, 0);
    // The terminator and the NUL each become a question mark, while 0x1A and 0x7F pass unchanged.
    // That "next" follows as a body of its own shows the field borders held.
    EXPECT_EQ(bodies(spool), (Bodies{"a?b?c\x1A" "d\x7F", "next"}));
    // The recipient is cut to 20 letters, A to T. The 28 characters are 5 for the author field, 22
    // for the recipient field and the D after them.
    EXPECT_EQ(spool.substr(0, 28), "AX?Y\x80" "TABCDEFGHIJKLMNOPQRST\x80" "D");
}

TEST(SpoolNode, BadNetRoomsAndRecordsAreSkipped) {
    Board board;
    standardRooms(board, 1, {message(1, 2, "one")});
    board.addRoom("Gone", 1, {message(1, 2, "x")});
    board.addNode("HOME BASE");
    // The bad entries stand before Lobby on purpose: its message goes out only if each of them is
    // passed over without ending the run. Numbers 40 and -1 lie outside the four rooms, while 3 is
    // a real room whose data is emptied below.
    board.addNetRoom("Nowhere", 40, 0, 0);
    board.addNetRoom("Negative", -1, 0, 0);
    board.addNetRoom("Gone", 3, 0, 0);
    board.addNetRoom("Lobby", 0, 0, 0);
    board.load();
    testsupport::writeHostFile(board.dir.file("ROOM.003"), "");  // index now points past the data
    // a second index entry past the end of Lobby's data file
    testsupport::writeHostFile(board.dir.file("INDEX.000"), std::string("\0\0\0\0\x10\0", 6));
    // left by an earlier run for a room no longer in the room list: the sender must not find it
    testsupport::writeHostFile(board.dir.file("TMP/SPOOL040.000"), "AOld\x80" "MStale\x80");
    testsupport::ConsoleCapture console;
    spoolNode(board.nc);

    EXPECT_EQ(bodies(board.spool(0, 0)), (Bodies{"one"}));
    EXPECT_FALSE(board.hasSpool(3, 0));
    EXPECT_FALSE(board.hasSpool(40, 0));
    EXPECT_NE(console.text().find("Done.\n\n"), std::string::npos);
}

}  // namespace
