// Translating SPOOL.IN into board messages, and the round trip through a spool file.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/msgbase/msgbase.h"
#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"
#include "tests/support/support.h"
#include "tests/unit/spool/board_fixture.h"

namespace {

using spooltest::Board;
using spooltest::message;
using spooltest::Record;

const std::string T = "\x80";  // the field terminator

// One Citadel message in the field form.
std::string citMessage(const std::string& room, const std::string& author, const std::string& body,
                       const std::string& extra = "") {
    return "A" + author + T + "D93Dec21" + T + "C2:05 pm" + T + "NHome Base" + T + "O1234" + T + extra + "R" + room +
           T + "S0 0" + T + "M" + body + T;
}

class TranslateSpoolIn : public ::testing::Test {
protected:
    void SetUp() override {
        tzset();
        board.addRoom("Lobby", 1, {message(5, 2, "already here")});
        board.addRoom("Mail", 0, {});
        board.addRoom("SYSTEM", 0, {});
        board.addRoom("Chatter", 0, {});
        board.addRoom("<deleted>", 0, {});
        board.addNode("HOME BASE");
        board.addNetRoom("Lobby", 0, 0, 5);
        board.load();
    }
    void TearDown() override { tzset(); }

    std::string translate(const std::string& spoolIn) {
        testsupport::writeHostFile(board.spoolInPath(), spoolIn);
        testsupport::ConsoleCapture console;
        translateSpoolIn(board.nc);
        return console.text();
    }

