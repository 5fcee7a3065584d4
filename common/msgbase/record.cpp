// The bytes of one message record as every writer of the board lays them out.
#include <cstdio>
#include <string>

#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

void appendHeaderLine(std::string& out, std::string_view value) {
    for (char c : value) {
        if (c == '\n') c = ' ';
        // Without the cast, a 0xFF held in a signed char would compare as -1 and slip past the
        // test against 255.
        if (static_cast<unsigned char>(c) == separator) c = char(0xFE);
        out.push_back(c);
    }
    out.push_back('\n');
}

}  // namespace

std::string recordHeaderText(uint8_t type, int32_t number, std::string_view author, std::string_view recipient,
                             std::string_view date, std::string_view roomName, std::string_view origin,
                             std::string_view subject) {
    std::string out;
    // A type byte of 0xFF would read as a separator.
    out.push_back(char(type == separator ? 0xFE : type));
    char line[24];
    // Pads to at least four digits: 7 gives "0007", 12345 keeps all five. repairRoom reads this
    // number back from just after the type byte.
    std::snprintf(line, sizeof line, "%04ld\n", long(number));
    out += line;
    for (std::string_view value : {author, recipient, date, roomName, origin, subject}) appendHeaderLine(out, value);
    out += "\n\n\n";
    return out;
}

void writeRecordHeader(dos::File& data, uint8_t type, int32_t number, std::string_view author,
                       std::string_view recipient, std::string_view date, std::string_view roomName,
                       std::string_view origin, std::string_view subject) {
    // Writes no separator; RoomAppender::begin has already put one where the file needs it.
    data.write(recordHeaderText(type, number, author, recipient, date, roomName, origin, subject));
}

uint8_t storedBodyByte(uint8_t byte, int room, long position) {
    // Must come before the scrambling, which passes 0xFF through unchanged. In the mail room,
    // where the top bit is lost, the 0xFE reads back as 0x7E.
    if (byte == separator) byte = 0xFE;
    if (room == mailRoom) byte = scrambleMailByte(byte, position);
    return byte;
}
