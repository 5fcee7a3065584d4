// ROOM.nnn and INDEX.nnn: opening a room, index entries, rebuilding an index, reading records.
#include <string>

#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/dos/exit_status.h"
#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

bool openRoom(MessageBase& base, int room) {
    closeRoom(base);
    base.appendOffset = 0;
    if (!validRoom(room)) return false;
    RoomRecord& record = base.roomList.rooms[room];

    const std::string index = indexPath(base, room);
    base.roomIndexFile = dos::File::open(index, "rb");
    record.messageCount = entriesIn(base.roomIndexFile ? base.roomIndexFile.sizeWhenOpened() : -1);

    const std::string data = dataPath(base, room);
    base.roomDataFile = dos::File::open(data, "rb");
    base.appendOffset = offsetAfter(base.roomDataFile ? base.roomDataFile.sizeWhenOpened() : -1);
    return base.roomDataFile.isOpen();
}

void closeRoom(MessageBase& base) {
    base.roomIndexFile.close();
    base.roomDataFile.close();
}

int32_t readOffset(dos::File& index) {
    if (!index) return -1;
    int32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        int c = index.getc();
        if (c < 0) return -1;
        value = (value << 8) | c;
    }
    return value;
}

std::array<char, 3> offsetBytes(int32_t value) {
    uint32_t v = uint32_t(value);
    return {char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

void writeOffset(dos::File& index, int32_t value) {
    for (char byte : offsetBytes(value)) index.putc(uint8_t(byte));
}

namespace {

[[noreturn]] void indexFailure(int room) {
    dos::conPrintf("\n\aERROR IN CREATING INDEX FOR ROOM %03d!\n", room);
    dos::conWrite("Velmora terminated.\n");
    dos::endProgram(dos::exit_status::indexNotRebuilt);
}

}  // namespace

void buildRoomIndex(MessageBase& base, int room) {
    dropAppendFiles(base);  // its files are about to change under them
    base.roomIndexFile.close();
    if (!validRoom(room)) indexFailure(room);
    const std::string path = indexPath(base, room);
    // Written beside the old index and renamed over it: a full disk or a kill mid-way keeps the
    // old index whole instead of leaving a short one.
    dos::ReplaceFile replacement = dos::ReplaceFile::create(path, "wb");
    if (!replacement || !base.roomDataFile) {
        replacement = dos::ReplaceFile();  // the program ends without unwinding: remove it now
        indexFailure(room);
    }
    dos::File& index = replacement.file();

    dos::conPrintf("Creating new index file for room %03d...\n", room);
    dos::File& data = base.roomDataFile;
    data.seek(0);
    long offset = 0;
    int count = 0;
    int c = data.getc();  // the first record's type byte
    while (c == separator) {  // separators ahead of it name no record either
        offset = data.tell();
        c = data.getc();
    }
    while (c >= 0) {
        ++count;
        writeOffset(index, int32_t(offset));
        do c = data.getc();
        while (c >= 0 && c != separator);
        offset = data.tell();
        c = data.getc();
        while (c == separator) {  // a run of separators counts as one
            offset = data.tell();
            c = data.getc();
        }
    }
    // An index cut short by a full disk would misplace every later message.
    if (!replacement.commit()) indexFailure(room);
    dos::conPrintf("Room %03d: %ld bytes, %d messages.\n", room, offset, count);
    openRoom(base, room);
}

int32_t seekMessage(MessageBase& base, int16_t i) {
    if (i < 0 || !base.roomIndexFile) return -1;
    if (!base.roomIndexFile.seek(3L * i)) return -1;
    int32_t offset = readOffset(base.roomIndexFile);
    if (offset < 0) return -1;
    if (base.roomDataFile) base.roomDataFile.seek(offset);
    return offset;
}

void copyMessageBody(dos::File& source, dos::File& target, int room) {
    long position = 0;
    for (int c = source.getc(); c >= 0 && c != separator; c = source.getc()) {
        uint8_t byte = uint8_t(c);
        if (room == mailRoom) byte = unscrambleMailByte(byte, position++);
        target.putc(byte);
    }
}

bool readRecordLine(dos::File& data, std::string& line, int bufferSize) {
    line.clear();
    size_t keep = bufferSize > 2 ? size_t(bufferSize - 2) : 0;
    bool readAny = false;
    for (;;) {
        int c = data.getc();
        if (c < 0) return readAny;
        if (c == separator) {
            data.seek(data.tell() - 1);  // the separator belongs to the record's end
            return true;
        }
        readAny = true;
        if (c == '\n') return true;
        if (line.size() < keep) line.push_back(char(c));
    }
}