    testsupport::ScopedEnv utc{"TZ", std::string("UTC")};
    Board board;
};

TEST_F(TranslateSpoolIn, StoresARecordInTheRoomOfTheSameName) {
    const std::string before = testsupport::readHostFile(board.dir.file("ROOM.000"));
    board.nc.messagesReceived = 9;
    const std::string console = translate(citMessage("LOBBY", "Sysop", "Hello\r\nthere"));

    EXPECT_EQ(testsupport::readHostFile(board.dir.file("ROOM.000")),
              before + "\xFF\x01" "0006\nSysop\n\nTue Dec 21 14:05:00 1993\nLobby\nHome Base\n\n\n\n\nHello\nthere");
    EXPECT_EQ(board.nc.messagesReceived, 1);
    EXPECT_EQ(console, "  Translating Cit msg to Velmo msg 000/0006... msg translated.\n\nSPOOL: Done!\n");
    EXPECT_FALSE(testsupport::hostExists(board.spoolInPath()));
    EXPECT_EQ(board.nc.messageBase.roomList.rooms[0].lastMessage, 6);
    EXPECT_NE(testsupport::readHostFile(board.dir.file("roomlist")).find("Lobby,1,5,6\r\n"), std::string::npos);
}

TEST_F(TranslateSpoolIn, TwoReceivedFilesWithPadding) {
    // each file ends with the sender's NUL (0x80 here) and spaces, then the receiver's 0x80
    const std::string padding = T + std::string(37, ' ') + T;
    const std::string first = citMessage("Lobby", "First", "one", "TBob" + T) + padding;
    const std::string second = citMessage("Lobby", "Second", "two") + citMessage("Lobby", "Third", "three") +
                               T + std::string(90, ' ') + T;
    const std::string console = translate(first + second);

    EXPECT_EQ(console.find("Undefined Parameter"), std::string::npos);
    EXPECT_EQ(board.nc.messagesReceived, 3);
    const std::vector<Record> lobby = board.records(0);
    ASSERT_EQ(lobby.size(), 4u);
    EXPECT_EQ(lobby[1].author, "First");
    EXPECT_EQ(lobby[1].recipient, "Bob");
    EXPECT_EQ(lobby[2].author, "Second");
    EXPECT_EQ(lobby[2].recipient, "");  // no T after a message with T
    EXPECT_EQ(lobby[3].author, "Third");
    EXPECT_EQ(lobby[3].number, "0008");
    EXPECT_EQ(lobby[3].body, "three");
}

TEST_F(TranslateSpoolIn, NodeNameAndFieldLimits) {
    const std::string longName(60, 'N');
    const std::string longAuthor(100, 'a');
    translate(citMessage("Lobby", "Sysop", "x", "XVia Gate" + T) +
              "A" + longAuthor + T + "N" + longName + T + "XAbcdefghijklmnopqrstuvwxyz" + T + "RLobby" + T + "My" + T +
              "tLower" + T + "NPlain" + T + "RLobby" + T + "Mz" + T);
    const std::vector<Record> lobby = board.records(0);
    ASSERT_EQ(lobby.size(), 4u);
    EXPECT_EQ(lobby[1].origin, "Home Base _ Via Gate");
    EXPECT_EQ(lobby[2].author, longAuthor.substr(0, 79));
    EXPECT_EQ(lobby[2].origin, (longName + " _ Abcdefghijklmnopqrstuvwxyz").substr(0, 79));
    // a message without D and C still gets a well-formed date line
    EXPECT_EQ(lobby[2].date, "Thu Jan 01 00:00:00 1970");
    EXPECT_EQ(lobby[3].recipient, "Lower");
    EXPECT_EQ(lobby[3].origin, "Plain");
}

TEST_F(TranslateSpoolIn, AmAndPmTimes) {
    translate("D93Dec21" + T + "C12:15 am" + T + "RLobby" + T + "Ma" + T + "D93Dec21" + T + "C12:15 pm" + T +
              "RLobby" + T + "Mb" + T);
    const std::vector<Record> lobby = board.records(0);
    ASSERT_EQ(lobby.size(), 3u);
    EXPECT_EQ(lobby[1].date, "Tue Dec 21 00:15:00 1993");
    EXPECT_EQ(lobby[2].date, "Tue Dec 21 12:15:00 1993");
}

TEST_F(TranslateSpoolIn, MailIsStoredScrambled) {
    const std::string body = "Private\nwords";
    translate(citMessage("Mail", "Bob", body, "TSysop" + T));

    const std::string data = testsupport::readHostFile(board.dir.file("ROOM.001"));
    const std::string header = "\x01" "0001\nBob\nSysop\nTue Dec 21 14:05:00 1993\nMail\nHome Base\n\n\n\n\n";
    ASSERT_EQ(data.substr(0, header.size()), header);
    std::string stored;
    for (std::size_t p = 0; p < body.size(); ++p)
        stored.push_back(char(scrambleMailByte(static_cast<uint8_t>(body[p]), static_cast<long>(p))));
    EXPECT_EQ(data.substr(header.size()), stored);
    EXPECT_NE(stored, body);
    EXPECT_EQ(board.records(mailRoom).at(0).body, body);
}

TEST_F(TranslateSpoolIn, EmptyOrMissingSpoolIn) {
    for (bool present : {true, false}) {
        testsupport::writeHostFile(board.dir.file("roomlist"), "stale\n");
        testsupport::ConsoleCapture console;
        if (present) testsupport::writeHostFile(board.spoolInPath(), "");
        board.nc.messagesReceived = 4;
        translateSpoolIn(board.nc);
        EXPECT_EQ(board.nc.messagesReceived, 0);
        EXPECT_EQ(console.text(), "\nSPOOL: Done!\n");
        EXPECT_FALSE(testsupport::hostExists(board.spoolInPath()));
        EXPECT_EQ(testsupport::readHostFile(board.dir.file("roomlist")).substr(0, 13), "Lobby,1,5,5\r\n");
        EXPECT_EQ(board.records(0).size(), 1u);
    }
}

TEST_F(TranslateSpoolIn, CtrlZInABodyDoesNotEndTheFile) {
    translate(citMessage("Lobby", "Sysop", "before\x1A" "after\xFF") + T + citMessage("Lobby", "Next", "second"));
    const std::vector<Record> lobby = board.records(0);
    ASSERT_EQ(lobby.size(), 3u);
    EXPECT_EQ(lobby[1].body, "before\x1A" "after\xFE");  // a 0xFF would split the record
    EXPECT_EQ(board.nc.messageBase.pendingLength, 0);
    EXPECT_EQ(lobby[2].author, "Next");
    EXPECT_EQ(board.nc.messagesReceived, 2);
}

TEST_F(TranslateSpoolIn, RoomsNotSharedUnknownRoomsAndLetters) {
    const std::string console =
        translate(citMessage("Chatter", "Intruder", "not for you") + citMessage("<deleted>", "Intruder", "nor this") +
                  citMessage("Nowhere", "Lost", "no room") + "Qodd text" + T + citMessage("lobby", "Good", "kept"));

    EXPECT_EQ(board.nc.messagesReceived, 1);
    EXPECT_EQ(testsupport::readHostFile(board.dir.file("ROOM.003")), "");
    EXPECT_EQ(testsupport::readHostFile(board.dir.file("ROOM.004")), "");
    const std::vector<Record> lobby = board.records(0);
    ASSERT_EQ(lobby.size(), 2u);
    EXPECT_EQ(lobby[1].author, "Good");
    EXPECT_EQ(lobby[1].recipient, "");  // nothing of the refused messages carried over
    EXPECT_EQ(lobby[1].body, "kept");

    EXPECT_NE(console.find("\nSPOOL: Nowhere -- not in roomlist for Velmora Test.\a\n"), std::string::npos);
    EXPECT_NE(console.find("\nSPOOL: Undefined Parameter -- Q odd text\n\n"), std::string::npos);
    const std::string refused = "Message from HOME BASE for room Chatter refused: room not shared with the node.";
    EXPECT_NE(console.find(refused), std::string::npos);
    const std::string log = board.log();
    EXPECT_NE(log.find(refused), std::string::npos);
    EXPECT_NE(log.find("Message from HOME BASE for room <deleted> refused"), std::string::npos);
    EXPECT_EQ(log.find("Lobby"), std::string::npos);
}

// A node sends again what a call it counts as failed delivered; a message stored once is
// passed over, however often it comes, and the log says how many were.
TEST_F(TranslateSpoolIn, AMessageStoredBeforeFromTheNodeIsARepeat) {
    const std::string first = citMessage("Lobby", "Ann", "once");
    translate(first);
    const std::string console = translate(first + citMessage("Lobby", "Bob", "new") + first);
    EXPECT_EQ(board.nc.messagesReceived, 1);
    EXPECT_EQ(board.nc.messagesRepeated, 2);
    EXPECT_NE(console.find("  Message received again, not stored.\n"), std::string::npos);
    std::vector<std::string> bodies;
    for (const Record& r : board.records(0)) bodies.push_back(r.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"already here", "once", "new"}));
    EXPECT_NE(board.log().find(") 2 messages from HOME BASE received again, not stored."), std::string::npos)
        << board.log();
}

