// What each kill window of an append or a scroll leaves in a room, and how the next program
// that reads the board finds the room again: no record lost, no number given twice.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/config.h"
#include "common/msgbase/msgbase.h"
#include "tests/e2e/reliability/exchange.h"
#include "tests/support/board_files.h"

namespace {

using reliability::hostText;
using testsupport::writeHostFile;

// One row of the table. The callback gets the board's directory and the contents of ROOM.000 and
// INDEX.000 before the damage, and overwrites just what its window touches. numbersAfter is held
// against the records found in the data file as well as those the index names.
struct Leftover {
    const char* window;
    std::function<void(const std::string& board, const std::string& data, const std::string& index)> leave;
    std::vector<long> numbersAfter;  // the records the index names once the board is read
    int32_t nextNumber;              // what the next message appended to Lobby gets
};

// Offsets of the records of a data file.
std::vector<long> recordOffsets(const std::string& data) {
    std::vector<long> offsets;
    for (size_t at = 0; at < data.size();) {
        // 0xFF stands before a record, so an offset is that of the byte after it, and several 0xFF
        // in a row give no empty record: FF a b FF c d gives 1 and 4.
        if (uint8_t(data[at]) == 0xFF) {
            ++at;
            continue;
        }
        offsets.push_back(long(at));
        size_t next = data.find('\xFF', at);
        at = next == std::string::npos ? data.size() : next;
    }
    return offsets;
}

// The leading 0xFF is left to the rows that write it. The first byte has a literal of its own
// because its hex escape would otherwise take in the digits 0004.
const std::string record4 = std::string("\x02") + "0004\nSysop\n\nSat Dec 06 06:00:40 2025\nLobby\n\nFour\n\n\n\nBody four.";

}  // namespace

TEST(Repair, EveryKillWindowOfARoomIsFoundAgain) {
    const std::vector<Leftover> leftovers = {
        {"nothing left over", [](auto&, auto&, auto&) {}, {1, 2, 3}, 4},
        {"a record half written, not indexed",
         [](const std::string& b, const std::string& data, auto&) {
             // Twenty bytes end inside the date line, after "Sat Dec". The fragment has to go, and
             // number 4 is free again.
             writeHostFile(b + "/ROOM.000", data + "\xFF" + record4.substr(0, 20));
         },
         {1, 2, 3}, 4},
        {"a record written whole, not indexed",
         [](const std::string& b, const std::string& data, auto&) {
             writeHostFile(b + "/ROOM.000", data + "\xFF" + record4);
         },
         {1, 2, 3}, 4},
        {"a record indexed, not yet counted in roomlist",
         [](const std::string& b, const std::string& data, const std::string& index) {
             writeHostFile(b + "/ROOM.000", data + "\xFF" + record4);
             // The 0xFF lands at offset data.size() and the record one further: after 300 bytes of
             // data, at 301. Once indexed the record is kept, so the next number is 5.
             writeHostFile(b + "/INDEX.000", index + testsupport::indexBytes({long(data.size() + 1)}));
         },
         {1, 2, 3, 4}, 5},
        {"a scroll's new data file under the old index",
         [](const std::string& b, const std::string& data, auto&) {
             const std::vector<long> offsets = recordOffsets(data);
             // Keeps the last record alone, now at offset 0 with no 0xFF before it, while the
             // index still holds offsets into the longer file. back() needs at least one record.
             writeHostFile(b + "/ROOM.000", data.substr(size_t(offsets.back())));
         },
         {3}, 4},
        {"an index rebuild cut short", [](const std::string& b, auto&, auto&) { writeHostFile(b + "/INDEX.000", ""); },
         {1, 2, 3}, 4},
    };
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.window);
        testsupport::TempDir dir;
        const std::string board = dir.file("board");
        reliability::makeExchangeBoard(board);
        const std::string data = hostText(board + "/ROOM.000"), index = hostText(board + "/INDEX.000");
        leftover.leave(board, data, index);

        // Declared after the temporary directory, so it is destroyed before that directory is.
        testsupport::ScopedCwd cwd(board);
        testsupport::EndThrows ends;
        testsupport::ConsoleCapture console;
        SystemConfig config;
        ASSERT_EQ(readConfig(config, ConfigReader::netcall), 1);
        auto base = std::make_unique<MessageBase>(config);
        ASSERT_EQ(readRoomList(*base, false), 1);
        // Read back from disk, so a repair made in memory alone would not pass.
        const std::string repaired = hostText(board + "/ROOM.000");
        EXPECT_EQ(reliability::indexedNumbers(repaired, hostText(board + "/INDEX.000")), leftover.numbersAfter);
        // A fragment that the index does not name passes the check above and shows up only here.
        EXPECT_EQ(reliability::recordNumbers(repaired), leftover.numbersAfter) << "a record left outside the index";

        RoomAppender appender(*base);
        ASSERT_TRUE(appender.begin(0));
        EXPECT_EQ(appender.number(), leftover.nextNumber);
        appender.writeHeader(1, "Test", "", "Tue Dec 21 14:05:00 1993", "Lobby", "", "");
        appender.putBody("next");
        ASSERT_EQ(appender.finish(), 1);
        EXPECT_EQ(base->roomList.rooms[0].lastMessage, leftover.nextNumber);
        std::vector<long> expected = leftover.numbersAfter;
        expected.push_back(leftover.nextNumber);
        const std::string after = hostText(board + "/ROOM.000");
        // The new record must also be reachable through its index entry, which a wrong offset or
        // length left by the repair would spoil.
        EXPECT_EQ(reliability::indexedNumbers(after, hostText(board + "/INDEX.000")), expected);
    }
}
