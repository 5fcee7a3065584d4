// The board checks after a kill or a full disk, made with the programs' own readers.
#include "tests/e2e/reliability/board_check.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "common/config/config.h"
#include "common/config/netlist.h"
#include "common/msgbase/msgbase.h"
#include "tests/e2e/reliability/exchange.h"
#include "tests/support/support.h"

namespace reliability {
namespace {

// A text file the programs rewrite whole: every line ends with CR LF.
void expectWholeText(const std::string& path) {
    // A missing file passes, and so does an empty one. Only a file whose last line lacks its CR LF
    // counts as cut off.
    if (!std::filesystem::exists(path)) return;
    const std::string text = hostText(path);
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << path << " ends in the middle of a line";
}

}  // namespace

void expectBoardReads(const std::string& board) {
    // The readers are given no directory and look in the current one, so the board is entered
    // first. The checks below still build paths from the board's name, so it must be absolute.
    // EndThrows turns a reader's program end into an exception, which would otherwise end the
    // whole test.
    testsupport::ScopedCwd cwd(board);
    testsupport::EndThrows ends;
    testsupport::ConsoleCapture quiet;
    SystemConfig config;
    // Without the configuration nothing else can be read, so this ends the function. The caller
    // still goes on.
    ASSERT_EQ(readConfig(config, ConfigReader::netcall), 1);
    NetworkList list;
    EXPECT_EQ(readNetworkList(config, list), 1);
    expectWholeText(board + "/NET/NETLIST");
    for (int node = 0; node < list.nodeCount; ++node) {
        NetRoomTable table;
        readNetRooms(config, list, node, table, false);
        char name[32];
        std::snprintf(name, sizeof name, "/NET/NETROOMS.%03d", node);
        expectWholeText(board + name);
    }
    expectWholeText(board + "/NET/USENET.LOG");
    expectWholeText(board + "/roomlist");

    auto base = std::make_unique<MessageBase>(config);
    try {
        EXPECT_EQ(readRoomList(*base, false), 1);
    } catch (const dos::ProgramEnd& end) {
        // The captured console text tells why the reader gave up. Without a room list there are no
        // rooms to check.
        ADD_FAILURE() << "the room list does not read: " << quiet.text();
        return;
    }
    closeRoom(*base);
    for (int room = 0; room < base->roomList.roomCount; ++room) {
        const RoomRecord& record = base->roomList.rooms[room];
        // A deleted room keeps its place in the list, so the position goes on matching the file
        // numbers: entry 3 is ROOM.003 and INDEX.003 even if entry 2 is deleted.
        if (record.name == "<deleted>") continue;
        char data[16], index[16];
        std::snprintf(data, sizeof data, "/ROOM.%03d", room);
        std::snprintf(index, sizeof index, "/INDEX.%03d", room);
        const std::vector<long> numbers = indexedNumbers(hostText(board + data), hostText(board + index));
        SCOPED_TRACE(record.name);
        for (size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_GE(numbers[i], 0) << "entry " << i << " names no record";
            if (i > 0) {
                // Strictly rising, so a repeated number fails as well as one out of order.
                EXPECT_GT(numbers[i], numbers[i - 1]) << "entry " << i;
            }
        }
        // A record indexed but not yet counted is taken up by the next append (repairRoom).
        if (!numbers.empty()) {
            // With lastMessage 4, a last indexed number of 5 passes and 6 fails. An empty index
            // has no last number to compare.
            EXPECT_GE(record.lastMessage + 1, numbers.back());
        }
    }
}

// The parent of the target must exist. A file already there makes the copy throw rather than be
// overwritten.
void copyBoard(const std::string& from, const std::string& to) {
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// Keeps the report's order, so the size of the result is the number of changes reported.
std::vector<std::string> changesOf(const std::string& report) {
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#")) lines.push_back(line);
    }
    return lines;
}

}  // namespace reliability
