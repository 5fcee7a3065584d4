// Making a room's files agree again after a program died while writing them, before the next
// message is appended: the kill windows of an append and of a scroll.
#include <algorithm>
#include <string>
#include <vector>

#include "common/config/text_fields.h"
#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

int byteAt(dos::File& data, long offset) { return data.seek(offset) ? data.getc() : EOF; }

bool startsRecord(dos::File& data, long offset, long size) {
    if (offset >= size) return false;
    if (offset > 0 && byteAt(data, offset - 1) != separator) return false;
    return byteAt(data, offset) != separator;
}

// The number on line 1 of the record at offset, or -1 when none can be read there.
int32_t numberAt(dos::File& data, long offset) {
    if (!data.seek(offset + 1)) return -1;
    std::string digits;
    for (int c = data.getc(); c != '\n'; c = data.getc()) {
        if (c == EOF || c == separator || digits.size() > 12) return -1;
        digits += char(c);
    }
    return digits.empty() ? -1 : textfields::parseInt32(digits);
}

void repair(MessageBase& base, int room, bool mayRebuild) {
    closeRoom(base);
    const std::string dataName = dataPath(base, room), indexName = indexPath(base, room);
    dos::File index = dos::File::open(indexName, "rb");
    dos::File data = dos::File::open(dataName, "rb");
    if (!index || !data) return;
    const long size = data.sizeWhenOpened();

    std::vector<long> entries;
    bool ordered = true;
    for (int32_t offset = readOffset(index); offset >= 0; offset = readOffset(index)) {
        if (!startsRecord(data, offset, size) || (!entries.empty() && offset <= entries.back())) ordered = false;
        entries.push_back(offset);
    }
    // Where the last indexed record ends (its separator, or the end of the file), and where
    // whatever follows it begins.
    long end = 0;
    if (ordered && !entries.empty()) {
        end = entries.back() + 1;
        for (data.seek(end); end < size && data.getc() != separator;) ++end;
    }
    long tail = end;
    for (data.seek(tail); tail < size && data.getc() == separator;) ++tail;
    bool severalUnindexed = false;
    for (data.seek(tail); tail < size && !severalUnindexed;) {
        int c = data.getc();
        if (c == EOF) break;
        severalUnindexed = c == separator;
    }

    if (mayRebuild && (!ordered || (entries.empty() && tail < size) || severalUnindexed)) {
        // Entries that name no record, or more than one record without an entry: an index
        // rebuild cut short, or a scroll that replaced the data but not yet its index.
        index.close();
        data.close();
        openRoom(base, room);
        buildRoomIndex(base, room);
        closeRoom(base);
        repair(base, room, false);
        return;
    }
    if (ordered && !entries.empty() && tail < size) {
        // One record written and never indexed (an append cut short): it was never counted,
        // and a scroll would revive it, half written or numbered like the next message.
        data.close();
        truncateFile(dataName, end);
        data = dos::File::open(dataName, "rb");
        if (!data) return;
    }
    // A record indexed but not yet counted in roomlist: the next message must not take its number.
    RoomRecord& record = base.roomList.rooms[room];
    if (ordered && !entries.empty()) {
        const int32_t last = numberAt(data, entries.back());
        if (last > record.lastMessage) {
            record.lastMessage = last;
            if (record.firstMessage == 0) record.firstMessage = std::max<int32_t>(numberAt(data, entries.front()), 1);
        }
    }
}

}  // namespace

std::array<long, 2> msgbase_detail::roomFileSizes(const MessageBase& base, int room) {
    return {dos::fileSize(dataPath(base, room)), dos::fileSize(indexPath(base, room))};
}

void repairRoom(MessageBase& base, int room) {
    dropAppendFiles(base);  // its files are about to change under them
    if (!validRoom(room)) return;
    repair(base, room, true);
    base.leftAs[room] = roomFileSizes(base, room);
}
