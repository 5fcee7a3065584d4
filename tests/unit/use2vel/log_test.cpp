// The Usenet log's rotation and the summary posted into the system room.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "common/usenet/usenet_log.h"
#include "tests/unit/use2vel/board.h"
#include "use2vel/usenet.h"

namespace {

using namespace use2veltest;

// Calls the log and summary functions directly, without an archive or a whole run. The log tests
// write NET/USENET.LOG and use a default SystemConfig, which finds it from the board's directory.
// The summary tests first read the configuration and then the room list, because posting takes the
// system room's name and last message number from there. Results are checked in the files as well
// as in the console text.
TEST(UsenetLog, ServedEntryMovesToTheEnd) {
    struct Case { std::string old; std::string rewritten; };
    // The old entry is dropped by position and a new one is written at the end from the arguments.
    // That is why the case with 100 letters as its group name ends with "comp.a", and why an entry
    // without a number gains its third line.
    const Case cases[] = {
        {"comp.a\r\nRoom A\r\n1180\r\nalt.b\r\nRoom B\r\n7\r\n", "alt.b\r\nRoom B\r\n7\r\ncomp.a\r\nRoom A\r\n1203\r\n"},
        {"comp.a\r\nRoom A\r\n1180\r\n", "comp.a\r\nRoom A\r\n1203\r\n"},
        {"comp.a\r\nRoom A\r\n", "comp.a\r\nRoom A\r\n1203\r\n"},
        // A last line without a line end is lost in the rewrite.
        {"comp.a\r\nRoom A\r\n1180\r\nalt.b\r\nRoom B\r\n7", "alt.b\r\nRoom B\r\ncomp.a\r\nRoom A\r\n1203\r\n"},
        // Over-long lines: the served entry is still three whole lines, the others stay as they were.
        {std::string(100, 'n') + "\r\n" + std::string(90, 'r') + "\r\n1180\r\nalt.b\r\n" + std::string(120, 'b') +
             "\r\n7\r\n",
         "alt.b\r\n" + std::string(120, 'b') + "\r\n7\r\ncomp.a\r\nRoom A\r\n1203\r\n"},
    };
    for (const Case& c : cases) {
        Board board;
        board.write("NET/USENET.LOG", c.old);
        SystemConfig config;
        updateUsenetLog(config, "comp.a", "Room A", 1203);
        EXPECT_EQ(board.read("NET/USENET.LOG"), c.rewritten) << c.old;
        EXPECT_EQ(board.output(), "Updating Usenet log file... done\n");
    }
}

TEST(UsenetLog, MissingLogStaysMissing) {
    Board board;
    SystemConfig config;
    updateUsenetLog(config, "comp.a", "Room A", 1);
    // Updating must not create a log, although the console still says "done".
    EXPECT_FALSE(board.exists("NET/USENET.LOG"));
    EXPECT_EQ(board.output(), "Updating Usenet log file... done\n");
}

TEST(UsenetLog, FirstEntryRead) {
    struct Case { std::string log; std::string group; std::string room; int32_t lastRead; };
    // A missing third line reads as 0, and "12 articles" as its leading 12. Plain line feeds and a
    // last line without an end are accepted too.
    const Case cases[] = {
        {"comp.sys.ibm.pc\r\nPC News\r\n1180\r\nx\r\n", "comp.sys.ibm.pc", "PC News", 1180},
        {"comp.sys.ibm.pc\r\nPC News\r\n", "comp.sys.ibm.pc", "PC News", 0},
        {"g\r\nr\r\n12 articles\r\n", "g", "r", 12},
        {"g\nr\n5", "g", "r", 5},
        // A line too long for its field is cut to 78 characters; the next field is the next line.
        {std::string(100, 'n') + "\r\n" + std::string(79, 'r') + "\r\n1180\r\n", std::string(78, 'n'),
         std::string(78, 'r'), 1180},
    };
    for (const Case& c : cases) {
        Board board;
        board.write("NET/USENET.LOG", c.log);
        UsenetRun run;
        ASSERT_TRUE(readUsenetLog(run.config, run.entry));
        EXPECT_EQ(run.entry.newsgroupName, c.group);
        EXPECT_EQ(run.entry.targetRoomName, c.room);
        EXPECT_EQ(run.entry.lastRead, c.lastRead);
    }
}

TEST(UsenetResults, SummaryPostedAsTheNextMessageOfTheSystemRoom) {
    Board board;
    board.room(0, {});
    board.room(1, {});
    board.room(2, {record(1, 99, "earlier")});
    board.roomList({"Lobby,0,0,0", "Mail,0,0,0", "System Room,0,99,99"});
    UsenetRun run;
    ASSERT_TRUE(readConfig(run.config, ConfigReader::use2vel));
    ASSERT_EQ(readRoomList(run.base, false), 1);


    // A count of 0 must leave the room's bytes as they were.
    postUsenetResults(run.base, "PC News", 0);
    EXPECT_EQ(board.roomBytes(2), record(1, 99, "earlier"));

    postUsenetResults(run.base, "PC News", 3);
    const std::string data = board.roomBytes(2);
    const std::string old = record(1, 99, "earlier");
    // This must hold before the next lines index and cut the string at the old size.
    ASSERT_GT(data.size(), old.size() + 1);
    EXPECT_EQ(data[old.size()], char(0xFF));
    const std::string added = data.substr(old.size() + 1);
    // The literal is split after \x01 because a hex escape takes in any hex digits that follow,
    // here those of "0100". The number is the room list's last message, 99, plus one. The date is
    // matched by shape since it comes from the clock.
    std::regex layout("\x01" "0100\nVelmora\n\n[A-Z][a-z]{2} [A-Z][a-z]{2} [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n"
                      "System Room\n\nUseNet Session Results\n\n\n\n   3 articles added to PC News\\.");
    EXPECT_TRUE(std::regex_match(added, layout)) << added;
    // The new offset is one past the old size because the 0xFF separator stands between the
    // records.
    EXPECT_EQ(board.indexEntries(2), (std::vector<int32_t>{0, int32_t(old.size() + 1)}));
    EXPECT_EQ(board.roomListLines()[2], "System Room,0,99,100");
}

TEST(UsenetResults, UnwritableSystemRoomIsReported) {
    Board board;
    board.room(0, {});
    board.room(1, {});
    board.room(2, {});
    board.roomList({"Lobby,0,0,0", "Mail,0,0,0", "SYSTEM,0,0,0"});
    UsenetRun run;
    ASSERT_TRUE(readConfig(run.config, ConfigReader::use2vel));
    ASSERT_EQ(readRoomList(run.base, false), 1);
    // A directory in the file's place makes the open fail even for root, whom file permissions
    // would not stop.
    std::filesystem::remove(board.file("MSG/ROOM.002"));
    std::filesystem::create_directory(board.file("MSG/ROOM.002"));  // cannot be opened for appending
    postUsenetResults(run.base, "PC News", 2);
    EXPECT_NE(board.output().find("Could not write to SYSTEM room!\a\n"), std::string::npos);
}

}  // namespace
