// Making a room's files agree again after a program died while writing them, before the next
// message is appended: the kill windows of an append and of a scroll.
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

// `rebuilt`: an earlier pass rebuilt the index.
void repair(MessageBase& base, int room, bool rebuilt) {
    closeRoom(base);
    const std::string dataName = dataPath(base, room), indexName = indexPath(base, room);
    dos::File index = dos::File::open(indexName, "rb");
    dos::File data = dos::File::open(dataName, "rb");
    if (!index || !data) return;
    const long size = data.sizeWhenOpened();
    const long indexSize = index.sizeWhenOpened();

    std::vector<long> entries;
    bool ordered = true;
    for (int32_t offset = readOffset(index); offset >= 0; offset = readOffset(index)) {
        if (!startsRecord(data, offset, size) || (!entries.empty() && offset <= entries.back())) ordered = false;
        entries.push_back(offset);
    }
    if (!rebuilt && (!ordered || (entries.empty() && size > 0))) {
        // Entries that name no record: a scroll that replaced the data but not yet its index.
        // No entries at all: an index rebuilt in place by a program cut short there; the
        // records are the board's, kept whole.
        index.close();
        data.close();
        openRoom(base, room);
        buildRoomIndex(base, room);
        closeRoom(base);
        repair(base, room, true);
        return;
    }
    if (!ordered) return;
    // Where the last indexed record ends: its separator, or the end of the file.
    long end = 0;
    if (!entries.empty()) {
        end = entries.back() + 1;
        for (data.seek(end); end < size && data.getc() != separator;) ++end;
    }
    if (end < size) {
        // Records written and never indexed (an append or a batch cut short, maybe in the
        // middle of a record): never counted, and a scroll or a rebuild would revive them, half
        // written or numbered like the next message.
        data.close();
        truncateFile(dataName, end);
        data = dos::File::open(dataName, "rb");
        if (!data) return;
    }
    // A partial entry after the whole ones (an index write cut short) would shift the next.
    if (indexSize % 3 != 0) truncateFile(indexName, indexSize - indexSize % 3);
    if (entries.empty()) return;
    RoomRecord& record = base.roomList.rooms[room];
    // The numbers follow the records: a last one indexed but not yet counted in roomlist (the
    // next message must not take its number), a first one left behind by a scroll cut short
    // before roomlist was rewritten (whoever read the board since may have mended its index).
    const int32_t last = numberAt(data, entries.back());
    if (last > record.lastMessage) record.lastMessage = last;
    const int32_t first = numberAt(data, entries.front());
    if (first > 0) record.firstMessage = first;
}

}  // namespace

std::array<long, 2> msgbase_detail::roomFileSizes(const MessageBase& base, int room) {
    return {dos::fileSize(dataPath(base, room)), dos::fileSize(indexPath(base, room))};
}

void repairRoom(MessageBase& base, int room) {
    dropAppendFiles(base);  // its files are about to change under them
    if (!validRoom(room)) return;
    repair(base, room, false);
    base.leftAs[room] = roomFileSizes(base, room);
}
