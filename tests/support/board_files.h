// The one builder of test boards' files: a board's directories, room files, roomlist and
// network files written byte for byte into a host directory, as each fixture asks.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// "ROOM.005", "NETROOMS.012" and the like.
std::string numbered(std::string_view stem, int number);
// An index file of these record offsets: three bytes each, high byte first.
std::string indexBytes(const std::vector<long>& offsets);
// The record offsets an index file holds (a partial entry at the end left out).
std::vector<long> indexOffsets(std::string_view bytes);
// Lines joined, each ended with `end` (a text file of the board: CR LF).
std::string joinLines(const std::vector<std::string>& lines, std::string_view end = "\r\n");

// Writes the files of a board whose home is `home` and whose room files lie in `messages`
// (the home when empty). Directories are made as files need them.
class BoardFiles {
public:
    explicit BoardFiles(std::string home, std::string messages = "");
    const std::string& home() const { return home_; }
    const std::string& messages() const { return messages_; }

    // Folders below the home, e.g. {"NET", "TMP"}.
    const BoardFiles& folders(std::initializer_list<std::string_view> names) const;
    // Any file below the home, its bytes as they stand.
    const BoardFiles& file(std::string_view relative, std::string_view bytes) const;
    // ROOM.nnn and INDEX.nnn as given.
    const BoardFiles& room(int number, std::string_view data, std::string_view index) const;
    // ROOM.nnn of these records, joined with 0xFF, and the index of their starts.
    const BoardFiles& room(int number, const std::vector<std::string>& records) const;
    // roomlist of these lines.
    const BoardFiles& roomList(const std::vector<std::string>& lines, std::string_view end = "\r\n") const;
    const BoardFiles& netList(std::string_view bytes) const { return file("NET/NETLIST", bytes); }
    const BoardFiles& netRooms(int node, std::string_view bytes) const;
    const BoardFiles& usenetLog(const std::vector<std::string>& lines) const;
    const BoardFiles& users(std::string_view bytes) const { return file("USERLIST", bytes); }

    std::string roomPath(std::string_view stem, int number) const;
    std::string netRoomsPath(int node) const;

private:
    std::string home_;
    std::string messages_;
};

}  // namespace testsupport
