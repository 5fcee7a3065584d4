// Appending one message record to a room: separator, header, body, index entry, numbers.
#include <string>

#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

// The sizes of the files open for appending, by their descriptors.
std::array<long, 2> openSizes(MessageBase& base) { return {base.appendData.size(), base.appendIndex.size()}; }

int16_t entriesIn(long indexSize) {
    const long entries = indexSize >= 0 ? indexSize / 3 : 0;
    return int16_t(entries > INT16_MAX ? INT16_MAX : entries);
}

int32_t offsetAfter(long dataSize) {
    if (dataSize <= 0) return 0;
    return dataSize >= INT32_MAX ? INT32_MAX : int32_t(dataSize + 1);
}

}  // namespace

void msgbase_detail::dropAppendFiles(MessageBase& base) {
    base.appendData.close();
    base.appendIndex.close();
    base.appendRoom = -1;
}

RoomAppender::~RoomAppender() {
    if (room_ >= 0) abandon();
}

bool RoomAppender::begin(int room) {
    if (room_ >= 0) abandon();
    if (!validRoom(room)) return false;
    // Files just as this program left them hold nothing to mend and need no opening: the
    // board lock keeps the other programs out, and a writer that takes no lock would show in
    // the data file's size (every append writes its record there first). Checking every
    // record before every append would make each cost the whole room.
    const bool kept = base_.appendRoom == room && base_.appendData && base_.appendIndex &&
                      base_.leftAs[room][0] == base_.appendData.size();
    if (!kept) {
        dropAppendFiles(base_);
        if (base_.leftAs[room] != roomFileSizes(base_, room)) repairRoom(base_, room);
        base_.appendData = dos::File::open(dataPath(base_, room), "ab");
        if (!base_.appendData) return false;
        // Without its index file open the append fails at the entry, as it would have to.
        base_.appendIndex = dos::File::open(indexPath(base_, room), "ab");
        base_.appendRoom = room;
        base_.leftAs[room] = openSizes(base_);
    }
    const long dataSize = base_.leftAs[room][0];
    indexSize_ = base_.leftAs[room][1] > 0 ? base_.leftAs[room][1] : 0;
    base_.roomList.rooms[room].messageCount = entriesIn(indexSize_);
    base_.appendOffset = offsetAfter(dataSize);
    offset_ = base_.appendOffset;
    startSize_ = dataSize > 0 ? dataSize : 0;
    startWritten_ = base_.appendData.written();
    room_ = room;
    bodyPosition_ = 0;
    if (offset_ > 0) base_.appendData.putc(separator);
    return true;
}

int32_t nextMessageNumber(const MessageBase& base, int room) {
    if (!validRoom(room)) return 0;
    int32_t last = base.roomList.rooms[room].lastMessage;
    return last < INT32_MAX ? last + 1 : last;
}

int32_t RoomAppender::number() const { return nextMessageNumber(base_, room_); }

void RoomAppender::writeHeader(uint8_t type, std::string_view author, std::string_view recipient,
                               std::string_view date, std::string_view roomName,
                               std::string_view origin, std::string_view subject) {
    if (room_ < 0) return;
    writeRecordHeader(base_.appendData, type, number(), author, recipient, date, roomName, origin, subject);
}

void RoomAppender::putBody(uint8_t byte) {
    if (room_ < 0) return;
    base_.appendData.putc(storedBodyByte(byte, room_, bodyPosition_++));
}

void RoomAppender::putBody(std::string_view bytes) {
    for (char c : bytes) putBody(static_cast<uint8_t>(c));
}

int RoomAppender::finish() {
    if (room_ < 0) return 0;
    const int room = room_;
    room_ = -1;
    base_.leftAs[room] = {-1, -1};  // known again only once this append has ended well
    if (!base_.appendData.flush()) {
        // A record cut short by a full disk would swallow the next one: take it back.
        dropAppendFiles(base_);
        truncateFile(dataPath(base_, room), startSize_);
        return 0;
    }
    const long dataSize = startSize_ + (base_.appendData.written() - startWritten_);

    const std::string path = indexPath(base_, room);
    long indexSize = indexSize_;
    // A partial entry at the end (a write cut short) would shift this entry and every later
    // one by a byte or two: it names no record, so it is cut off first.
    if (indexSize % 3 != 0) {
        indexSize -= indexSize % 3;
        if (!truncateFile(path, indexSize)) {
            dropAppendFiles(base_);
            return 0;
        }
    }
    if (!base_.appendIndex) {
        dropAppendFiles(base_);
        return 0;
    }
    writeOffset(base_.appendIndex, offset_);
    if (!base_.appendIndex.flush()) {
        // A partial entry would shift every later entry by a byte or two.
        dropAppendFiles(base_);
        truncateFile(path, indexSize);
        return 0;
    }
    indexSize += 3;
    // What openRoom would now read: the new entry counted, the next record after this one.
    base_.roomList.rooms[room].messageCount = entriesIn(indexSize);
    base_.appendOffset = offsetAfter(dataSize);
    base_.leftAs[room] = {dataSize, indexSize};
    recordNewMessage(base_, room);
    // A scroll has replaced the files and put the open ones down.
    if (base_.appendRoom != room) base_.leftAs[room] = roomFileSizes(base_, room);
    return 1;
}

void RoomAppender::abandon() {
    if (room_ >= 0) {
        dropAppendFiles(base_);
        truncateFile(dataPath(base_, room_), startSize_);
        base_.leftAs[room_] = {-1, -1};
    }
    room_ = -1;
}