TEST_F(TranslateSpoolIn, RoomFilesThatCannotBeWritten) {
    struct Case {
        const char* file;  // replaced by a directory, so it cannot be opened for appending
        const char* line;
    } cases[] = {
        {"ROOM.000", "\nSPOOL: ROOM.000 or INDEX.000 cannot be opened for appending; message dropped.\a\n"},
        {"INDEX.000", "\nSPOOL: ROOM.000 or INDEX.000 cannot be opened for appending; message dropped.\a\n"},
    };
    for (const Case& k : cases) {
        const std::string path = board.dir.file(k.file);
        const std::string saved = testsupport::readHostFile(path);
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        // A message of its own for each case: the same one again would be a repeat.
        const std::string next = std::string("arrives after ") + k.file;
        const std::string console =
            translate(citMessage("Lobby", "Lost", "gone", "TBob" + T) + citMessage("Mail", "Next", next));
        EXPECT_NE(console.find(k.line), std::string::npos) << k.file;
        EXPECT_EQ(board.nc.messagesReceived, 1) << k.file;
        const std::vector<Record> mail = board.records(mailRoom);
        ASSERT_FALSE(mail.empty()) << k.file;
        EXPECT_EQ(mail.back().author, "Next") << k.file;
        EXPECT_EQ(mail.back().recipient, "") << k.file;  // the dropped message's T is not carried over
        EXPECT_EQ(mail.back().body, next) << k.file;
        std::filesystem::remove(path);
        testsupport::writeHostFile(path, saved);
    }
    EXPECT_EQ(board.nc.messageBase.roomList.rooms[0].lastMessage, 5);
}

