// Room data and index files: opening, index entries, appending, rebuilding, reading records.
#include "common/dos/file.h"
#include "tests/unit/msgbase/fixture.h"

using namespace msgbase_test;

namespace {

using RoomFilesTest = MessageBaseTest;

// The append offset is the data size plus one, leaving a byte for the separator, except that an
// empty room starts at 0. The message count is the number of whole three-byte entries, so a
// 20-byte index gives 6.
TEST_F(RoomFilesTest, OpenRoomSetsCountAndAppendOffset) {
    struct Case {
        const char* what;
        long dataSize;  // -1: no data file
        long indexSize; // -1: no index file
        bool opened;
        int32_t appendOffset;
        int16_t messageCount;
    } cases[] = {
        {"empty room", 0, 0, true, 0, 0},
        {"1000 bytes, 20-byte index", 1000, 20, true, 1001, 6},
        {"no index", 10, -1, true, 11, 0},
        {"no data", -1, 9, false, 0, 3},
    };
    int room = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case takes a room number not used before, 11 to 14, so a file meant to be missing
        // cannot be left over from an earlier case. With no data file the open fails, yet the
        // index is still opened and its 9 bytes counted as 3 messages.
        ++room;
        if (c.dataSize >= 0) put(numbered("ROOM", room), std::string(size_t(c.dataSize), 'x'));
        if (c.indexSize >= 0) put(numbered("INDEX", room), std::string(size_t(c.indexSize), '\0'));
        EXPECT_EQ(openRoom(base, room), c.opened);
        EXPECT_EQ(base.appendOffset, c.appendOffset);
        EXPECT_EQ(base.roomList.rooms[room].messageCount, c.messageCount);
        EXPECT_EQ(base.roomIndexFile.isOpen(), c.indexSize >= 0);
        closeRoom(base);
    }
    // Room numbers run from 0 to 63, so these are the first ones outside at either end.
    EXPECT_FALSE(openRoom(base, 64));
    EXPECT_FALSE(openRoom(base, -1));
}

TEST_F(RoomFilesTest, IndexEntriesAreThreeBytesMostSignificantFirst) {
    {
        dos::File f = dos::File::openHost(dir.file("INDEX.000"), "wb");
        writeOffset(f, 0x000000);
        writeOffset(f, 1001);
        writeOffset(f, 0x7ABCDEF);  // only the low 24 bits are kept
        f.putc(0x12);
        f.putc(0x34);
    }
    // The length is given because the literal holds zero bytes: three entries of three bytes and
    // two stray bytes make 11. The middle entry is 1001 = 3 * 256 + 233, or 00 03 E9.
    EXPECT_EQ(get("INDEX.000"), std::string("\0\0\0\x00\x03\xE9\xAB\xCD\xEF\x12\x34", 11));
    dos::File f = dos::File::openHost(dir.file("INDEX.000"), "rb");
    EXPECT_EQ(readOffset(f), 0);
    EXPECT_EQ(readOffset(f), 1001);
    EXPECT_EQ(readOffset(f), 0xABCDEF);
    EXPECT_EQ(readOffset(f), -1);  // two bytes left
}

