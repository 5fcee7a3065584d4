// mkboard: boards that the programs' own readers load, with records as the appender writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/config/config.h"
#include "common/config/netlist.h"
#include "common/msgbase/msgbase.h"
#include "tests/support/support.h"
#include "tools/mkboard/board.h"

using namespace mkboard;
using testsupport::readHostFile;

namespace {

// Builds small boards with makeBoard and holds them against two measures: the bytes RoomAppender
// writes for the same messages, and what the programs' own readers get back. sampleSpec gives both
// tests one board with full, empty and deleted rooms, mail, nodes, users and a newsgroup. The
// appender's free-space hook is replaced by one that reports the largest number, so the host's
// disk cannot decide the result. Further tests cover specs that must be refused, generated
// messages, the text description with its error messages, and the demo board in the source tree.
int32_t plentyOfSpace(std::string_view) { return INT32_MAX; }

BoardSpec sampleSpec() {
    BoardSpec plan;
    plan.systemName = "Test Board";
    plan.localNodeName = "Test Board";
    plan.localNodeId = "TB-1";
    // A room's place in this list is its number, so Mail is 1 and Tech is 4. Tech starts at
    // message 120.
    plan.rooms = {{"Lobby", 1, "", 1, {}}, {"Mail", 0, "", 1, {}}, {"SYSTEM", 0, "", 1, {}},
                  {"<deleted>", 0, "", 1, {}}, {"Tech", 17, "a note", 120, {}}};
    addMessages(plan.rooms[0], 3, 300);
    BoardMessage mail;
    mail.recipient = "Sysop@Citadel Demo";
    mail.subject = "Hello";
    // One of each byte value, so that the mail key's effect on each shows when the body is read
    // back.
    for (int c = 0; c < 256; ++c) mail.body.push_back(char(c));
    plan.rooms[1].messages.push_back(mail);
    addMessages(plan.rooms[4], 2, 50, 4);
    BoardNode node;
    node.name = "Citadel Demo";
    node.phone = "127.0.0.1:2323";
    node.lastCallYear = 1993;
    node.lastCallMonth = 4;
    node.lastCallDay = 17;
    node.netRooms = {{"lobby", 0, 0}, {"Tech", 1, 121}};
    plan.nodes = {node, {"Quiet Node", "5551234", 1200, 0, 0, 0, {}}};
    plan.users = {{"Sysop", "pw", 24}, {"Guest", "pw", 0}};
    plan.usenet = {{"comp.sys.ibm.pc", "Tech", 1180}};
    return plan;
}

TEST(MakeBoard, RoomFilesMatchWhatTheAppenderWrites) {
    testsupport::TempDir made, appended;
    testsupport::ConsoleCapture console;
    const BoardSpec plan = sampleSpec();
    ASSERT_EQ(makeBoard(made.path(), plan), 1) << console.text();

    // The same messages appended one by one, dates as mkboard makes them.
    SystemConfig config;
    config.homePath = config.messagePath = appended.path() + "/";
    MessageBase base(config);
    base.freeSpace = plentyOfSpace;
    base.roomList.roomCount = int16_t(plan.rooms.size());
    for (size_t r = 0; r < plan.rooms.size(); ++r) {
        base.roomList.rooms[r].name = plan.rooms[r].name;
        base.roomList.rooms[r].flags = plan.rooms[r].flags;
        base.roomList.rooms[r].note = plan.rooms[r].note;
        // The appender numbers from here on: 119 for Tech gives its messages 120 and 121.
        base.roomList.rooms[r].lastMessage = plan.rooms[r].firstNumber - 1;
        // A room that starts numbering late already has its first number.
        if (!plan.rooms[r].messages.empty()) base.roomList.rooms[r].firstMessage = plan.rooms[r].firstNumber;
    }
    // One clock runs through all rooms, 7 minutes a message, so the rooms and messages must be
    // walked in order or the dates differ from mkboard's.
    std::time_t clock = plan.baseTime;
    for (size_t r = 0; r < plan.rooms.size(); ++r) {
        for (const BoardMessage& m : plan.rooms[r].messages) {
            RoomAppender appender(base);
            ASSERT_TRUE(appender.begin(int(r)));
            appender.writeHeader(m.type, m.author, m.recipient, messageDate(clock), plan.rooms[r].name,
                                 m.origin, m.subject);
            clock += 7 * 60;
            appender.putBody(m.body);
            ASSERT_EQ(appender.finish(), 1);
        }
    }
    for (const char* name : {"ROOM.000", "INDEX.000", "ROOM.001", "INDEX.001", "ROOM.002",
                             "INDEX.002", "ROOM.004", "INDEX.004", "roomlist"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readHostFile(made.file(name)), readHostFile(appended.file(name)));
    }
    EXPECT_TRUE(testsupport::hostExists(made.file("INDEX.002")));  // an empty room has its files
    // A deleted room keeps its line in roomlist, so later rooms keep their numbers, but it has no
    // files.
    EXPECT_FALSE(testsupport::hostExists(made.file("ROOM.003")));
    // After the name come flags, first number, last number and any note. SYSTEM has no messages,
    // so its first number stays 0 and its last is 1 less than its starting 1.
    EXPECT_EQ(readHostFile(made.file("roomlist")),
              "Lobby,1,1,3\r\nMail,0,1,1\r\nSYSTEM,0,0,0\r\n<deleted>,0,0,0\r\nTech,17,120,121,a note\r\n");
}

TEST(MakeBoard, ProgramsReadTheBoard) {
    testsupport::TempDir dir;
    testsupport::ConsoleCapture console;
    testsupport::EndThrows ends;
    BoardSpec plan = sampleSpec();
    // A path apart from home, so the room files must land in MSG while the rest stays outside it.
    plan.messagePath = "MSG\\";
    testsupport::writeHostFile(dir.file("help.txt"), "Help text\r\n");
    plan.helpFile = dir.file("help.txt");
    ASSERT_EQ(makeBoard(dir.file("bbs"), plan), 1) << console.text();

    // The board's home is read back as a relative path, so the readers have to run inside the
    // board's directory.
    testsupport::ScopedCwd cwd(dir.file("bbs"));
    SystemConfig config;
    ASSERT_EQ(readConfig(config), 1);
    EXPECT_EQ(config.systemName, "Test Board");
    EXPECT_EQ(config.baseRoomName, "Lobby");
    EXPECT_EQ(config.maxBaud, 2400);
    EXPECT_EQ(config.homePath, ".\\");
    EXPECT_EQ(config.messagePath, "MSG\\");

    MessageBase base(config);
    ASSERT_EQ(readRoomList(base, false), 1);
    ASSERT_EQ(base.roomList.roomCount, 5);
    EXPECT_EQ(base.roomList.rooms[0].messageCount, 3);
    EXPECT_EQ(base.roomList.rooms[4].messageCount, 2);
    EXPECT_EQ(base.roomList.rooms[4].note, "a note");

    // The mail reads back through the mail key; its recipient names the node.
    ASSERT_TRUE(openRoom(base, 1));
    ASSERT_EQ(seekMessage(base, 0), 0);
    // One byte stands before the header. Taking it, then the ten lines, leaves the file at the
    // start of the body.
    EXPECT_EQ(base.roomDataFile.getc(), 2);
    std::string line;
    std::vector<std::string> header;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(readRecordLine(base.roomDataFile, line, 80));
        header.push_back(line);
    }
    EXPECT_EQ(header[0], "0001");
    EXPECT_EQ(header[2], "Sysop@Citadel Demo");
    EXPECT_EQ(header[4], "Mail");
    testsupport::writeHostFile(dir.file("body"), "");
    {
        dos::File out = dos::File::openHost(dir.file("body"), "wb");
        copyMessageBody(base.roomDataFile, out, mailRoom);
    }
    std::string expected;
    // The body comes back with the low 7 bits of each byte, so 0x80 gives 0. 255 is the exception:
    // it counts as 0xFE and gives 0x7E, not 0x7F.
    for (int c = 0; c < 256; ++c) expected.push_back(char((c == 255 ? 0xFE : c) & 0x7F));
    EXPECT_EQ(readHostFile(dir.file("body")), expected);
    closeRoom(base);

