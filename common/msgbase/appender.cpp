// Appending one message record to a room: separator, header, body, index entry, numbers.
#include <string>

#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

RoomAppender::~RoomAppender() {
    if (data_) abandon();
}

bool RoomAppender::begin(int room) {
    if (data_) abandon();
    room_ = -1;
    if (!validRoom(room)) return false;
    // What a program killed while writing this room left; files just as this program left
    // them (the board lock keeps the other programs out) hold nothing to mend, and checking
    // every record before every append would make each append cost the whole room.
    if (base_.leftAs[room] != roomFileSizes(base_, room)) repairRoom(base_, room);
    openRoom(base_, room);
    closeRoom(base_);
    offset_ = base_.appendOffset;

    const std::string path = dataPath(base_, room);
    long size = dos::fileSize(path);
    startSize_ = size > 0 ? size : 0;
    data_ = dos::File::open(path, "ab");
    if (!data_) return false;
    room_ = room;
    bodyPosition_ = 0;
    if (offset_ > 0) data_.putc(separator);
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
    if (!data_) return;
    writeRecordHeader(data_, type, number(), author, recipient, date, roomName, origin, subject);
}

void RoomAppender::putBody(uint8_t byte) {
    if (!data_) return;
    data_.putc(storedBodyByte(byte, room_, bodyPosition_++));
}

void RoomAppender::putBody(std::string_view bytes) {
    for (char c : bytes) putBody(static_cast<uint8_t>(c));
}

int RoomAppender::finish() {
    if (!data_) return 0;
    int room = room_;
    bool written = data_.close();  // false once any write failed
    base_.leftAs[room] = {-1, -1};  // known again only once this append has ended well
    if (!written) {
        // A record cut short by a full disk would swallow the next one: take it back.
        truncateFile(dataPath(base_, room), startSize_);
        room_ = -1;
        return 0;
    }
    room_ = -1;

    const std::string path = indexPath(base_, room);
    long indexSize = dos::fileSize(path);
    // A partial entry at the end (a write cut short) would shift this entry and every later
    // one by a byte or two: it names no record, so it is cut off first.
    if (indexSize > 0 && indexSize % 3 != 0) {
        indexSize -= indexSize % 3;
        if (!truncateFile(path, indexSize)) return 0;
    }
    dos::File index = dos::File::open(path, "ab");
    if (!index) return 0;
    writeOffset(index, offset_);
    if (!index.close()) {
        // A partial entry would shift every later entry by a byte or two.
        truncateFile(path, indexSize > 0 ? indexSize : 0);
        return 0;
    }
    openRoom(base_, room);
    if (!base_.roomIndexFile) return 0;
    recordNewMessage(base_, room);
    base_.leftAs[room] = roomFileSizes(base_, room);
    return 1;
}

void RoomAppender::abandon() {
    if (data_) {
        data_.close();
        if (validRoom(room_)) truncateFile(dataPath(base_, room_), startSize_);
    }
    room_ = -1;
}