TEST_F(RoomFilesTest, AppendToEmptyAndToNonEmptyRoom) {
    // The last two fields are the first and last message numbers. An append takes last + 1, so
    // Tech gets 42 and keeps 40 as its first, while the empty Lobby gets 1 for both.
    loadRooms({"Lobby,1,0,0", "Mail,0,0,0", "SYSTEM,0,0,0", "Tech,1,40,41"});
    // Empty room: the record starts at 0 with no separator, its entry is 0 0 0.
    ASSERT_EQ(append(0, "Hello\n"), 1);
    EXPECT_EQ(data(0), recordBytes(1, "Lobby", "Hello\n"));
    EXPECT_EQ(index(0), indexBytes({0}));
    EXPECT_EQ(base.roomList.rooms[0].firstMessage, 1);
    EXPECT_EQ(base.roomList.rooms[0].lastMessage, 1);
    EXPECT_EQ(base.roomList.rooms[0].messageCount, 1);

    // 1000 bytes: a separator, then the record at 1001 = 0x00 0x03 0xE9.
    const std::string old(1000, 'o');
    // The room files are replaced after the list was loaded, so the offset 1001 and the count of 2
    // must come from the files as they are when the append begins.
    putRoom(3, old, indexBytes({0}));
    ASSERT_EQ(append(3, "Body"), 1);
    EXPECT_EQ(data(3), old + "\xFF" + recordBytes(42, "Tech", "Body"));
    EXPECT_EQ(index(3), indexBytes({0, 1001}));
    EXPECT_EQ(base.roomList.rooms[3].firstMessage, 40);
    EXPECT_EQ(base.roomList.rooms[3].lastMessage, 42);
    EXPECT_EQ(base.roomList.rooms[3].messageCount, 2);
    EXPECT_EQ(get("roomlist"), "Lobby,1,1,1\r\nMail,0,0,0\r\nSYSTEM,0,0,0\r\nTech,1,40,42\r\n");
    EXPECT_EQ(base.pendingLength, 0);
}

// A partial entry at the end of the index (a write cut short) is dropped before the new
// entry goes on; otherwise the new message's entry would be read a byte off.
TEST_F(RoomFilesTest, AppendAfterAPartialIndexEntry) {
    loadRooms({"Lobby,1,1,1"});
    const std::string old = recordBytes(1, "Lobby", "first");
    // The index is 5 bytes long here: one whole entry and two bytes of another. It must shrink to
    // 3 before the new entry makes it 6.
    putRoom(0, old, indexBytes({0}) + std::string("\x00\x07", 2));
    ASSERT_EQ(append(0, "second"), 1);
    const long offset = long(old.size()) + 1;
    EXPECT_EQ(index(0), indexBytes({0, offset}));
    EXPECT_EQ(base.roomList.rooms[0].messageCount, 2);
    // Opening the room again checks that the entry is found from the files themselves, not from
    // values kept in memory.
    ASSERT_TRUE(openRoom(base, 0));
    EXPECT_EQ(seekMessage(base, 1), offset);
    closeRoom(base);
}

// Files left as this program's own last append left them need no mending; files changed by
// another writer since (one killed with a record written but not indexed) are mended first.
TEST_F(RoomFilesTest, AppendMendsWhatAnotherWriterLeftSinceTheLastAppend) {
    loadRooms({"Lobby,1,0,0"});
    ASSERT_EQ(append(0, "one"), 1);
    ASSERT_EQ(append(0, "two"), 1);
    const std::string two = recordBytes(1, "Lobby", "one") + "\xFF" + recordBytes(2, "Lobby", "two");
    ASSERT_EQ(data(0), two);
    // The data file now holds a third record while the index has two entries and the room list
    // still ends at 2. The next append cuts the extra record off, so "three" takes both its place
    // and its number 3.
    put(numbered("ROOM", 0), two + "\xFF" + recordBytes(3, "Lobby", "half"));
    ASSERT_EQ(append(0, "three"), 1);
    EXPECT_EQ(data(0), two + "\xFF" + recordBytes(3, "Lobby", "three"));
    EXPECT_EQ(index(0), indexBytes({0, long(recordBytes(1, "Lobby", "one").size()) + 1,
                                    long(two.size()) + 1}));
    EXPECT_EQ(base.roomList.rooms[0].lastMessage, 3);
}

