// One room's ROOM.nnn and INDEX.nnn as the message base and the outgoing spool meet them:
// reading records through the index, the first unsent message, spooling, rebuilding the
// index, appending one message with the numbers advanced or the room scrolled, then a batch
// of records that the disk may take only in part (a file size limit stands for a full disk).
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/dos/end.h"
#include "common/dos/file.h"
#include "common/msgbase/msgbase.h"
#include "netcall/netcall.h"
#include "netcall/spool/outgoing.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/netcall_board.h"
#include "tests/fuzz/room_oracle.h"

namespace {

constexpr int rooms = 4;
int32_t nearlyFull(std::string_view) { return diskReserve + 100; }

// The record number the index's last entry points at, or -1 when it cannot be read.
long lastIndexedNumber(MessageBase& base, int room) {
    openRoom(base, room);
    const int count = base.roomList.rooms[room].messageCount;
    long number = -1;
    if (count > 0 && seekMessage(base, int16_t(count - 1)) >= 0 && base.roomDataFile.getc() >= 0) {
        std::string line;
        if (readRecordLine(base.roomDataFile, line, 80)) number = std::strtol(line.c_str(), nullptr, 10);
    }
    closeRoom(base);
    return number;
}

void run(FuzzedDataProvider& in) {
    const int room = in.ConsumeIntegralInRange(0, rooms - 1);
    const int flags = in.ConsumeIntegral<uint8_t>();
    const int32_t first = in.ConsumeIntegral<int32_t>();
    const int32_t last = in.ConsumeIntegral<int32_t>();
    const int32_t sent = in.ConsumeIntegral<int32_t>();
    const bool gateway = in.ConsumeBool();
    const bool full = in.ConsumeBool();
    const bool rebuild = in.ConsumeBool();
    const bool large = in.ConsumeIntegral<uint8_t>() == 0x4C;  // rare: such a room is slow to work on
    const int batch = in.ConsumeIntegralInRange(0, 16);
    const size_t bodyLength = in.ConsumeIntegralInRange<size_t>(0, 1500);
    const long room_for = in.ConsumeIntegral<uint16_t>();  // bytes the disk takes of the batch; 0xFFFF: all
    const std::string index = in.ConsumeRandomLengthString(600);
    std::string data = in.ConsumeRemainingBytesAsString();
    // A room near its size limit: one old record in front, so that scrolling has to skip.
    if (large)
        data = std::string("\x02" "0001\nOld\n\n\n\n\n\n\n\n\n") + std::string(151000, 'o') + "\xFF" + data;

    std::string list;
    const char* names[rooms] = {"BASEROOM", "Mail", "SYSTEM", "Tech"};
    for (int r = 0; r < rooms; ++r) {
        char line[96];
        if (r == room)
            std::snprintf(line, sizeof line, "%s,%d,%ld,%ld\r\n", names[r], flags, long(first), long(last));
        else
            std::snprintf(line, sizeof line, "%s,1,0,0\r\n", names[r]);
        list += line;
    }
    const std::string home = fuzz::makeBoard("board", list, rooms);
    fuzz::writeFile(home + "/" + fuzz::numbered("ROOM", room), data);
    fuzz::writeFile(home + "/" + fuzz::numbered("INDEX", room), index);

    Netcall nc;
    fuzz::setUpNetcall(nc, home);
    MessageBase& base = nc.messageBase;
    if (full) base.freeSpace = nearlyFull;
    if (!readRoomList(base, false)) return;

    // Every record the index names, header lines and body.
    openRoom(base, room);
    dos::File sink = dos::File::openHost(fuzz::workDir() + "/body", "wb");
    const int count = base.roomList.rooms[room].messageCount;
    for (int i = 0; i < count && i < 400; ++i) {
        if (seekMessage(base, int16_t(i)) < 0) continue;
        std::string line;
        base.roomDataFile.getc();
        for (int k = 0; k < 10; ++k) readRecordLine(base.roomDataFile, line, 80);
        copyMessageBody(base.roomDataFile, sink, room);
    }
    sink.close();
    findFirstUnsent(base, room, sent);
    closeRoom(base);

    nc.netRooms.netRoomCount = 1;
    nc.netRooms.entries[0] = NetRoomRecord{names[room], int16_t(room), int16_t(gateway ? 1 : 0), sent};
    spoolNode(nc);

    if (rebuild) {
        openRoom(base, room);
        buildRoomIndex(base, room);
        closeRoom(base);
    }

    // One message appended, to the index as it was or as rebuilt: its last entry must then name it.
    RoomAppender appender(base);
    if (!appender.begin(room)) return;
    const long number = appender.number();
    appender.writeHeader(1, "Sysop", "", "Tue Dec 22 04:42:29 2026", names[room], "", "Fuzz");
    appender.putBody("A body line.\n");
    if (!appender.finish()) return;
    if (lastIndexedNumber(base, room) != number) __builtin_trap();

    // A batch: written whole, or on a short write taken back with the room's numbers.
    RoomWriter& writer = base.writer;
    if (batch == 0 || !writer.open(room)) return;
    const std::string dataName = home + "/" + fuzz::numbered("ROOM", room);
    const std::string indexName = home + "/" + fuzz::numbered("INDEX", room);
    const std::string dataBefore = fuzz::hostBytes(dataName), indexBefore = fuzz::hostBytes(indexName);
    const RoomRecord before = base.roomList.rooms[room];
    for (int k = 0; k < batch; ++k) {
        writer.writeHeader(1, "Sysop", "", "Tue Dec 22 04:42:29 2026", names[room], "", "Batch");
        writer.putBody(std::string(bodyLength, char('a' + k % 26)));
        writer.endRecord();
    }
    const PendingBatch pending = writer.pendingBatch();
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    if (room_for != 0xFFFF) {
        const rlimit limited{rlim_t(dataBefore.size() + size_t(room_for)), unlimited.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    const bool written = writer.flush();
    setrlimit(RLIMIT_FSIZE, &unlimited);
    const RoomRecord& after = base.roomList.rooms[room];
    const bool counted = before.lastMessage > INT32_MAX - batch || after.lastMessage == before.lastMessage + batch;
    if (written) {
        if (fuzz::hostBytes(dataName).size() != size_t(pending.dataEnd) ||
            lastIndexedNumber(base, room) != after.lastMessage || !counted)
            __builtin_trap();
    } else if (fuzz::hostBytes(dataName) != dataBefore || fuzz::hostBytes(indexName) != indexBefore ||
               after.lastMessage != before.lastMessage || after.firstMessage != before.firstMessage) {
        __builtin_trap();
    }
    writer.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails instead
    FuzzedDataProvider in(data, size);
    try {
        run(in);
    } catch (const dos::ProgramEnd&) {
        // A fatal index error ends the program: an outcome, not a fault.
    }
    return 0;
}
