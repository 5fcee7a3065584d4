// Test boards' files written byte for byte.
#include "tests/support/board_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace testsupport {

namespace {

// Missing parent folders are made first, because opening a stream for writing does not create
// them. An existing file is cut to nothing, so a second write replaces the first.
void writeBytes(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Three digits is the least width, not the most: 5 gives ".005" and 1234 gives ".1234".
std::string numbered(std::string_view stem, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%03d", number);
    return std::string(stem) + digits;
}

// Offset 0x012345 becomes the bytes 01 23 45. Only the low 24 bits are kept, so offsets must stay
// at or below 0xFFFFFF.
std::string indexBytes(const std::vector<long>& offsets) {
    std::string bytes;
    for (long v : offsets) {
        bytes.push_back(char((v >> 16) & 0xFF));
        bytes.push_back(char((v >> 8) & 0xFF));
        bytes.push_back(char(v & 0xFF));
    }
    return bytes;
}

std::vector<long> indexOffsets(std::string_view bytes) {
    std::vector<long> offsets;
    // Each byte passes through uint8_t, since a plain char of 0x80 or more may be negative and
    // would spoil the other bits. The bytes 00 01 2C give 300; of seven bytes, the last is
    // ignored.
    for (size_t i = 0; i + 3 <= bytes.size(); i += 3)
        offsets.push_back((long(uint8_t(bytes[i])) << 16) | (long(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]));
    return offsets;
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view end) {
    std::string text;
    for (const std::string& line : lines) (text += line) += end;
    return text;
}

BoardFiles::BoardFiles(std::string home, std::string messages)
    : home_(std::move(home)), messages_(messages.empty() ? home_ : std::move(messages)) {}

const BoardFiles& BoardFiles::folders(std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names) std::filesystem::create_directories(home_ + "/" + std::string(name));
    return *this;
}

// The relative path may name subfolders, as "NET/USENET.LOG" does; writeBytes makes them.
const BoardFiles& BoardFiles::file(std::string_view relative, std::string_view bytes) const {
    writeBytes(home_ + "/" + std::string(relative), bytes);
    return *this;
}

std::string BoardFiles::roomPath(std::string_view stem, int number) const {
    return messages_ + "/" + numbered(stem, number);
}

std::string BoardFiles::netRoomsPath(int node) const { return home_ + "/NET/" + numbered("NETROOMS", node); }

// The two are not checked against each other, so a fixture can pair data with an index that
// disagrees with it.
const BoardFiles& BoardFiles::room(int number, std::string_view data, std::string_view index) const {
    writeBytes(roomPath("ROOM", number), data);
    writeBytes(roomPath("INDEX", number), index);
    return *this;
}

const BoardFiles& BoardFiles::room(int number, const std::vector<std::string>& records) const {
    std::string data;
    std::vector<long> starts;
    for (const std::string& r : records) {
        // The separator goes in before the start is noted, so each offset points at the record's
        // own first byte. Records "ab" and "cde" give ab FF cde with starts 0 and 3. No records
        // give two empty files.
        if (!data.empty()) data += char(0xFF);
        starts.push_back(long(data.size()));
        data += r;
    }
    return room(number, data, indexBytes(starts));
}

const BoardFiles& BoardFiles::roomList(const std::vector<std::string>& lines, std::string_view end) const {
    return file("roomlist", joinLines(lines, end));
}

const BoardFiles& BoardFiles::netRooms(int node, std::string_view bytes) const {
    writeBytes(netRoomsPath(node), bytes);
    return *this;
}

const BoardFiles& BoardFiles::usenetLog(const std::vector<std::string>& lines) const {
    return file("NET/USENET.LOG", joinLines(lines));
}

}  // namespace testsupport