TEST_F(RoomFilesTest, BodyAndHeaderNeverHoldASeparator) {
    loadRooms({"Lobby,1,0,0"});
    RoomAppender appender(base);
    ASSERT_TRUE(appender.begin(0));
    // A line feed inside a header field would shift each later header line by one, so it is stored
    // as a space. 0xFF becomes 0xFE in the type byte and in the text fields alike.
    appender.writeHeader(0xFF, "Two\nlines", "", "date", "Lobby", "or\xFFigin", "");
    // The literal is split because a \x escape takes in all hex digits that follow, and 'b' is
    // one.
    appender.putBody(std::string_view("a\xFF\xFF" "b", 4));
    ASSERT_EQ(appender.finish(), 1);
    EXPECT_EQ(data(0), "\xFE" "0001\nTwo lines\n\ndate\nLobby\nor\xFEigin\n\n\n\n\na\xFE\xFE" "b");
}

TEST_F(RoomFilesTest, AbandonedOrFailedAppendLeavesNoPartialRecord) {
    loadRooms({"Lobby,1,1,1"});
    const std::string old = recordBytes(1, "Lobby", "first");
    putRoom(0, old, indexBytes({0}));
    {
        // The appender goes out of scope without finish(), and its destructor has to put the data
        // file back to its old length.
        RoomAppender appender(base);
        ASSERT_TRUE(appender.begin(0));
        appender.writeHeader(1, "A", "", "d", "Lobby", "", "s");
        appender.putBody("never finished");
    }  // dropped without finish()
    EXPECT_EQ(data(0), old);

    int result;
    {
        // The limit lies 20 bytes past the old data, so the new record can be begun but not
        // completed. The six-byte index would still fit, so it is the data write that fails.
        FullDisk full(rlim_t(old.size() + 20));
        result = append(0, std::string(5000, 'b'));
    }
    // The append() helper returns -1 when begin() refuses, so 0 shows that the failure was
    // reported by finish().
    EXPECT_EQ(result, 0);
    EXPECT_EQ(data(0), old);
    EXPECT_EQ(index(0), indexBytes({0}));
    EXPECT_EQ(base.roomList.rooms[0].lastMessage, 1);
}

// An entry is the offset of a byte that starts the file or follows a separator and is not itself a
// separator. In "run of separators" the bytes are 01 41 FF FF FF 02 42, so the second record
// starts at 5. Separators at the end add no entry, and those at the start only move the first one.
TEST_F(RoomFilesTest, RebuildIndex) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<long> entries;
    } cases[] = {
        {"empty", "", {}},
        {"one record", "\x01" "0001\nA", {0}},
        {"run of separators", "\x01" "A\xFF\xFF\xFF\x02" "B", {0, 5}},
        {"trailing separator", "\x01" "A\xFF\x01" "B\xFF", {0, 3}},
        {"trailing run", "\x01" "A\xFF\xFF\xFF", {0}},
        {"leading run", "\xFF\xFF\x01" "A\xFF\x01" "B", {2, 5}},
        {"only separators", "\xFF\xFF\xFF", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old index is seven bytes that have nothing to do with the data, so a correct result
        // shows it was replaced and not added to.
        putRoom(7, c.bytes, "garbage");
        ASSERT_TRUE(openRoom(base, 7));
        console.clear();
        buildRoomIndex(base, 7);
        EXPECT_EQ(index(7), indexBytes(c.entries));
        char expected[160];
        // The byte figure is the whole data file, separators included, while the message figure
        // counts entries only.
        std::snprintf(expected, sizeof expected,
                      "Creating new index file for room 007...\nRoom 007: %zu bytes, %zu messages.\n",
                      c.bytes.size(), c.entries.size());
        EXPECT_EQ(console.text(), expected);
        EXPECT_EQ(base.roomList.rooms[7].messageCount, int16_t(c.entries.size()));
        EXPECT_TRUE(base.roomIndexFile.isOpen());
    }
}

TEST_F(RoomFilesTest, RebuildWithoutDataFileEndsWithStatusTwo) {
    closeRoom(base);
    // The fixture turns a program end into an exception, so endStatus can report the status and
    // the test can go on to check the console.
    EXPECT_EQ(endStatus([&] { buildRoomIndex(base, 3); }), 2);
    EXPECT_EQ(console.text(), "\n\aERROR IN CREATING INDEX FOR ROOM 003!\nVelmora terminated.\n");
}

