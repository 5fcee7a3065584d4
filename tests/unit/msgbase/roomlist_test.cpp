// Loading, rewriting and looking up the room list.
#include "tests/unit/msgbase/fixture.h"

using namespace msgbase_test;

namespace {

using RoomListTest = MessageBaseTest;

TEST_F(RoomListTest, MissingFileReportsAndKeepsPresetNames) {
    // This is set after base was built, so readRoomList has to use the configuration as it stands
    // at the call.
    config.baseRoomName = "Lobby";
    EXPECT_EQ(readRoomList(base, true), 0);
    EXPECT_EQ(console.text(), "Error -- ROOMLIST file not found!\a\n");
    EXPECT_EQ(base.roomList.roomCount, 0);
    EXPECT_EQ(base.roomList.rooms[0].name, "Lobby");
    EXPECT_EQ(base.roomList.rooms[1].name, "Mail");
    EXPECT_EQ(base.roomList.rooms[2].name, "SYSTEM");
}

TEST_F(RoomListTest, VerboseListingAndQuietProgress) {
    // The data is 4 + 1 + 5 = 10 bytes with records at 0 and 5. The "(2)" in the listing counts
    // these index entries; the numbers 1201 to 1388 would suggest 188 messages.
    putRoom(0, std::string(4, 'x') + "\xFF" + std::string(5, 'x'), indexBytes({0, 5}));
    putRoom(1, "", "");
    put("roomlist", "Lobby,1,1201,1388\r\nMail,0,0,0,private mail\r\n");
    EXPECT_EQ(readRoomList(base, true), 1);
    EXPECT_EQ(console.text(),
              "\nRoom  0: Lobby                 ID=  1, msgs 1201 to 1388 (2) \n"
              "Room  1: Mail                  ID=  0, msgs 0 to 0 (0) private mail\n\n");
    console.clear();
    EXPECT_EQ(readRoomList(base, false), 1);
    EXPECT_EQ(console.text(), "\nReading room 0\rReading room 1\r\n");
    // The last room opened stays current.
    EXPECT_TRUE(base.roomDataFile.isOpen());
    // Room 1 is empty, so its offset is 0. Had room 0 stayed current, this would be 11.
    EXPECT_EQ(base.appendOffset, 0);
}

// One line of the list, the fields expected from it, and the line expected when it is written out
// again, without its line end. The flags are a plain int so that a case can be given before it is
// narrowed to 16 bits.
struct LineCase {
    std::string line;
    std::string name;
    int flags;
    long first, last;
    std::string note;
    std::string writtenBack;
};

TEST_F(RoomListTest, LinesAreSplitAndWrittenBack) {
    const std::string longName(40, 'N');
    const std::string commas16(16, ',');
    // 255 characters before the line end: read as one line, the note cut to 49.
    const std::string longLine = "Long,1,2,3," + std::string(244, 'n');
    // Only the first four commas separate fields, so twenty commas leave sixteen in the note.
    // Names are cut to 20 characters and notes to 49. Flags keep their low 16 bits, 70000 - 65536
    // = 4464, and a number field without digits reads as 0.
    const LineCase cases[] = {
        {"Misc", "Misc", 0, 0, 0, "", "Misc,0,0,0"},
        {"Lobby,1,1201,1388", "Lobby", 1, 1201, 1388, "", "Lobby,1,1201,1388"},
        {"Tech,17,5,9,shared with the net", "Tech", 17, 5, 9, "shared with the net",
         "Tech,17,5,9,shared with the net"},
        {longName + ",2,3,4," + std::string(60, 'n'), longName.substr(0, 20), 2, 3, 4,
         std::string(49, 'n'), longName.substr(0, 20) + ",2,3,4," + std::string(49, 'n')},
        {"Commas,1,2,3," + commas16, "Commas", 1, 2, 3, commas16, "Commas,1,2,3," + commas16},
        {std::string(20, ','), "", 0, 0, 0, commas16, ",0,0,0," + commas16},
        {"Flags,70000,x,-5", "Flags", 70000 & 0xFFFF, 0, -5, "", "Flags,4464,0,-5"},
        {longLine, "Long", 1, 2, 3, std::string(49, 'n'), "Long,1,2,3," + std::string(49, 'n')},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        put("roomlist", c.line + "\n");
        putRoom(0, "", "");
        ASSERT_EQ(readRoomList(base, false), 1);
        // A count of 1 also shows that the 255-character line was not broken into two rooms.
        ASSERT_EQ(base.roomList.roomCount, 1);
        const RoomRecord& r = base.roomList.rooms[0];
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.flags, int16_t(c.flags));
        EXPECT_EQ(r.firstMessage, c.first);
        EXPECT_EQ(r.lastMessage, c.last);
        EXPECT_EQ(r.note, c.note);
        writeRoomList(base);
        // The input ended in a bare line feed, but the file is written with a carriage return and
        // line feed.
        EXPECT_EQ(get("roomlist"), c.writtenBack + "\r\n");
    }
}

