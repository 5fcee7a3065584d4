// Appending one message record to a room: separator, header, body, index entry, numbers.
#include <string>

#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

// A header value is one line: a line feed inside it would shift every later header line,
// and a 0xFF would split the record.
void writeHeaderLine(dos::File& data, std::string_view value) {
    std::string line(value);
    for (char& c : line) {
        if (c == '\n') c = ' ';
        if (static_cast<unsigned char>(c) == separator) c = char(0xFE);
    }
    line.push_back('\n');
    data.write(line);
}

}  // namespace

RoomAppender::~RoomAppender() {
    if (data_) abandon();
}

bool RoomAppender::begin(int room) {
    if (data_) abandon();
    room_ = -1;
    if (!validRoom(room)) return false;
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

int32_t RoomAppender::number() const {
    if (!validRoom(room_)) return 0;
    return base_.roomList.rooms[room_].lastMessage + 1;
}

void RoomAppender::writeHeader(uint8_t type, std::string_view author, std::string_view recipient,
                               std::string_view date, std::string_view roomName,
                               std::string_view origin, std::string_view subject) {
    if (!data_) return;
    // A type byte of 0xFF would read as a separator.
    data_.putc(type == separator ? 0xFE : type);
    data_.printf("%04ld\n", long(number()));
    writeHeaderLine(data_, author);
    writeHeaderLine(data_, recipient);
    writeHeaderLine(data_, date);
    writeHeaderLine(data_, roomName);
    writeHeaderLine(data_, origin);
    writeHeaderLine(data_, subject);
    data_.write("\n\n\n");
}

void RoomAppender::putBody(uint8_t byte) {
    if (!data_) return;
    if (byte == separator) byte = 0xFE;
    if (room_ == mailRoom) byte = scrambleMailByte(byte, bodyPosition_++);
    data_.putc(byte);
}

void RoomAppender::putBody(std::string_view bytes) {
    for (char c : bytes) putBody(static_cast<uint8_t>(c));
}

int RoomAppender::finish() {
    if (!data_) return 0;
    int room = room_;
    bool written = data_.close();  // false once any write failed
    if (!written) {
        // A record cut short by a full disk would swallow the next one: take it back.
        truncateFile(dataPath(base_, room), startSize_);
        room_ = -1;
        return 0;
    }
    room_ = -1;

    const std::string path = indexPath(base_, room);
    long indexSize = dos::fileSize(path);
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
    return 1;
}

void RoomAppender::abandon() {
    if (data_) {
        data_.close();
        if (validRoom(room_)) truncateFile(dataPath(base_, room_), startSize_);
    }
    room_ = -1;
}