// A room spooled on one board and read as SPOOL.IN on another arrives field for field: the
// line's byte mapping is undone by the receiving side, so the files are the same both ways.
TEST(SpoolRoundTrip, RoomSpooledThenTranslated) {
    testsupport::ScopedEnv utc{"TZ", std::string("UTC")};
    tzset();
    Board a;
    std::vector<Record> lobby = {message(41, 2, "First line\nsecond line\n"), message(42, 2, "ctrl-z \x1A inside"),
                                 message(43, 2, "")};
    lobby[0].author = "Ann Author";
    lobby[1].date = "Wed, 22 Dec 1993 00:30:59 GMT";
    std::vector<Record> mail = {message(7, 2, "Dear Sysop,\nhello.")};
    mail[0].recipient = "Sysop@Board B";
    a.addRoom("Lobby", 1, lobby);
    a.addRoom("Mail", 0, mail);
    a.addRoom("SYSTEM", 0, {});
    a.addNode("Board B");
    a.addNetRoom("Lobby", 0, 0, 40);
    a.addNetRoom("Mail", 1, 0, 0);
    a.load();
    {
        testsupport::ConsoleCapture quiet;
        spoolNode(a.nc);
    }

    Board b;
    b.nc.netList.localNodeName = "Board B";
    b.addRoom("Lobby", 1, {});
    b.addRoom("Mail", 0, {});
    b.addRoom("SYSTEM", 0, {});
    b.addNode("Velmora Test");
    b.addNetRoom("LOBBY", 0, 0, 0);
    b.load();
    const std::string spoolIn = testsupport::readHostFile(a.dir.file("TMP/SPOOL000.000")) + T +
                                testsupport::readHostFile(a.dir.file("TMP/SPOOL001.000")) + T;
    testsupport::writeHostFile(b.spoolInPath(), spoolIn);
    {
        testsupport::ConsoleCapture quiet;
        translateSpoolIn(b.nc);
    }
    tzset();

    const std::vector<Record> got = b.records(0);
    ASSERT_EQ(got.size(), 3u);
    const char* dates[] = {"Tue Dec 21 14:05:00 1993", "Wed Dec 22 00:30:00 1993", "Tue Dec 21 14:05:00 1993"};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, 1);
        EXPECT_EQ(got[i].author, lobby[i].author) << i;
        EXPECT_EQ(got[i].recipient, "") << i;
        EXPECT_EQ(got[i].date, dates[i]) << i;
        EXPECT_EQ(got[i].room, "Lobby") << i;
        EXPECT_EQ(got[i].origin, "Velmora Test") << i;
        EXPECT_EQ(got[i].body, lobby[i].body) << i;
    }
    const std::vector<Record> gotMail = b.records(mailRoom);
    ASSERT_EQ(gotMail.size(), 1u);
    EXPECT_EQ(gotMail[0].recipient, "Sysop");
    EXPECT_EQ(gotMail[0].body, mail[0].body);
    EXPECT_EQ(b.nc.messagesReceived, 4);
}

// A completed call's SPOOL.IN translated with a progress mark, and a run that dies midway
// (a sink that throws at a chosen console line stands for the kill).
class MarkedTranslation : public TranslateSpoolIn {
protected:
    struct Killed {};

    void SetUp() override {
        TranslateSpoolIn::SetUp();
        for (const std::string author : {"Ann", "Bob", "Cid"})
            spoolIn += citMessage("Lobby", author, "From " + author) + T;
        testsupport::writeHostFile(board.spoolInPath(), spoolIn);
        ASSERT_EQ(writeNetRooms(board.nc.config, 0, board.nc.netRooms), 1);
    }
    std::string markPath() const { return board.dir.file("TMP/SPOOL.POS"); }
    std::vector<std::string> lobbyBodies() const {
        std::vector<std::string> bodies;
        for (const Record& r : board.records(0)) bodies.push_back(r.body);
        return bodies;
    }
    // Runs the marked translation of a call with node 0 and dies at the nth console text
    // holding `what` (never when n is 0).
    void translateUntil(const std::string& what, int n) {
        testsupport::ConsoleCapture capture;
        int seen = 0;
        dos::setConsoleSink([&](std::string_view text) {
            if (n > 0 && text.find(what) != std::string_view::npos && ++seen == n) throw Killed{};
        });
        const SpoolMark mark{0, 0};
        ASSERT_TRUE(writeSpoolMark(board.nc, mark));
        try {
            translateSpoolIn(board.nc, &mark);
        } catch (const Killed&) {
        }
    }
    // The next run: the room list read afresh, the node's net rooms from its file, the rest
    // translated.
    std::string nextRun() {
        board.nc.netRooms = NetRoomTable{};
        testsupport::ConsoleCapture console;
        closeRoom(board.nc.messageBase);
        readRoomList(board.nc.messageBase, false);
        console.clear();
        EXPECT_EQ(finishCutTranslation(board.nc), 1);
        return console.text();
    }

    std::string spoolIn;
};

TEST_F(MarkedTranslation, AWholeRunRemovesTheMarkWithTheFile) {
    translateUntil("", 0);
    EXPECT_EQ(lobbyBodies(), (std::vector<std::string>{"already here", "From Ann", "From Bob", "From Cid"}));
    EXPECT_FALSE(testsupport::hostExists(board.spoolInPath()));
    EXPECT_FALSE(testsupport::hostExists(markPath()));
}

