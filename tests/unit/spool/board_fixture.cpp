// A small board in a temporary directory, written byte by byte, for the spool tests.
#include "tests/unit/spool/board_fixture.h"

#include <cstdio>

#include "common/msgbase/msgbase.h"

namespace spooltest {

namespace {

// TMP\SPOOLrrr.nnn, the spool file of room rrr for node nnn.
std::string spoolName(int room, int node) {
    char text[32];
    // The widths are minimums: room 2 for node 1 gives TMP/SPOOL002.001.
    std::snprintf(text, sizeof text, "TMP/SPOOL%03d.%03d", room, node);
    return text;
}

std::string numberText(int32_t n) {
    char text[16];
    // Pads to at least four digits, so 42 becomes 0042 and 12345 stays as it is.
    std::snprintf(text, sizeof text, "%04ld", static_cast<long>(n));
    return text;
}

}  // namespace

// The room stays empty here, which lets addRoom fill in the name of the room the record is added
// to.
Record message(int32_t number, uint8_t type, std::string body) {
    Record r;
    r.number = numberText(number);
    r.type = type;
    r.body = std::move(body);
    return r;
}

Board::Board() {
    // TMP has to exist for the spool files and NET for NETCALL.LOG.
    files.folders({"TMP", "NET"});
    nc.config.systemName = "Velmora Test";
    nc.config.homePath = dir.path() + "/";
    nc.config.messagePath = dir.path() + "/";
    nc.netList.localNodeName = "Velmora Test";
    nc.netList.localNodeId = "5551234";
}

// Rooms are numbered in the order of these calls. The message data and index are handed over for
// writing here, but the roomlist line is only kept until load().
void Board::addRoom(const std::string& name, int flags, std::vector<Record> records, int32_t first, int32_t last) {
    const int room = rooms_++;
    std::string data;
    std::vector<long> starts;
    for (Record& r : records) {
        if (r.room.empty()) r.room = name;
        // 0xFF stands between records, not before the first or after the last, and the start is
        // taken after it: if the first record fills bytes 0 to 19, the separator is byte 20 and
        // the second record starts at 21.
        if (!data.empty()) data.push_back(char(0xFF));
        starts.push_back(static_cast<long>(data.size()));
        data.push_back(char(r.type));
        for (const std::string* line : {&r.number, &r.author, &r.recipient, &r.date, &r.room, &r.origin, &r.subject})
            data += *line + "\n";
        // Three empty lines after the seven fields make up the ten header lines that records()
        // reads back.
        data += "\n\n\n";
        for (std::size_t p = 0; p < r.body.size(); ++p) {
            const uint8_t c = static_cast<uint8_t>(r.body[p]);
            // The scrambling depends on the position within the body, not within the file, so
            // records() has to count from 0 in the same way.
            data.push_back(char(room == mailRoom ? scrambleMailByte(c, static_cast<long>(p)) : c));
        }
    }
    // A negative number means the caller gave none, so the first and last records supply the
    // range. This takes the records to be in ascending order, and std::stoi throws if a number
    // does not start with digits.
    if (first < 0) first = records.empty() ? 0 : std::stoi(records.front().number);
    if (last < 0) last = records.empty() ? 0 : std::stoi(records.back().number);
    files.room(room, data, testsupport::indexBytes(starts));
    roomListLines_.push_back(name + "," + std::to_string(flags) + "," + std::to_string(first) + "," + std::to_string(last));
}

void Board::addNode(const std::string& name) {
    NodeRecord& node = nc.netList.nodes[nc.netList.nodeCount++];
    node.name = name;
    node.phone = "127.0.0.1:2323";
    node.baud = 2400;
}

void Board::addNetRoom(const std::string& roomName, int roomNumber, int gateway, int32_t lastSent) {
    NetRoomRecord& entry = nc.netRooms.entries[nc.netRooms.netRoomCount++];
    entry.roomName = roomName;
    entry.roomNumber = static_cast<int16_t>(roomNumber);
    entry.gateway = static_cast<int16_t>(gateway);
    entry.lastMessageSent = lastSent;
}

void Board::load() {
    // The list is written before it is read, so a room added after load() is not in what nc has
    // read.
    files.roomList(roomListLines_, "\n");
    testsupport::ConsoleCapture quiet;
    readRoomList(nc.messageBase, false);
    closeRoom(nc.messageBase);
}

std::string Board::spool(int room, int node) const {
    const std::string raw = testsupport::readHostFile(dir.file(spoolName(room, node)));
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Drops a CR only when an LF follows; a lone CR stays in the text.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text.push_back(raw[i]);
    }
    return text;
}

bool Board::hasSpool(int room, int node) const {
    return testsupport::hostExists(dir.file(spoolName(room, node)));
}

std::string Board::spoolInPath() const { return dir.file("TMP/SPOOL.IN"); }

std::vector<Record> Board::records(int room) const {
    const std::string data = testsupport::readHostFile(files.roomPath("ROOM", room));
    std::vector<Record> result;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find(char(0xFF), pos);
        if (end == std::string::npos) end = data.size();
        const std::string record = data.substr(pos, end - pos);
        pos = end + 1;
        if (record.empty()) continue;
        Record r;
        r.type = static_cast<uint8_t>(record[0]);
        std::size_t at = 1;
        std::string lines[10];
        for (std::string& line : lines) {
            const std::size_t lf = record.find('\n', at);
            // A record cut short leaves the remaining lines empty, and the unfinished text becomes
            // the body.
            if (lf == std::string::npos) break;
            line = record.substr(at, lf - at);
            at = lf + 1;
        }
        r.number = lines[0];
        r.author = lines[1];
        r.recipient = lines[2];
        r.date = lines[3];
        r.room = lines[4];
        r.origin = lines[5];
        r.subject = lines[6];
        r.body = at <= record.size() ? record.substr(at) : std::string();
        if (room == mailRoom) {
            for (std::size_t p = 0; p < r.body.size(); ++p)
                r.body[p] = char(unscrambleMailByte(static_cast<uint8_t>(r.body[p]), static_cast<long>(p)));
        }
        result.push_back(r);
    }
    return result;
}

std::string Board::log() const { return testsupport::readHostFile(dir.file("NET/NETCALL.LOG")); }

}  // namespace spooltest
