// NET\NETROOMS.nnn: reading, the listing, the 64-entry table, writing back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/config/netlist.h"
#include "common/dos/file.h"
#include "tests/support/support.h"

namespace {
using namespace testsupport;

// Sets up four named nodes and a NET directory. A node's index in the list selects its NETROOMS
// file, and its name heads the listing. One table serves all reads of a test, so rooms left from
// an earlier read would show.
class NetroomsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(dir.file("NET").c_str(), 0755);
        config.homePath = dir.path() + "/";
        list.nodeCount = 4;
        for (int i = 0; i < 4; ++i) list.nodes[i].name = "Node" + std::to_string(i);
    }
    // Only one-digit indexes give the right three-digit extension: node 3 gives NETROOMS.003.
    std::string file(int node) const { return dir.file("NET/NETROOMS.00" + std::to_string(node)); }
    // Takes the console output of tests that do not look at it; tests that do open their own
    // capture.
    ConsoleCapture quiet;
    TempDir dir;
    SystemConfig config;
    NetworkList list;
    NetRoomTable table;
};

TEST_F(NetroomsTest, ReadsListsAndWritesTheSameForm) {
    const std::string written = "Lobby,005,0,12\r\nTech Talk,123,1,45678\r\n";
    writeHostFile(file(0), written);
    ConsoleCapture console;
    // The last argument turns the listing on. It pads the last-read number to four digits, 12 to
    // 0012, while the file holds it unpadded.
    ASSERT_EQ(readNetRooms(config, list, 0, table, true), 1);
    EXPECT_EQ(console.text(),
              "Node0 net rooms:\n"
              "  Lobby (Room 005): Last Read = 0012  gateway=FALSE\n"
              "  Tech Talk (Room 123): Last Read = 45678  gateway=TRUE\n"
              "\n");
    ASSERT_EQ(table.netRoomCount, 2);
    EXPECT_EQ(table.entries[0].roomNumber, 5);
    EXPECT_EQ(table.entries[1].lastMessageSent, 45678);

    console.clear();
    ASSERT_EQ(readNetRooms(config, list, 0, table, false), 1);
    EXPECT_EQ(console.text(), "\n");  // the closing line comes without the listing as well

    // Removed so that the comparison sees only what the writer produced.
    std::remove(file(0).c_str());
    ASSERT_EQ(writeNetRooms(config, 0, table), 1);
    EXPECT_EQ(readHostFile(file(0)), written);
}

TEST_F(NetroomsTest, MissingFileRightAfterAnotherNodeLeavesAnEmptyTable) {
    // Two rooms are loaded first, so a read that merely returned 0 would leave node 2's rooms in
    // place under node 3.
    writeHostFile(file(2), "Lobby,000,0,1\r\nChat,007,0,2\r\n");
    ASSERT_EQ(readNetRooms(config, list, 2, table, false), 1);
    ASSERT_EQ(table.netRoomCount, 2);
    ConsoleCapture console;
    EXPECT_EQ(readNetRooms(config, list, 3, table, true), 0);
    EXPECT_EQ(table.netRoomCount, 0);
    EXPECT_EQ(table.entries[0].roomName, "");
    EXPECT_EQ(console.text(), "Node3 net rooms:\n  No net rooms defined!\a\n\n");
    console.clear();
    // Without the listing a missing file prints nothing, not even the closing line that an
    // existing file gives.
    EXPECT_EQ(readNetRooms(config, list, 3, table, false), 0);
    EXPECT_EQ(console.text(), "");
}