TEST_F(MarkedTranslation, ARunKilledBeforeItsBatchIsWrittenLeavesAllToTheNext) {
    translateUntil(" msg translated.", 3);
    EXPECT_EQ(lobbyBodies(), std::vector<std::string>{"already here"});
    const std::string console = nextRun();
    EXPECT_EQ(console,
              "\nFinishing the translation of the messages from HOME BASE, cut short in an earlier run.\n"
              "  Translating Cit msg to Velmo msg 000/0006... msg translated.\n"
              "  Translating Cit msg to Velmo msg 000/0007... msg translated.\n"
              "  Translating Cit msg to Velmo msg 000/0008... msg translated.\n\nSPOOL: Done!\n");
    EXPECT_EQ(lobbyBodies(), (std::vector<std::string>{"already here", "From Ann", "From Bob", "From Cid"}));
    EXPECT_EQ(board.nc.messagesReceived, 3);
    EXPECT_FALSE(testsupport::hostExists(board.spoolInPath()));
    EXPECT_FALSE(testsupport::hostExists(markPath()));
    EXPECT_EQ(finishCutTranslation(board.nc), 0);
}

// A kill while a batch is written leaves any part of it on disk, under a mark naming it: the
// next run keeps a batch that is whole and writes again one that is not, so each message is
// in the room once, numbered in order, roomlist in step.
TEST_F(MarkedTranslation, ABatchCutAnywhereIsStoredOnce) {
    const std::string data = testsupport::readHostFile(board.dir.file("ROOM.000"));
    const std::string index = testsupport::readHostFile(board.dir.file("INDEX.000"));
    const std::string roomlist = testsupport::readHostFile(board.dir.file("roomlist"));
    translateUntil("", 0);
    const std::string dataAfter = testsupport::readHostFile(board.dir.file("ROOM.000"));
    const std::string indexAfter = testsupport::readHostFile(board.dir.file("INDEX.000"));
    ASSERT_EQ(indexAfter.size(), index.size() + 9);
    const long lastRecord = long(uint8_t(indexAfter[indexAfter.size() - 3])) << 16 |
                            long(uint8_t(indexAfter[indexAfter.size() - 2])) << 8 |
                            long(uint8_t(indexAfter.back()));
    struct Cut {
        size_t dataBytes, indexBytes;  // of the batch, on disk at the kill
    };
    const size_t batchData = dataAfter.size() - data.size();
    const std::vector<Cut> cuts = {{0, 0},         {1, 0},         {batchData / 2, 0}, {batchData - 1, 0},
                                   {batchData, 0}, {batchData, 2}, {batchData, 4},     {batchData, 8},
                                   {batchData, 9}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(std::to_string(cut.dataBytes) + " data bytes, " + std::to_string(cut.indexBytes) + " index bytes");
        testsupport::writeHostFile(board.dir.file("ROOM.000"), dataAfter.substr(0, data.size() + cut.dataBytes));
        testsupport::writeHostFile(board.dir.file("INDEX.000"), indexAfter.substr(0, index.size() + cut.indexBytes));
        testsupport::writeHostFile(board.dir.file("roomlist"), roomlist);
        testsupport::writeHostFile(board.spoolInPath(), spoolIn);
        SpoolMark mark{0, 0, long(spoolIn.size()),
                       PendingBatch{0, long(data.size()), long(dataAfter.size()), long(index.size()),
                                    long(indexAfter.size()), int32_t(lastRecord), 5, 5}};
        ASSERT_TRUE(writeSpoolMark(board.nc, mark));
        // The receive ledger takes a batch only once it is in its room: the kill came first.
        std::filesystem::remove(board.dir.file("NET/RECEIVED.000"));
        nextRun();
        EXPECT_EQ(lobbyBodies(), (std::vector<std::string>{"already here", "From Ann", "From Bob", "From Cid"}));
        // The node sends them again: nothing is stored twice.
        translate(spoolIn);
        EXPECT_EQ(board.nc.messagesRepeated, 3);
        EXPECT_EQ(testsupport::readHostFile(board.dir.file("ROOM.000")), dataAfter);
        EXPECT_EQ(testsupport::readHostFile(board.dir.file("INDEX.000")), indexAfter);
        const std::string roomlistAfter = testsupport::readHostFile(board.dir.file("roomlist"));
        EXPECT_EQ(roomlistAfter.substr(0, roomlistAfter.find('\r')), "Lobby,1,5,8");
        EXPECT_FALSE(testsupport::hostExists(markPath()));
    }
}

