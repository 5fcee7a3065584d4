// The room writer: batches written whole, rolled back on a short write, scrolled, and what a
// kill in a batch leaves mended or taken back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/msgbase/fixture.h"

namespace {

using namespace msgbase_test;

class WriterTest : public MessageBaseTest {
protected:
    void gather(int count, int firstNumber, const std::string& roomName = "Lobby") {
        for (int n = firstNumber; n < firstNumber + count; ++n) {
            base.writer.writeHeader(1, "Author", "", "Tue Dec 22 04:42:29 2026", roomName, "", "Subject");
            base.writer.putBody("Body " + std::to_string(n) + ".");
            base.writer.endRecord();
        }
    }
    static std::string record(int n) { return recordBytes(n, "Lobby", "Body " + std::to_string(n) + "."); }
    // Records first..last as the writer lays them out, and their index.
    static std::string records(int first, int last) {
        std::string bytes;
        for (int n = first; n <= last; ++n) {
            if (!bytes.empty()) bytes += '\xFF';
            bytes += record(n);
        }
        return bytes;
    }
    static std::string indexOf(int first, int last) {
        std::vector<long> offsets;
        long at = 0;
        for (int n = first; n <= last; ++n) {
            offsets.push_back(at + (at ? 1 : 0));
            at += long(record(n).size()) + (at ? 1 : 0);
        }
        return indexBytes(offsets);
    }
};

TEST_F(WriterTest, ABatchIsWrittenInOneGoAndSaysWhatItHoldsBefore) {
    loadRooms({"Lobby,1,0,0"});
    ASSERT_TRUE(base.writer.open(0));
    gather(3, 1);
    EXPECT_EQ(data(0), "");  // nothing on disk before the flush
    EXPECT_EQ(base.roomList.rooms[0].lastMessage, 3);
    const PendingBatch batch = base.writer.pendingBatch();
    EXPECT_EQ(batch.room, 0);
    EXPECT_EQ(batch.dataStart, 0);
    EXPECT_EQ(batch.dataEnd, long(records(1, 3).size()));
    EXPECT_EQ(batch.indexStart, 0);
    EXPECT_EQ(batch.indexEnd, 9);
    EXPECT_EQ(batch.lastRecord, long(records(1, 2).size() + 1));
    EXPECT_EQ(batch.lastMessage, 0);
    ASSERT_TRUE(base.writer.flush());
    EXPECT_EQ(data(0), records(1, 3));
    EXPECT_EQ(index(0), indexOf(1, 3));
    EXPECT_EQ(base.writer.pendingRecords(), 0u);
    // The next batch goes on after it, in the files kept open.
    gather(2, 4);
    ASSERT_TRUE(base.writer.close());
    EXPECT_EQ(data(0), records(1, 5));
    EXPECT_EQ(index(0), indexOf(1, 5));
    EXPECT_EQ(base.roomList.rooms[0].firstMessage, 1);
}

TEST_F(WriterTest, AShortWriteTakesTheWholeBatchBack) {
    putRoom(0, records(1, 2), indexOf(1, 2));
    loadRooms({"Lobby,1,1,2"});
    ASSERT_TRUE(base.writer.open(0));
    gather(4, 3);
    {
        FullDisk full(records(1, 2).size() + 40);  // the disk takes part of the first record
        EXPECT_FALSE(base.writer.flush());
    }
    EXPECT_EQ(data(0), records(1, 2));
    EXPECT_EQ(index(0), indexOf(1, 2));
    EXPECT_EQ(base.roomList.rooms[0].lastMessage, 2);
    EXPECT_EQ(base.roomList.rooms[0].messageCount, 2);
    // Once there is room again the numbers go on without a gap.
    gather(1, 3);
    ASSERT_TRUE(base.writer.close());
    EXPECT_EQ(data(0), records(1, 3));
    EXPECT_EQ(index(0), indexOf(1, 3));
}

TEST_F(WriterTest, AScrollKeepsTheNewestRecordsAndOpensTheRoomAgain) {
    const std::string old = recordBytes(1, "Lobby", std::string(roomSizeLimit, 'o'));
    putRoom(0, old + "\xFF" + record(2), indexBytes({0, long(old.size() + 1)}));
    loadRooms({"Lobby,1,1,2"});
    ASSERT_TRUE(base.writer.open(0));
    gather(1, 3);
    ASSERT_TRUE(base.writer.scrollDue());
    ASSERT_TRUE(base.writer.scroll());
    EXPECT_EQ(data(0), records(2, 3));
    EXPECT_EQ(index(0), indexOf(2, 3));
    EXPECT_EQ(get("roomlist"), "Lobby,1,2,3\r\n");
    gather(1, 4);
    ASSERT_TRUE(base.writer.close());
    EXPECT_EQ(data(0), records(2, 4));
}

// What a kill or a torn write leaves after the last indexed record is cut, whole or not; a
// partial entry goes; the numbers follow the records.
TEST_F(WriterTest, TheRepairCutsWhatIsNotIndexed) {
    const std::string whole = records(1, 2), wholeIndex = indexOf(1, 2);
    struct Leftover {
        const char* what;
        std::string data, index;
    };
    const std::string third = "\xFF" + record(3), fourth = "\xFF" + record(4);
    const std::vector<Leftover> leftovers = {
        {"half a record", whole + third.substr(0, 20), wholeIndex},
        {"a torn batch", whole + third + fourth.substr(0, fourth.size() / 2), wholeIndex},
        {"a batch whole, its entries not", whole + third + fourth, wholeIndex},
        {"a batch whole, its entries in part", whole + third + fourth, wholeIndex + indexOf(1, 3).substr(6, 2)},
        {"a separator alone", whole + "\xFF", wholeIndex},
    };
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.what);
        putRoom(0, leftover.data, leftover.index);
        loadRooms({"Lobby,1,1,1"});  // roomlist behind its index, as a kill before its rewrite leaves it
        EXPECT_EQ(data(0), whole);
        EXPECT_EQ(index(0), wholeIndex);
        EXPECT_EQ(base.roomList.rooms[0].lastMessage, 2);
        ASSERT_EQ(append(0, "Body 3."), 1);
        EXPECT_EQ(data(0), records(1, 3));
        EXPECT_EQ(index(0), indexOf(1, 3));
        base.writer.release();
    }
}

