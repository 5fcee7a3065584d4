// Posting a message record given whole into a room.
#include <filesystem>

#include "tests/unit/msgbase/fixture.h"

using namespace msgbase_test;

namespace {

// A session log as netcall lays it out: a whole record, header and all.
const std::string logRecord =
    "\x01" "0042\nVelmora\n\nTue Dec 22 04:42:29 2026\nSYSTEM\n\nNet Session Results\n"
    "\n\n\nHere are the results from the last net session:\n  \n  (04:50) Call done.";

class PostTest : public MessageBaseTest {
protected:
    void SetUp() override {
        loadRooms({"Lobby,1,0,0", "Mail,0,0,0", "SYSTEM,9,0,41"});
    }
};

TEST_F(PostTest, IntoEmptyRoom) {
    EXPECT_EQ(postRecordToRoom(base, 2, logRecord, true), 1);
    EXPECT_EQ(data(2), logRecord);
    EXPECT_EQ(index(2), indexBytes({0}));
    EXPECT_EQ(base.roomList.rooms[2].firstMessage, 1);
    EXPECT_EQ(base.roomList.rooms[2].lastMessage, 42);
    EXPECT_EQ(console.text(), "\nNet session results posted to SYSTEM:\n");
    EXPECT_NE(get("roomlist").find("SYSTEM,9,1,42\r\n"), std::string::npos);
}

TEST_F(PostTest, IntoRoomHoldingMessagesKeepsTheLogsNumber) {
    const std::string first = recordBytes(40, "SYSTEM", "old");
    const std::string old = first + "\xFF" + recordBytes(41, "SYSTEM", "x");
    const long second = long(first.size() + 1);
    putRoom(2, old, indexBytes({0, second}));
    base.roomList.rooms[2].firstMessage = 40;
    base.roomList.rooms[2].lastMessage = 43;  // others posted during the run
    EXPECT_EQ(postRecordToRoom(base, 2, logRecord, false), 1);
    EXPECT_EQ(data(2), old + "\xFF" + logRecord);
    EXPECT_EQ(index(2), indexBytes({0, second, long(old.size() + 1)}));
    EXPECT_EQ(base.roomList.rooms[2].lastMessage, 44);
    EXPECT_EQ(console.text(), "");
}

TEST_F(PostTest, ARecordEndsAtA0xFF) {
    EXPECT_EQ(postRecordToRoom(base, 2, logRecord + "\xFF" "not a body", false), 1);
    EXPECT_EQ(data(2), logRecord);
}

TEST_F(PostTest, RefusalsAndFailures) {
    EXPECT_EQ(postRecordToRoom(base, 1, logRecord, true), 0);
    EXPECT_EQ(console.text(), "\nBad room number!\a\n");
    EXPECT_EQ(data(1), "");

    // An index that cannot be appended to: nothing is written, the numbers do not move.
    std::filesystem::remove(dir.file("INDEX.000"));
    std::filesystem::create_directory(dir.file("INDEX.000"));
    console.clear();
    EXPECT_EQ(postRecordToRoom(base, 0, logRecord, true), 0);
    EXPECT_EQ(data(0), "");
    EXPECT_EQ(base.roomList.rooms[0].lastMessage, 0);
    EXPECT_NE(console.text().find("Net session results not posted: cannot open"), std::string::npos);

    // A data file that cannot be opened for appending.
    std::filesystem::remove(dir.file("ROOM.002"));
    std::filesystem::create_directory(dir.file("ROOM.002"));
    console.clear();
    EXPECT_EQ(postRecordToRoom(base, 2, logRecord, true), 0);
    EXPECT_NE(console.text().find("ROOM.002"), std::string::npos);
    EXPECT_EQ(index(2), "");
    EXPECT_FALSE(base.roomDataFile.isOpen());
}

}  // namespace