TEST_F(NetroomsTest, SeventyLinesLoadSixtyFourAndWriteBackSixtyFour) {
    std::string contents;
    // Room i has number i and last-sent i * 10, so the last one kept is written as
    // Room63,063,0,630.
    for (int i = 0; i < 70; ++i) contents += "Room" + std::to_string(i) + "," + std::to_string(i) + ",0," + std::to_string(i * 10) + "\n";
    writeHostFile(file(1), contents);
    ASSERT_EQ(readNetRooms(config, list, 1, table, false), 1);
    EXPECT_EQ(table.netRoomCount, 64);
    EXPECT_EQ(table.entries[63].roomName, "Room63");
    ASSERT_EQ(writeNetRooms(config, 1, table), 1);
    std::string back = readHostFile(file(1));
    // Unlike NETLIST, the lines past the table are not kept: rooms 64 to 69 are gone from the file
    // after the rewrite.
    EXPECT_EQ(std::count(back.begin(), back.end(), '\n'), 64);
    EXPECT_NE(back.find("Room63,063,0,630\r\n"), std::string::npos);
    EXPECT_EQ(back.find("Room64"), std::string::npos);
}

TEST_F(NetroomsTest, LineRules) {
    // Name, number, gateway and last-sent are those of the first entry. In the case of the later
    // lines, 100 B's and the fields after them are split at 79 characters into two entries, which
    // with room A makes 3.
    struct Case {
        const char* what;
        std::string contents;
        int count;
        std::string name;
        int number, gateway;
        long lastSent;
    } cases[] = {
        {"30-character name cut to 20", std::string(30, 'R') + ",5,0,12\n", 1, std::string(20, 'R'), 5, 0, 12},
        {"first line may be 255 characters", std::string(240, 'R') + ",5,1,12\n", 1, std::string(20, 'R'), 5, 1, 12},
        {"later lines are 79", "A,1,0,1\n" + std::string(100, 'B') + ",5,1,12\n", 3, "A", 1, 0, 1},
        {"fourth field is the rest of the line", "A,1,1,77,junk,more\n", 1, "A", 1, 1, 77},
        {"missing fields read 0", "Lonely\n", 1, "Lonely", 0, 0, 0},
        {"32-bit last-sent", "A,1,0,2147483647\n", 1, "A", 1, 0, 2147483647L},
        {"last line without a break is not read", "A,1,0,1\nB,2,0,2", 1, "A", 1, 0, 1},
        {"empty file", "", 0, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is not reset between cases, so each read has to clear it. The closing empty
        // file must blank the entry that the case before it filled.
        writeHostFile(file(0), c.contents);
        EXPECT_EQ(readNetRooms(config, list, 0, table, false), 1);
        EXPECT_EQ(table.netRoomCount, c.count);
        EXPECT_EQ(table.entries[0].roomName, c.name);
        EXPECT_EQ(table.entries[0].roomNumber, c.number);
        EXPECT_EQ(table.entries[0].gateway, c.gateway);
        EXPECT_EQ(table.entries[0].lastMessageSent, c.lastSent);
    }
}

TEST_F(NetroomsTest, WritingDropsEmptiedEntriesAndFailureKeepsTheOldFile) {
    table.netRoomCount = 3;
    table.entries[0] = {"Keep", 1, 0, 10};
    // An entry with an empty name counts towards netRoomCount but gets no line, so three entries
    // give two lines.
    table.entries[1] = {"", 2, 0, 20};
    table.entries[2] = {std::string(20, 'N'), 300, 1, 30};
    ASSERT_EQ(writeNetRooms(config, 0, table), 1);
    const std::string written = "Keep,001,0,10\r\n" + std::string(20, 'N') + ",300,1,30\r\n";
    EXPECT_EQ(readHostFile(file(0)), written);

    // With one entry the new content would differ from the old, so an overwritten file would be
    // noticed.
    table.netRoomCount = 1;
    dos::ReplaceFile::failNextCommitForTest();
    EXPECT_EQ(writeNetRooms(config, 0, table), 0);
    EXPECT_EQ(readHostFile(file(0)), written);

    // A directory where the file should be: nothing can be renamed over it.
    mkdir(file(1).c_str(), 0755);
    EXPECT_EQ(writeNetRooms(config, 1, table), 0);
    EXPECT_TRUE(std::filesystem::is_directory(file(1)));
}

}  // namespace