// The next run checks the batch a mark names against the room: kept when whole, else what of
// it reached the room is taken back with the numbers.
TEST_F(WriterTest, ABatchCutShortIsTakenBackWhole) {
    putRoom(0, records(1, 2), indexOf(1, 2));
    loadRooms({"Lobby,1,1,2"});
    ASSERT_TRUE(base.writer.open(0));
    gather(3, 3);
    const PendingBatch batch = base.writer.pendingBatch();
    ASSERT_TRUE(base.writer.close());
    const std::string after = data(0), afterIndex = index(0);
    struct Cut {
        long dataBytes, indexBytes;
        bool whole;
    };
    const long batchData = batch.dataEnd - batch.dataStart;
    for (const Cut& cut : {Cut{0, 0, false}, Cut{batchData / 2, 0, false}, Cut{batchData, 0, false},
                           Cut{batchData, 4, false}, Cut{batchData, 9, true}}) {
        SCOPED_TRACE(std::to_string(cut.dataBytes) + " data bytes, " + std::to_string(cut.indexBytes) + " index bytes");
        putRoom(0, after.substr(0, size_t(batch.dataStart + cut.dataBytes)),
                afterIndex.substr(0, size_t(batch.indexStart + cut.indexBytes)));
        loadRooms({"Lobby,1,1,2"});
        EXPECT_EQ(batchReachedRoom(base, batch), cut.whole);
        EXPECT_EQ(data(0), cut.whole ? after : records(1, 2));
        EXPECT_EQ(index(0), cut.whole ? afterIndex : indexOf(1, 2));
        EXPECT_EQ(base.roomList.rooms[0].lastMessage, cut.whole ? 5 : 2);
    }
}

}  // namespace