TEST_F(RoomListTest, LastLineWithoutLineEndKeepsItsDigits) {
    putRoom(0, "", "");
    putRoom(1, "", "");
    // The file stops right after the 5. Dropping a final character as if it were the line end
    // would turn 45 into 4.
    put("roomlist", "Lobby,1,1,12\r\nMail,0,3,45");
    ASSERT_EQ(readRoomList(base, false), 1);
    EXPECT_EQ(base.roomList.rooms[0].lastMessage, 12);
    EXPECT_EQ(base.roomList.rooms[1].lastMessage, 45);
}

TEST_F(RoomListTest, SeventyLinesLoadSixtyFourRooms) {
    std::string list;
    for (int i = 0; i < 70; ++i) {
        list += "Room" + std::to_string(i) + ",0," + std::to_string(i) + "," + std::to_string(i) + "\r\n";
        // Rooms 64 to 69 get files too, so a missing file cannot be what stops the load at 64.
        putRoom(i, "", "");
    }
    put("roomlist", list);
    ASSERT_EQ(readRoomList(base, false), 1);
    EXPECT_EQ(base.roomList.roomCount, 64);
    EXPECT_EQ(base.roomList.rooms[63].name, "Room63");
    writeRoomList(base);
    const std::string written = get("roomlist");
    // Writing the list back drops the surplus lines for good: the file now ends after Room63.
    EXPECT_EQ(written, list.substr(0, list.find("Room64")));
}

TEST_F(RoomListTest, RoomWithoutFilesEndsTheProgram) {
    // Only rooms 0 to 4 have files, so the sixth line of each list below is the one being tested.
    for (int i = 0; i < 5; ++i) putRoom(i, "", "");
    const std::string head = "A,0,0,0\nB,0,0,0\nC,0,0,0\nD,0,0,0\nE,0,0,0\n";

    put("roomlist", head + "Old room,0,0,0\n");
    EXPECT_EQ(endStatus([&] { readRoomList(base, false); }), 0);
    EXPECT_NE(console.text().find("ERROR -- Room 005 not found!\a."), std::string::npos);

    console.clear();
    // A room with this name is exempt from the file check but still takes its place, which keeps
    // the numbers of later rooms unchanged.
    put("roomlist", head + "<deleted>,0,0,0\n");
    EXPECT_EQ(readRoomList(base, false), 1);
    EXPECT_EQ(base.roomList.roomCount, 6);

    console.clear();
    // With the data file present, the check gets as far as the index, and the message names that
    // file instead of the room.
    put(numbered("ROOM", 5), "");
    put("roomlist", head + "Old room,0,0,0\n");
    EXPECT_EQ(endStatus([&] { readRoomList(base, false); }), 0);
    EXPECT_NE(console.text().find("ERROR -- File INDEX.005 not found!\a."), std::string::npos);
}

TEST_F(RoomListTest, FindByNameAndSuffix) {
    // Rooms 0 and 3 have the same name apart from case, and the lower number is found. They differ
    // in flags, and their suffixes differ too.
    loadRooms({"Lobby,0,0,0", "Mail,9,0,0", "SYSTEM,6,0,0", "lobby,1,0,0"});
    EXPECT_EQ(findRoomByName(base, "lobby"), 0);
    EXPECT_EQ(findRoomByName(base, "LOBBY"), 0);
    EXPECT_EQ(findRoomByName(base, "system"), 2);
    EXPECT_EQ(findRoomByName(base, "Lobb"), -1);
    EXPECT_EQ(roomSuffix(base, 0), '>');
    EXPECT_EQ(roomSuffix(base, 1), ':');
    EXPECT_EQ(roomSuffix(base, 2), '?');
    EXPECT_EQ(roomSuffix(base, 3), ')');
}

TEST_F(RoomListTest, FullDiskLeavesTheOldFileWhole) {
    loadRooms({"Lobby,1,1,10", "Mail,0,0,0", "SYSTEM,0,0,0"});
    const std::string before = get("roomlist");
    // The notes make the new list differ from the old one, so the comparisons below can tell which
    // of the two is on disk.
    for (int i = 0; i < 3; ++i) base.roomList.rooms[i].note = std::string(40, 'x');
    {
        // Both lists are longer than 16 bytes, so writing over the old file in place would have
        // destroyed it.
        FullDisk full(16);
        writeRoomList(base);
    }
    EXPECT_EQ(get("roomlist"), before);
    // The failed write leaves the rooms in memory as they were, so a second call succeeds once the
    // limit is lifted.
    writeRoomList(base);
    EXPECT_NE(get("roomlist"), before);
}

}  // namespace