// A batch the disk cannot take (a file size limit stands for the full disk) is not written at
// all: SPOOL.IN and its mark stay, and the next run stores every message once.
TEST_F(MarkedTranslation, ABatchTheDiskCannotTakeIsLeftForTheNextRun) {
    const std::string data = testsupport::readHostFile(board.dir.file("ROOM.000"));
    const std::string index = testsupport::readHostFile(board.dir.file("INDEX.000"));
    const rlimit unlimited = [] {
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        return r;
    }();
    std::signal(SIGXFSZ, SIG_IGN);
    spoolIn.clear();
    for (const std::string author : {"Ann", "Bob", "Cid"})
        spoolIn += citMessage("Lobby", author, "From " + author + std::string(300, '.')) + T;
    testsupport::writeHostFile(board.spoolInPath(), spoolIn);
    // Room for the mark and roomlist, not for the batch after the room's record.
    const rlimit limited{rlim_t(data.size() + 400), unlimited.rlim_max};
    const SpoolMark mark{0, 0};
    ASSERT_TRUE(writeSpoolMark(board.nc, mark));
    testsupport::ConsoleCapture console;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    translateSpoolIn(board.nc, &mark);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    EXPECT_NE(console.text().find("\nSPOOL: ROOM.000 or INDEX.000 could not be written; 3 messages not recorded.\a\n"),
              std::string::npos)
        << console.text();
    EXPECT_EQ(board.nc.messagesReceived, 0);
    EXPECT_EQ(testsupport::readHostFile(board.dir.file("ROOM.000")), data);
    EXPECT_EQ(testsupport::readHostFile(board.dir.file("INDEX.000")), index);
    EXPECT_TRUE(testsupport::hostExists(board.spoolInPath()));
    EXPECT_TRUE(testsupport::hostExists(markPath()));
    // The end of the run, or a break, deletes the spool files, but not these.
    deleteSpoolFiles(board.nc);
    EXPECT_TRUE(testsupport::hostExists(board.spoolInPath()));
    EXPECT_TRUE(testsupport::hostExists(markPath()));

    nextRun();
    const std::string dots(300, '.');
    EXPECT_EQ(lobbyBodies(),
              (std::vector<std::string>{"already here", "From Ann" + dots, "From Bob" + dots, "From Cid" + dots}));
    EXPECT_FALSE(testsupport::hostExists(markPath()));
}

// Only a mark that names the node and lies within the file lets a later run translate it;
// a failed call's partial file has none.
TEST_F(MarkedTranslation, NoValidMarkNoTranslation) {
    const long size = static_cast<long>(spoolIn.size());
    const std::vector<std::string> marks = {"",
                                            "0 0\r\n",
                                            "0 0 HOME BASE",  // cut short before its line end
                                            "0 0 OTHER NODE\r\n",
                                            "1 0 HOME BASE\r\n",
                                            "-1 0 HOME BASE\r\n",
                                            "0 -1 HOME BASE\r\n",
                                            "0 " + std::to_string(size + 1) + " HOME BASE\r\n",
                                            "x 0 HOME BASE\r\n"};
    for (const std::string& mark : marks) {
        SCOPED_TRACE(mark);
        testsupport::writeHostFile(markPath(), mark);
        testsupport::ConsoleCapture console;
        EXPECT_EQ(finishCutTranslation(board.nc), 0);
        EXPECT_EQ(console.text(), "");
    }
    // No mark, only the unfinished copy a kill left while it was rewritten: that goes too.
    std::filesystem::remove(markPath());
    const std::string unfinished = board.dir.file("TMP/.SPOOL.POS.Ab12Cd");
    testsupport::writeHostFile(unfinished, "0 0 HOME");
    testsupport::ConsoleCapture console;
    EXPECT_EQ(finishCutTranslation(board.nc), 0);
    EXPECT_EQ(lobbyBodies(), std::vector<std::string>{"already here"});
    EXPECT_TRUE(testsupport::hostExists(board.spoolInPath()));
    EXPECT_FALSE(testsupport::hostExists(unfinished));

    // A mark at the very end is valid: nothing is left to store, both files go.
    testsupport::writeHostFile(markPath(), "0 " + std::to_string(size) + " HOME BASE\r\n");
    EXPECT_EQ(finishCutTranslation(board.nc), 1);
    EXPECT_EQ(lobbyBodies(), std::vector<std::string>{"already here"});
    EXPECT_FALSE(testsupport::hostExists(board.spoolInPath()));
    EXPECT_FALSE(testsupport::hostExists(markPath()));
}

}  // namespace
