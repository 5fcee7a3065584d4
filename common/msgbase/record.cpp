// The bytes of one message record as every writer of the board lays them out.
#include <string>

#include "common/dos/file.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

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

void writeRecordHeader(dos::File& data, uint8_t type, int32_t number, std::string_view author,
                       std::string_view recipient, std::string_view date, std::string_view roomName,
                       std::string_view origin, std::string_view subject) {
    // A type byte of 0xFF would read as a separator.
    data.putc(type == separator ? 0xFE : type);
    data.printf("%04ld\n", long(number));
    writeHeaderLine(data, author);
    writeHeaderLine(data, recipient);
    writeHeaderLine(data, date);
    writeHeaderLine(data, roomName);
    writeHeaderLine(data, origin);
    writeHeaderLine(data, subject);
    data.write("\n\n\n");
}

uint8_t storedBodyByte(uint8_t byte, int room, long position) {
    if (byte == separator) byte = 0xFE;
    if (room == mailRoom) byte = scrambleMailByte(byte, position);
    return byte;
}