TEST_F(RoomFilesTest, SeekMessageAndBadIndexes) {
    const std::string a = recordBytes(1, "R", "aaa"), b = recordBytes(2, "R", "bbb");
    // The index is 11 bytes: entries for both records, one pointing far past the data, and two
    // bytes too few for a fourth.
    putRoom(0, a + "\xFF" + b, indexBytes({0, long(a.size() + 1), 999999}) + "\x01\x02");
    ASSERT_TRUE(openRoom(base, 0));
    EXPECT_EQ(seekMessage(base, 1), long(a.size() + 1));
    // Reading the type byte 1 shows that the file stands on the record itself and not on the 0xFF
    // before it.
    EXPECT_EQ(base.roomDataFile.getc(), 1);
    EXPECT_EQ(seekMessage(base, 0), 0);
    // An entry past the data file: positioned there, reads meet the end.
    EXPECT_EQ(seekMessage(base, 2), 999999);
    std::string line;
    EXPECT_FALSE(readRecordLine(base.roomDataFile, line, 80));
    // The two bytes after the last entry are no entry; nor is a negative number.
    EXPECT_EQ(seekMessage(base, 3), -1);
    EXPECT_EQ(seekMessage(base, -1), -1);
    // The position is noted first because a message number without an entry must leave the data
    // file where it was. Entry 30000 would lie 90000 bytes into an 11-byte index.
    long before = base.roomDataFile.tell();
    EXPECT_EQ(seekMessage(base, 30000), -1);
    EXPECT_EQ(base.roomDataFile.tell(), before);
}

TEST_F(RoomFilesTest, ReadRecordLineTakesWhatFitsAndKeepsItsPlace) {
    const std::string longLine(100, 'L');
    put("ROOM.000", "\x01" "0042\n" + longLine + "\nshort\n\xFF\x01next");
    dos::File f = dos::File::openHost(dir.file("ROOM.000"), "rb");
    EXPECT_EQ(f.getc(), 1);
    std::string line;
    ASSERT_TRUE(readRecordLine(f, line, 80));
    EXPECT_EQ(line, "0042");
    ASSERT_TRUE(readRecordLine(f, line, 50));
    // A limit of 50 keeps 48 characters. The other 52 are skipped up to the line feed, or the next
    // call would return them in place of "short".
    EXPECT_EQ(line, longLine.substr(0, 48));
    ASSERT_TRUE(readRecordLine(f, line, 80));
    EXPECT_EQ(line, "short");
    // The separator ends a line and is left for the reader of the body.
    ASSERT_TRUE(readRecordLine(f, line, 80));
    EXPECT_EQ(line, "");
    EXPECT_EQ(f.getc(), 0xFF);
    EXPECT_EQ(f.getc(), 1);
    ASSERT_TRUE(readRecordLine(f, line, 80));
    EXPECT_EQ(line, "next");  // a file ending inside a header line
    // False means nothing was left to read. An empty line, as at the separator above, still
    // returns true, so callers must test the result and not the text.
    EXPECT_FALSE(readRecordLine(f, line, 80));
}

TEST_F(RoomFilesTest, CopyMessageBodyStopsAtSeparator) {
    put("ROOM.000", "body text\xFF" "next");
    dos::File in = dos::File::openHost(dir.file("ROOM.000"), "rb");
    {
        dos::File out = dos::File::openHost(dir.file("out"), "wb");
        copyMessageBody(in, out, 0);
    }
    EXPECT_EQ(get("out"), "body text");
    // The separator is consumed with the body, leaving the file at the next record, whereas
    // readRecordLine leaves it unread.
    EXPECT_EQ(in.getc(), 'n');
}

}  // namespace