    NetworkList list;
    ASSERT_EQ(readNetworkList(config, list), 1);
    EXPECT_EQ(list.localNodeName, "Test Board");
    EXPECT_EQ(list.localNodeId, "TB-1");
    ASSERT_EQ(list.nodeCount, 2);
    EXPECT_EQ(list.nodes[0].phone, "127.0.0.1:2323");
    EXPECT_EQ(list.nodes[0].lastCallDay, 17);
    EXPECT_EQ(list.nodes[1].baud, 1200);
    NetRoomTable table;
    ASSERT_EQ(readNetRooms(config, list, 0, table, false), 1);
    ASSERT_EQ(table.netRoomCount, 2);
    // The spec wrote lobby; the table gives the room's own spelling and number, so the match
    // ignores case.
    EXPECT_EQ(table.entries[0].roomName, "Lobby");
    EXPECT_EQ(table.entries[0].roomNumber, 0);
    EXPECT_EQ(table.entries[1].roomNumber, 4);
    EXPECT_EQ(table.entries[1].gateway, 1);
    EXPECT_EQ(table.entries[1].lastMessageSent, 121);
    // Quiet Node has no net rooms, so there is no table to read and the answer is 0.
    EXPECT_EQ(readNetRooms(config, list, 1, table, false), 0);

