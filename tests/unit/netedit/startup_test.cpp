// Start-up of the door: the command line, the user check, the failures of the board's files.
#include <gtest/gtest.h>

#include "door_fixture.h"

namespace netedit_test {
namespace {

// Checks how the door starts: the command line is split, the board's files are read, and a missing
// one ends the run with a status and a message. Tests prepare files through DoorBoard and run a
// ConsoleSession with the matching arguments, or call parseDoorArgs, checkUser or readNetworkList
// directly. Files have to be written before the run that reads them. words() turns a list of
// literals into the argument vector.
std::vector<std::string> words(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(DoorArgs, ReadsTheBoardsCommandLine) {
    DoorArgs args;
    // Seven fixed words come first: command, speed, port, user, console flag and two paths. Then
    // follow groups ended by !, and the third of them, Lobby, is the base room name.
    ASSERT_EQ(parseDoorArgs(words({"e", "2400", "1", "5", "0", "C:\\BBS\\", "C:\\BBS\\MSG\\", "Board", "Operator",
                                   "!", "some", "words", "!", "Lobby", "!"}),
                            args),
              "");
    EXPECT_EQ(args.command, "e");
    EXPECT_EQ(args.speed, 2400);
    EXPECT_EQ(args.portNumber, 1);
    EXPECT_EQ(args.userNumber, 5);
    EXPECT_FALSE(args.consoleMode);
    EXPECT_EQ(args.homePath, "C:\\BBS\\");
    EXPECT_EQ(args.messagePath, "C:\\BBS\\MSG\\");
    EXPECT_EQ(args.baseRoomName, "Lobby");
}

TEST(DoorArgs, NumbersGroupsAndRefusals) {
    const std::string dir49 = "C:\\" + std::string(45, 'D') + "\\";  // 49 characters
    // The first two cases show that a group's words are joined by a blank, trailing blanks are
    // dropped, x reads as speed 0 and a flag of 7 means console mode. The third group must be
    // there: with no word after the second ! the line is refused, while an empty word gives an
    // empty name. Paths of 49 characters pass and 50 are refused; a room name of 21 is refused,
    // the one of 19 passes.
    struct Case {
        std::vector<std::string> args;
        bool accepted;
        const char* baseRoom;
        int speed;
        bool console;
    } cases[] = {
        {words({"e", "2400bps", "2", "0", "1", "H\\", "M\\", "a", "!", "b", "!", "Main", "Hall"}), true, "Main Hall", 2400,
         true},
        {words({"e", "x", "2", "0", "7", "H\\", "M\\", "!", "!", "Lobby  ", "!", "extra"}), true, "Lobby", 0, true},
        {words({"e", "300", "2", "0", "0", "H\\", "M\\", "a", "!", "b", "!", "", "!"}), true, "", 300, false},
        {{"e", "300", "2", "0", "0", dir49, dir49, "a", "!", "b", "!", "c"}, true, "c", 300, false},
        {{"e", "300", "2", "0", "0", dir49 + "X", "M\\", "a", "!", "b", "!", "c"}, false, "", 0, false},
        {{"e", "300", "2", "0", "0", "H\\", dir49 + "X", "a", "!", "b", "!", "c"}, false, "", 0, false},
        {words({"e", "300", "2", "0", "0", "H\\", "M\\", "a", "!", "b", "!"}), false, "", 0, false},
        {words({"e", "300", "2", "0", "0", "H\\", "M\\", "a", "!", "b"}), false, "", 0, false},
        {words({"e", "300", "2", "0", "0", "H\\"}), false, "", 0, false},
        {words({"e", "300", "2", "0", "0", "H\\", "M\\", "!", "!", "Twenty-one characters", "!"}), false, "", 0,
         false},
        {words({"e", "300", "2", "0", "0", "H\\", "M\\", "!", "!", "Twenty characters!!", "!"}), true,
         "Twenty characters!!", 300, false},
    };
    for (const auto& c : cases) {
        DoorArgs args;
        const std::string refused = parseDoorArgs(c.args, args);
        EXPECT_EQ(refused.empty(), c.accepted) << refused << " / " << c.args.size();
        // After a refusal the fields of args are not compared, only the refusal itself.
        if (!c.accepted || !refused.empty()) continue;
        EXPECT_EQ(args.baseRoomName, c.baseRoom);
        EXPECT_EQ(args.speed, c.speed);
        EXPECT_EQ(args.consoleMode, c.console);
    }
}

TEST(DoorArgs, RefusedCommandLineShowsUsageAndFails) {
    testsupport::ConsoleCapture capture;
    EXPECT_EQ(testsupport::endStatus([] { runNetedit(words({"e", "2400", "1"})); }), 3);
    EXPECT_NE(capture.text().find(doorUsageText), std::string::npos);
}

class Startup : public ::testing::Test {
protected:
    DoorBoard board;
    ConsoleSession session;
};

TEST_F(Startup, ConsoleModeReadsTheBoardAndLeavesForAnotherCommand) {
    board.standardRooms();
    board.users("a,b,c,d,e,f,24\n");
    board.netlist("Here,1234\r\nAlpha,555,2400,1993,4,17\r\n");
    EXPECT_EQ(session.run(board.args(true, 0, "x")), 0);
    const std::string& out = session.output();
    // rfind with position 0 finds the text only at the very start, so nothing may come before it.
    EXPECT_EQ(out.rfind("\nCONSOLE mode.\n", 0), 0u) << out;
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << "nothing shown for a command other than e";
    EXPECT_EQ(session.tables().base.roomList.roomCount, 6);
    EXPECT_EQ(session.tables().netList.nodeCount, 1);
    EXPECT_EQ(session.tables().term.screenLength, 24);
}

TEST_F(Startup, BaseRoomNameIsPresetBeforeTheRoomList) {
    board.rooms({});
    board.users("");
    board.netlist("Here,1\r\n");
    EXPECT_EQ(session.run(board.args(true, 0, "x")), 0);
    EXPECT_EQ(session.tables().base.roomList.rooms[0].name, "Lobby");
}

TEST_F(Startup, WarningsAreShownOnTheDoorsScreenWithAKeyToGoOn) {
    board.standardRooms();
    board.users("op,x,x,x,x,x,0\n");
    std::string list = "Here,1234\r\n";
    // 22 nodes are more than the table takes, which gives the reader something to warn about.
    for (int i = 0; i < 22; ++i) list += "Node" + std::to_string(i) + ",555,2400,0,0,0\r\n";
    board.netlist(list);
    // What the network list's reader has to say about this list, in whatever words it uses.
    std::string warning;
    {
        testsupport::ConsoleCapture capture;
        SystemConfig config;
        config.homePath = "C:\\BBS\\";
        NetworkList read;
        readNetworkList(config, read);
        warning = capture.text();
    }
    // Without a warning there is no first line to cut out below: the search would give npos, and
    // substr would throw.
    ASSERT_FALSE(warning.empty());
    Screen shown, after;
    session.typist().then([&] { shown = session.screen(); }).keys(" ").then([&] { after = session.screen(); });
    session.typist().esc().esc();
    EXPECT_EQ(session.run(board.args(true)), 0);
    const size_t start = warning.find_first_not_of('\n');
    const std::string firstLine = warning.substr(start, warning.find('\n', start) - start);
    bool found = false;
    // A line longer than 80 columns wraps on the screen, so only its first 80 characters are
    // compared with a row.
    for (int r = 1; r <= Screen::rows; ++r) found = found || shown.row(r) == firstLine.substr(0, Screen::columns);
    EXPECT_TRUE(found) << shown.dump();
    EXPECT_EQ(shown.row(shown.cursorRow()), "<press any key>") << shown.dump();
    EXPECT_EQ(after.row(3), "  -> 0: Node0") << after.dump();
}

TEST(StartupFailure, FilesOfTheBoard) {
    // The flags say which files are made, and each case leaves out one. Only a missing USERLIST
    // ends with status 1; the other three end with 0.
    struct Case {
        const char* name;
        bool roomlist, userlist, netlist, roomFiles;
        int status;
        const char* text;
    } cases[] = {
        {"no roomlist", false, true, true, true, 0, "Error -- ROOMLIST file not found!\a\n"},
        {"room without files", true, true, true, false, 0, "ERROR -- Room 003 not found!\a."},
        {"no USERLIST", true, false, true, true, 1,
         "System error -- please call back later.\n\nSYSOP:  Run VELMO and re-create your User List!\n\n"},
        {"no NETLIST", true, true, false, true, 0, "\nERROR -- Network list file (NETLIST) not found!\a\n"},
    };
    for (const auto& c : cases) {
        DoorBoard b;
        ConsoleSession s;
        if (c.roomlist) b.standardRooms();
        // Runs after standardRooms(), so the list still names room 003 while its file is gone.
        if (!c.roomFiles) std::remove((b.hostMessages() + "ROOM.003").c_str());
        if (c.userlist) b.users("u,1,2,3,4,5,0\n");
        if (c.netlist) b.netlist("Here,1\r\n");
        EXPECT_EQ(s.run(b.args(true)), c.status) << c.name;
        EXPECT_NE(s.output().find(c.text), std::string::npos) << c.name << ": " << s.output();
        // The screen must not be cleared, or the message could be wiped before it is read.
        EXPECT_EQ(s.output().find("\x1b[2J"), std::string::npos) << c.name;
    }
}

TEST_F(Startup, ScreenLengthFromTheUsersLine) {
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "user" + std::to_string(i) + ",x,x,x,x,x,30\n";
    struct Case {
        std::string users;
        int user;
        int screenLength;
    } cases[] = {
        {"a,b,c,d,e,f,24\nu,1,2,3,4,5,12,more\n", 1, 12},
        {"a,b,c,d,e,f,24\n", 0, 24},
        {"a,,,b,c,d,e,f,16\n", 0, 16},  // runs of commas are one separator
        {",a,b,c,d,e,f,20\n", 0, 20},   // a leading comma is skipped
        {"a,b,c,d,e,f\n", 0, 0},        // no seventh field
        {"a,b,c,d,e,f,24\n", 1, 0},     // no such line
        {"a,b,c,d,e,f,-3\n", 0, 0},
        {many, 1023, 30},
        {many, 1024, 0},  // only the first 1024 lines are read
        {many, 2000, 0},
    };
    for (const auto& c : cases) {
        board.users(c.users);
        // A new Netedit per case, so a length found earlier cannot pass for the result of a failed
        // search.
        Netedit ed;
        ed.config.homePath = "C:\\BBS\\";
        checkUser(ed, c.user);
        EXPECT_EQ(ed.user.screenLength, c.screenLength) << c.user << ": " << c.users.substr(0, 40);
    }
}

}  // namespace
}  // namespace netedit_test
