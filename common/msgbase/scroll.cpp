// Room scrolling: the size test after each message, and cutting a room back to its newest part.
#include <cstdio>
#include <string>

#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/dos/path.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

bool roomOverLimits(const MessageBase& base) {
    int64_t v = int64_t(base.appendOffset) + base.pendingLength;
    int64_t room_for_messages = int64_t(base.freeSpace(base.config.messagePath)) - diskReserve;
    return v > roomSizeLimit || v > room_for_messages;
}

bool scrollAndReindex(MessageBase& base, int room) {
    dos::conWrite("\nScrolling room.  One moment, please...");
    closeRoom(base);
    const bool scrolled = scrollRoom(base, room);
    openRoom(base, room);
    buildRoomIndex(base, room);
    closeRoom(base);
    dos::conWrite("done.\n");
    return scrolled;
}

namespace {

// Line 1 of a record, the message number: copied whole so a scroll never changes a record,
// parsed from what an 80-byte buffer would hold. Stops before a separator.
std::string readNumberLine(dos::File& data) {
    std::string line;
    for (;;) {
        int c = data.getc();
        if (c < 0) break;
        if (c == separator) {
            data.seek(data.tell() - 1);
            break;
        }
        line.push_back(char(c));
        if (c == '\n') break;
    }
    return line;
}

// Skips a run of separators; the byte after them (or EOF).
int nextTypeByte(dos::File& data) {
    int c = data.getc();
    while (c == separator) c = data.getc();
    return c;
}

// Copies the room's records from where data stands (the kept part) into ROOM.TMP and renames
// it over the data file; the room's numbers follow the records kept. False, with the room as it
// was, when the copy or the rename failed.
bool replaceByKeptPart(MessageBase& base, int room, dos::File& data, const std::string& path, int steps,
                       unsigned long keptFrom) {
    RoomRecord& record = base.roomList.rooms[room];
    const std::string tmpPath = base.config.messagePath + "ROOM.TMP";
    dos::File tmp = dos::File::open(tmpPath, "wb");
    if (!tmp) return false;
    dos::conPrintf("\nSkipped first %d msgs (%lu bytes) in %s.", steps, keptFrom, path.c_str());

    int32_t first = -1, last = 0;
    int count = 0;
    unsigned long bytes = 0;
    // Runs of separators count as one, so a kept record is never an empty run of 0xFF.
    int type = nextTypeByte(data);
    while (type >= 0) {
        std::string line = readNumberLine(data);
        bool kept = type != 0;
        if (kept) {
            ++count;
            tmp.putc(type);
            tmp.write(line);
            bytes += line.size() + 1;
            int32_t number = textfields::parseInt32(std::string_view(line).substr(0, 79));
            if (first < 0)
                first = number;
            else
                last = number;
        }
        int c = data.getc();
        for (; c >= 0 && c != separator; c = data.getc()) {
            if (kept) {
                tmp.putc(c);
                ++bytes;
            }
        }
        if (c == separator) {
            if (kept) {
                tmp.putc(c);
                ++bytes;
            }
            type = nextTypeByte(data);
        } else {
            type = -1;
        }
    }
    dos::conPrintf("Currently %d msgs (%lu bytes) in room %d: '%s'.", count, bytes, room,
                   record.name.c_str());

    data.close();
    bool copied = tmp.close();  // false once any write failed
    if (!copied) {
        // A short copy (full disk) must not replace the room: keep it as it was.
        dos::removeFile(tmpPath);
        return false;
    }
    // Renamed over the old file in one step: a program killed between a removal and a rename
    // would leave the room without its data file, and the board unreadable.
    if (!dos::renameOver(tmpPath, path)) {
        dos::removeFile(tmpPath);
        return false;
    }

    if (first < 0) first = last = 0;
    if (last < first) last = first;
    record.firstMessage = first;
    record.lastMessage = last;
    writeRoomList(base);
    return true;
}

}  // namespace

bool scrollRoom(MessageBase& base, int room) {
    dropAppendFiles(base);  // its files are about to change under them
    if (!validRoom(room)) return false;
    const std::string path = dataPath(base, room);
    closeRoom(base);
    base.roomDataFile = dos::File::open(path, "rb");
    dos::File& data = base.roomDataFile;
    if (!data) {
        dos::conPrintf("\nCould not open data file for room %d.\a", room);
        return false;
    }

    long size = dos::fileSize(path);
    long skip = size - scrollKeep;
    if (skip < 0) skip = 0;
    data.seek(skip);
    unsigned long keptFrom = 0;
    int steps = 0;
    if (skip > 0) {
        int c;
        do c = data.getc();
        while (c >= 0 && c != separator);
        steps = 1;
        keptFrom = (unsigned long)data.tell();
        if (c < 0) {
            // The newest record alone is larger than the part kept: keep it whole rather than
            // empty the room, which would lose the message just appended and restart its numbers.
            long lastStart = 0;
            data.seek(0);
            for (long at = 0; at < skip; ++at)
                if (data.getc() == separator) lastStart = at + 1;
            if (lastStart == 0) steps = 0;
            keptFrom = (unsigned long)lastStart;
            data.seek(lastStart);
        }
    }

    const bool replaced = replaceByKeptPart(base, room, data, path, steps, keptFrom);
    dos::conWrite("\nScroll finished.");
    return replaced;
}
