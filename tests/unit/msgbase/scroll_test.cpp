// Room scrolling: when it fires, what a scroll keeps, and the numbers it leaves.
#include <filesystem>

#include "tests/unit/msgbase/fixture.h"

using namespace msgbase_test;

namespace {

// A room file as the tests expect it on disk, together with its records. The records are held
// without separators, so a test can rebuild the expected remainder after a scroll.
struct Built {
    std::string bytes;
    std::vector<std::string> records;
};

// Records numbered from `firstNumber`, each exactly sizes[i] bytes, type 0 where deleted[i].
Built buildRoom(const std::vector<size_t>& sizes, long firstNumber = 1,
                const std::vector<bool>& deleted = {}) {
    // Each size must be at least that of the bare record. A smaller one would wrap the unsigned
    // subtraction below into a huge filler length.
    Built b;
    for (size_t i = 0; i < sizes.size(); ++i) {
        char type = i < deleted.size() && deleted[i] ? 0 : 1;
        std::string r = recordBytes(firstNumber + long(i), "Big", "", "Subject", type);
        // The filler letter changes with the position, so neighbouring records differ in body as
        // well as in number.
        r += std::string(sizes[i] - r.size(), char('a' + i % 26));
        // Separators stand between records only: sizes {1000, 1000} give 2001 bytes, with none at
        // the end.
        if (i > 0) b.bytes.push_back('\xFF');
        b.bytes += r;
        b.records.push_back(r);
    }
    return b;
}

// One below the reserve, the nearest value that counts as a nearly full disk.
int32_t lowSpace(std::string_view) { return diskReserve - 1; }

class ScrollTest : public MessageBaseTest {
protected:
    // Big is room 3, so its data is in ROOM.003. The last two fields of its line are its first and
    // last message numbers.
    void SetUp() override { loadRooms({"Lobby,1,0,0", "Mail,0,0,0", "SYSTEM,0,0,0", "Big,1,1,1"}); }
};

TEST_F(ScrollTest, LargeRoomKeepsWhatFollowsTheFirstSeparatorAfterTheSkip) {
    // 200000 bytes: skip = 86366. Once it falls inside record 86, once on its first byte.
    std::vector<size_t> inside(200, 1000);
    std::vector<size_t> onStart(200, 1000);
    onStart[0] = 1280;  // record 86 then starts at 1281 + 85 * 1001 = 86366
    for (auto* sizes : {&inside, &onStart}) {
        size_t others = 0;
        // The last record is left out because its size is what remains: 199 * 1001 = 199199 leaves
        // 801 bytes in the first layout, and 521 in the second.
        for (size_t i = 0; i + 1 < sizes->size(); ++i) others += (*sizes)[i] + 1;
        sizes->back() = 200000 - others;
        Built room = buildRoom(*sizes);
        ASSERT_EQ(room.bytes.size(), 200000u);
        putRoom(3, room.bytes, "");
        // In the first layout record 86 covers 86086 to 87085, so its separator is at 87086 and
        // the kept part starts at 87087. In the second the separator is at 87366. A record that
        // begins exactly at the skip is still dropped.
        const size_t keptFrom = room.bytes.find('\xFF', 86366) + 1;
        ASSERT_EQ(keptFrom, room.bytes.find(room.records[87]));

        console.clear();
        scrollAndReindex(base, 3);
        EXPECT_EQ(data(3), room.bytes.substr(keptFrom));
        // An index entry takes three bytes. The room was stored with an empty index, so these
        // entries come from the reindexing.
        EXPECT_EQ(index(3).size(), 3 * (200 - 87));
        // Record 87 counts from zero and numbering starts at 1, hence 88; 88 to 200 makes 113
        // messages.
        EXPECT_EQ(base.roomList.rooms[3].firstMessage, 88);
        EXPECT_EQ(base.roomList.rooms[3].lastMessage, 200);
        EXPECT_EQ(base.roomList.rooms[3].messageCount, 113);
        EXPECT_NE(console.text().find("\nSkipped first 1 msgs (" + std::to_string(keptFrom) +
                                      " bytes) in " + dir.path() + "/ROOM.003."),
                  std::string::npos);
        EXPECT_NE(get("roomlist").find("Big,1,88,200\r\n"), std::string::npos);
        EXPECT_FALSE(testsupport::hostExists(dir.file("ROOM.TMP")));
    }
}

TEST_F(ScrollTest, NewestRecordLargerThanTheKeptPartStays) {
    struct Case {
        const char* what;
        size_t oldSize;  // 0: the room is empty before the append
        const char* skipped;
    } cases[] = {
        {"after older records", 40000, "\nSkipped first 1 msgs ("},
        {"alone in the room", 0, "\nSkipped first 0 msgs (0 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.oldSize > 0) {
            putRoom(3, buildRoom({c.oldSize}, 7).bytes, indexBytes({0}));
        } else {
            putRoom(3, "", "");
        }
        // Appending numbers from lastMessage, so both fields are set again for each case.
        // Otherwise the second would go on from the 8 the first leaves.
        base.roomList.rooms[3].firstMessage = c.oldSize > 0 ? 7 : 0;
        base.roomList.rooms[3].lastMessage = c.oldSize > 0 ? 7 : 0;
        const long number = c.oldSize > 0 ? 8 : 1;
        const std::string body(160000, 'u');
        console.clear();
        ASSERT_EQ(append(3, body), 1);
        EXPECT_NE(console.text().find(c.skipped), std::string::npos);
        // The data must start with the new record itself: the separator before it goes with the
        // older one.
        EXPECT_EQ(data(3), recordBytes(number, "Big", body));
        EXPECT_EQ(index(3), indexBytes({0}));
        EXPECT_EQ(base.roomList.rooms[3].firstMessage, number);
        EXPECT_EQ(base.roomList.rooms[3].lastMessage, number);
    }
}

TEST_F(ScrollTest, SmallRoomLosesOnlyDeletedRecords) {
    struct Case {
        const char* what;
        std::vector<bool> deleted;
        long first, last;
    } cases[] = {
        {"some deleted", {false, true, false, true, false, false}, 10, 15},
        {"last deleted", {false, false, true}, 10, 11},
        {"only one kept", {true, true, false, true}, 12, 12},
        {"none kept", {true, true}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Six records with separators make at most 96005 bytes, so no case is large enough to lose
        // its oldest records by size.
        Built room = buildRoom(std::vector<size_t>(c.deleted.size(), 16000), 10, c.deleted);
        std::string expected;
        std::vector<long> entries;
        for (size_t i = 0; i < c.deleted.size(); ++i) {
            if (c.deleted[i]) continue;
            // The offset is taken before the record is added. With records 0, 2, 4 and 5 kept it
            // gives 0, 16001, 32002 and 48003.
            entries.push_back(long(expected.size()));
            expected += room.records[i];
            // When the last record is deleted, the kept data therefore ends in a separator: two
            // kept records give 32002 bytes.
            if (i + 1 < c.deleted.size()) expected += '\xFF';  // a kept record keeps its separator
        }
        putRoom(3, room.bytes, "");
        console.clear();
        scrollAndReindex(base, 3);
        EXPECT_EQ(data(3), expected);
        EXPECT_EQ(index(3), indexBytes(entries));
        EXPECT_EQ(base.roomList.rooms[3].firstMessage, c.first);
        EXPECT_EQ(base.roomList.rooms[3].lastMessage, c.last);
        EXPECT_EQ(base.roomList.rooms[3].messageCount, int16_t(entries.size()));
    }
}

TEST_F(ScrollTest, ConsoleTextsOfAScroll) {
    // The literals are split after \x01 because a hex escape would otherwise swallow the digits
    // that follow.
    putRoom(3, "\x01" "0057\nA\xFF\xFF\xFF\x01" "0058\nB", "");
    scrollAndReindex(base, 3);
    const std::string path = dir.path() + "/ROOM.003";
    // The 15 bytes are two records of 7 and one separator. The two surplus separators are not
    // reported as skipped bytes.
    EXPECT_EQ(console.text(),
              "\nScrolling room.  One moment, please..."
              "\nSkipped first 0 msgs (0 bytes) in " + path + "."
              "Currently 2 msgs (15 bytes) in room 3: 'Big'."
              "\nScroll finished."
              "Creating new index file for room 003...\n"
              "Room 003: 15 bytes, 2 messages.\n"
              "done.\n");
    // The run of separators became one.
    EXPECT_EQ(data(3), "\x01" "0057\nA\xFF\x01" "0058\nB");
    EXPECT_EQ(base.roomList.rooms[3].firstMessage, 57);
    EXPECT_EQ(base.roomList.rooms[3].lastMessage, 58);
}

TEST_F(ScrollTest, DamagedDataFiles) {
    struct Case {
        const char* what;
        std::string bytes, kept;
        long first, last;
        size_t entries;
    } cases[] = {
        {"only separators", "\xFF\xFF\xFF", "", 0, 0, 0},
        {"leading separators", "\xFF\xFF\x01" "0009\nX", "\x01" "0009\nX", 9, 9, 1},
        {"ends inside a header", "\x01" "0005\nA\xFF\x01" "0006\nAu", "\x01" "0005\nA\xFF\x01" "0006\nAu", 5,
         6, 2},
        {"ends inside line 1", "\x01" "0005\nA\xFF\x01" "00", "\x01" "0005\nA\xFF\x01" "00", 5, 5, 2},
        {"line 1 cut by a separator", "\x01" "0007\xFF\x01" "0008\nB", "\x01" "0007\xFF\x01" "0008\nB", 7, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old index points far past the data, so a correct result can't come from reading it.
        putRoom(3, c.bytes, indexBytes({900000}));
        scrollAndReindex(base, 3);
        EXPECT_EQ(data(3), c.kept);
        EXPECT_EQ(index(3).size(), 3 * c.entries);
        EXPECT_EQ(base.roomList.rooms[3].firstMessage, c.first);
        EXPECT_EQ(base.roomList.rooms[3].lastMessage, c.last);
    }
}

TEST_F(ScrollTest, FailuresLeaveTheRoomAlone) {
    scrollRoom(base, 5);
    EXPECT_EQ(console.text(), "\nCould not open data file for room 5.\a");

    // The length is given because the text starts with a zero byte, which would end a plain C
    // string at once. That byte marks the first record deleted, so a scroll that went through
    // would change the data.
    const std::string bytes("\x00" "0001\nA\xFF\x01" "0002\nB", 15);
    putRoom(3, bytes, "");
    // A directory of this name keeps the scroll from creating its temporary file.
    std::filesystem::create_directory(dir.file("ROOM.TMP"));
    console.clear();
    scrollRoom(base, 3);
    EXPECT_EQ(console.text(), "\nScroll finished.");
    EXPECT_EQ(data(3), bytes);
    EXPECT_EQ(base.roomList.rooms[3].firstMessage, 1);
}

TEST_F(ScrollTest, WhenTheTestFires) {
    struct Case {
        const char* what;
        size_t oldSize;
        bool lowDisk;
        bool scrolls;
    } cases[] = {
        {"well below the limit", 100000, false, false},
        {"past the limit", 151400, false, true},
        {"disk nearly full", 1000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set on each pass, so one case's disk state does not carry over to the next.
        base.freeSpace = c.lowDisk ? lowSpace : plentyOfSpace;
        Built room = buildRoom({c.oldSize}, 7);
        putRoom(3, room.bytes, indexBytes({0}));
        base.roomList.rooms[3].firstMessage = 7;
        base.roomList.rooms[3].lastMessage = 7;
        console.clear();
        ASSERT_EQ(append(3, std::string(200, 'n')), 1);
        EXPECT_EQ(console.text().find("Scrolling room.") != std::string::npos, c.scrolls);
        EXPECT_EQ(base.roomList.rooms[3].lastMessage, 8);
        // A scroll for lack of disk space does not drop records by itself: the 1000-byte room
        // keeps message 7. Past the size limit the old record goes and 8 becomes the first.
        EXPECT_EQ(base.roomList.rooms[3].firstMessage, c.scrolls && !c.lowDisk ? 8 : 7);
        // The roomlist on disk must agree with the numbers in memory whether or not a scroll took
        // place.
        EXPECT_NE(get("roomlist").find("Big,1," + std::to_string(base.roomList.rooms[3].firstMessage) +
                                       ",8\r\n"),
                  std::string::npos);
    }
}

}  // namespace