    // Name, password and the closing screen length come from the spec; the fields between are the
    // same for both users.
    EXPECT_EQ(readHostFile("USERLIST"), "Sysop,pw,1,0,0,80,24\r\nGuest,pw,1,0,0,80,0\r\n");
    EXPECT_EQ(readHostFile("NET/USENET.LOG"), "comp.sys.ibm.pc\r\nTech\r\n1180\r\n");
    EXPECT_EQ(readHostFile("NET/netcall.hlp"), "Help text\r\n");
    EXPECT_TRUE(std::filesystem::is_directory("TMP"));
    EXPECT_TRUE(testsupport::hostExists("MSG/ROOM.004"));
}

TEST(MakeBoard, RefusesWhatTheBoardCannotHold) {
    testsupport::TempDir dir;
    testsupport::ConsoleCapture console;
    BoardSpec tooMany;
    // Too many by count alone; the second spec is refused for a net room that is not among its
    // rooms.
    tooMany.rooms.resize(65, BoardRoom{"Room", 0, "", 1, {}});
    BoardSpec unknownNetRoom;
    unknownNetRoom.rooms = {{"Lobby", 0, "", 1, {}}};
    unknownNetRoom.nodes = {{"Node", "1", 2400, 0, 0, 0, {{"Nowhere", 0, 0}}}};
    for (const BoardSpec* plan : {&tooMany, &unknownNetRoom}) {
        // Otherwise the first refusal's message would satisfy the check for the second.
        console.clear();
        EXPECT_EQ(makeBoard(dir.file("b"), *plan), 0);
        EXPECT_NE(console.text().find("mkboard: "), std::string::npos);
    }
}

TEST(GeneratedMessages, BodiesHaveTheSizeAsked) {
    BoardRoom room{"Tech", 0, "", 50, {}};
    // Each call adds to the messages already there, so numbering runs on from 50 and the fourth is
    // Message 53.
    for (size_t size : {size_t(0), size_t(1), size_t(79), size_t(5000)}) addMessages(room, 1, size, 4);
    ASSERT_EQ(room.messages.size(), 4u);
    EXPECT_EQ(room.messages[0].body.size(), 0u);
    EXPECT_EQ(room.messages[1].body.size(), 1u);
    EXPECT_EQ(room.messages[2].body.size(), 79u);
    EXPECT_EQ(room.messages[3].body.size(), 5000u);
    EXPECT_EQ(room.messages[3].subject, "Message 53");
    EXPECT_EQ(room.messages[3].type, 4);
    // Midnight means the date is made in UTC; a local offset would shift it.
    EXPECT_EQ(messageDate(0), "Thu Jan 01 00:00:00 1970");
}

