// msgs.tmp as use2vel imports it into the newsgroup's room.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/dos/end.h"
#include "common/msgbase/msgbase.h"
#include "use2vel/usenet.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/room_oracle.h"

namespace {
// The same answer on every machine, so an input's outcome does not hang on the space left on the
// host's disk.
int32_t plenty(std::string_view) { return INT32_MAX; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string home =
        fuzz::makeBoard("board", "BASEROOM,1,0,0\r\nMail,0,0,0\r\nSYSTEM,0,0,0\r\nNews,0,0,0\r\n", 4);
    fuzz::writeFile(home + "/msgs.tmp", data, size);

    // The run is filled in by hand, with no configuration or newsgroup log read from disk.
    UsenetRun run;
    run.config.homePath = home + "/";
    run.config.messagePath = home + "/";
    run.messageFileDir = home + "/";
    run.base.freeSpace = plenty;
    run.entry.newsgroupName = "comp.test";
    run.entry.targetRoomName = "News";
    run.entry.lastRead = 100;
    // A ProgramEnd is an accepted outcome and skips the checks below; a trap is a finding.
    try {
        if (!readRoomList(run.base, false)) __builtin_trap();
        run.currentRoom = 3;
        importArticles(run, nullptr);
        // Every article counted lies in the room, whole, at its index entry, numbered in order.
        openRoom(run.base, 3);
        const RoomRecord& room = run.base.roomList.rooms[3];
        // News starts with no messages and last number 0, so after three articles both fields must
        // be 3.
        if (room.messageCount != run.articlesAdded || room.lastMessage != run.articlesAdded) __builtin_trap();
        // Closed first, because the check below reads the room's files by their paths.
        closeRoom(run.base);
        if (!fuzz::roomInStep(home + "/ROOM.003", home + "/INDEX.003", run.articlesAdded, 1, 4)) __builtin_trap();
    } catch (const dos::ProgramEnd&) {
    }
    return 0;
}