TEST(Description, DirectivesFillTheSpec) {
    // Lines act on what came before: messages go to the latest room and net rooms to the latest
    // node. The Mail line ends in CR LF, and the CR must not become part of the name.
    std::istringstream in(
        "# demo\n"
        "board Velmora Demo\n"
        "home C:\\BBS\\\n"
        "local Velmora Demo|VD-1\n"
        "room Lobby|1\n"
        "message 2|Ann||Hi|one\\ntwo \\\\ three|Far Node|Mon Jan 03 10:00:00 1994\n"
        "messages 2|10|4\n"
        "room Mail\r\n"
        "mail Sysop@Citadel Demo|Link|Hello\n"
        "room Tech|17|120|the note\n"
        "node Citadel Demo|127.0.0.1:2323|9600|1993-04-17\n"
        "netroom Tech|1|119\n"
        "user Guest|0\n"
        "usenet comp.sys.ibm.pc|Tech|5\n"
        "time 86400\n");
    BoardSpec plan;
    std::string error;
    ASSERT_EQ(parseBoardDescription(in, plan, error), 1) << error;
    EXPECT_EQ(plan.systemName, "Velmora Demo");
    EXPECT_EQ(plan.homePath, "C:\\BBS\\");
    EXPECT_EQ(plan.localNodeId, "VD-1");
    ASSERT_EQ(plan.rooms.size(), 3u);
    ASSERT_EQ(plan.rooms[0].messages.size(), 3u);
    const BoardMessage& m = plan.rooms[0].messages[0];
    EXPECT_EQ(m.author, "Ann");
    EXPECT_EQ(m.subject, "Hi");
    EXPECT_EQ(m.body, "one\ntwo \\ three");
    EXPECT_EQ(m.origin, "Far Node");
    EXPECT_EQ(m.date, "Mon Jan 03 10:00:00 1994");
    EXPECT_EQ(plan.rooms[0].messages[2].body.size(), 10u);
    EXPECT_EQ(plan.rooms[1].name, "Mail");
    ASSERT_EQ(plan.rooms[1].messages.size(), 1u);
    EXPECT_EQ(plan.rooms[1].messages[0].recipient, "Sysop@Citadel Demo");
    EXPECT_EQ(plan.rooms[2].flags, 17);
    EXPECT_EQ(plan.rooms[2].firstNumber, 120);
    EXPECT_EQ(plan.rooms[2].note, "the note");
    ASSERT_EQ(plan.nodes.size(), 1u);
    EXPECT_EQ(plan.nodes[0].baud, 9600);
    EXPECT_EQ(plan.nodes[0].lastCallMonth, 4);
    EXPECT_EQ(plan.nodes[0].netRooms[0].lastMessageSent, 119);
    EXPECT_EQ(plan.users[0].screenLength, 0);
    EXPECT_EQ(plan.usenet[0].lastRead, 5);
    EXPECT_EQ(plan.baseTime, 86400);

    // Line numbers count from 1 and include blank lines, as the last row shows. Mail is refused
    // under A because A is room 0, and mail belongs in room 1.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"message 2|a||s|b\n", "line 1: message before any room"},
        {"room A\nmail x|y|z\n", "line 2: mail needs room 1"},
        {"room A|x\n", "line 1: bad room flags"},
        {"room A\nmessage 300|a||s|b\n", "line 2: bad message type"},
        {"netroom Lobby\n", "line 1: netroom before any node"},
        {"node N|1|2400|April\n", "line 1: date is YYYY-MM-DD"},
        {"\n\nfrobnicate\n", "line 3: unknown directive frobnicate"},
    };
    for (const auto& c : bad) {
        std::istringstream text(c.text);
        // A new spec for each row, so that rooms from one text cannot serve the next.
        BoardSpec s;
        EXPECT_EQ(parseBoardDescription(text, s, error), 0) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(DemoBoard, LoadsThroughTheReaders) {
    testsupport::ConsoleCapture console;
    testsupport::EndThrows ends;
    // readConfig is given no path, so the demo board's directory has to be the current one.
    testsupport::ScopedCwd cwd(std::string(VELMORA_SOURCE_DIR) + "/demo/board");
    SystemConfig config;
    ASSERT_EQ(readConfig(config), 1);
    EXPECT_EQ(config.systemName, "Velmora Demo");
    MessageBase base(config);
    ASSERT_EQ(readRoomList(base, false), 1);
    ASSERT_EQ(base.roomList.roomCount, 4);
    EXPECT_EQ(findRoomByName(base, "tech"), 3);
    // Any number above 0 will do here, so messages can be added to the Lobby without touching this
    // test.
    EXPECT_GT(base.roomList.rooms[0].messageCount, 0);
    EXPECT_EQ(base.roomList.rooms[1].messageCount, 1);
    closeRoom(base);
    NetworkList list;
    ASSERT_EQ(readNetworkList(config, list), 1);
    ASSERT_EQ(list.nodeCount, 1);
    EXPECT_EQ(list.nodes[0].name, "Citadel Demo");
    EXPECT_EQ(list.nodes[0].phone, "5552323");
    NetRoomTable table;
    ASSERT_EQ(readNetRooms(config, list, 0, table, false), 1);
    ASSERT_EQ(table.netRoomCount, 3);
    EXPECT_EQ(table.entries[0].roomName, "Lobby");
    EXPECT_EQ(table.entries[1].roomName, "Mail");
    EXPECT_EQ(table.entries[2].roomName, "Tech");
}

}  // namespace
