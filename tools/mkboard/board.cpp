// Writes a board directory from a BoardSpec with the message base's own record rules.
#include "tools/mkboard/board.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/config/netlist.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/dos/letter_case.h"
#include "common/dos/path.h"
#include "common/msgbase/msgbase.h"

namespace mkboard {
namespace {

// Checks a BoardSpec, then writes it out as a board directory: VELMO.SYS, a data and an index file
// for each room not deleted, the room list, the network files, the user lists and the help file.
// makeBoard drives the steps in a fixed order and stops at the first failure with 0, leaving on
// disk what was already written. check comes first because later steps index tables and look up
// net rooms without testing again. One clock runs through all rooms, starting at baseTime and
// moving on by this spacing with each message.
constexpr int messageSpacingSeconds = 7 * 60;

// The index of the first room of that name, or -1. Only the first 20 characters count, ignoring
// case, because makeBoard stores names cut to that length.
int roomNumberOf(const BoardSpec& plan, const std::string& name) {
    for (size_t i = 0; i < plan.rooms.size(); ++i)
        if (dos::equalIgnoringCase(plan.rooms[i].name.substr(0, 20), name.substr(0, 20))) return int(i);
    return -1;
}

// The host directory of one of the board's DOS directories: a relative one lies inside the
// board, one with a drive letter or a leading backslash is mapped as the programs map it.
std::optional<std::string> placeOf(const std::string& hostDir, const std::string& dosPath) {
    // "C:\MSG" and "\MSG" count as absolute, ".\MSG" as relative. isalpha needs the cast, since a
    // negative char is outside its range.
    bool absolute = (dosPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(dosPath[0])) &&
                     dosPath[1] == ':') ||
                    (!dosPath.empty() && (dosPath[0] == '\\' || dosPath[0] == '/'));
    std::string place;
    if (absolute) {
        auto host = dos::tryHostPath(dosPath);
        if (!host) return std::nullopt;
        place = *host;
    } else {
        // ".\" turns into "./", then into nothing, which stands for hostDir itself; ".\MSG\"
        // becomes hostDir/MSG/ and loses its last slash below.
        std::string rel;
        for (char c : dosPath) rel.push_back(c == '\\' ? '/' : c);
        while (rel.rfind("./", 0) == 0) rel.erase(0, 2);
        if (rel == ".") rel.clear();
        place = rel.empty() ? hostDir : hostDir + "/" + rel;
    }
    while (place.size() > 1 && place.back() == '/') place.pop_back();
    return place;
}

bool writeText(const std::string& hostPath, const std::string& text, const char* mode = "w") {
    dos::File f = dos::File::openHost(hostPath, mode);
    if (!f) return false;
    f.write(text);
    return f.close();
}

std::string velmoSys(const BoardSpec& plan) {
    return "; Velmora board configuration\n"
           "#NAME=" + plan.systemName + "\n"
           "BASEROOM=" + plan.baseRoomName + "\n"
           "SYSOP=Sysop\n"
           "TIMELIMIT=60\n"
           "NEWUSERS=1\n"
           "MAXBAUD=" + std::to_string(plan.maxBaud) + "\n"
           "PRINTER=0\n"
           "HOME=" + plan.homePath + "\n"
           "MSG=" + plan.messagePath + "\n";
}

// Writes ROOM.nnn, the records one after another, and INDEX.nnn, the offset of each record; room 3
// gets ROOM.003 and INDEX.003. clock belongs to the caller and stays advanced, so the next room's
// dates go on from here.
bool writeRoomFiles(const std::string& msgDir, int room, const BoardRoom& r, std::time_t& clock) {
    char data[32], index[32];
    std::snprintf(data, sizeof data, "/ROOM.%03d", room);
    std::snprintf(index, sizeof index, "/INDEX.%03d", room);
    dos::File d = dos::File::openHost(msgDir + data, "wb");
    dos::File x = dos::File::openHost(msgDir + index, "wb");
    if (!d || !x) return false;
    int32_t number = r.firstNumber;
    bool first = true;
    for (const BoardMessage& m : r.messages) {
        // The 0xFF stands between records, not after the last, and goes in before the offset is
        // taken: after a first record of 100 bytes the second starts at 101.
        if (!first) d.putc(0xFF);
        first = false;
        writeOffset(x, int32_t(d.tell()));
        std::string date = m.date.empty() ? messageDate(clock) : m.date;
        // Moves on even for a message with its own date, so that date doesn't shift the ones
        // generated after it.
        clock += messageSpacingSeconds;
        writeRecordHeader(d, m.type, number++, m.author, m.recipient, date, r.name.substr(0, 20),
                          m.origin, m.subject);
        long position = 0;
        for (char c : m.body) d.putc(storedBodyByte(static_cast<uint8_t>(c), room, position++));
    }
    bool ok = d.close();
    // x.close() stands first so that it runs even when closing d failed.
    return x.close() && ok;
}

// Returns the reason the spec can't be built, or empty text when none is found. The limits in the
// texts are written out, so a change of maxRooms, maxNodes or maxNetRooms has to be made there
// too.
std::string check(const BoardSpec& plan) {
    if (plan.rooms.size() > size_t(maxRooms)) return "more than 64 rooms";
    if (plan.nodes.size() > size_t(maxNodes)) return "more than 20 nodes";
    for (const BoardRoom& r : plan.rooms)
        if (r.name == "<deleted>" && !r.messages.empty()) return "messages in a deleted room";
    for (const BoardNode& n : plan.nodes) {
        if (n.netRooms.size() > size_t(maxNetRooms)) return "more than 64 net rooms for " + n.name;
        for (const BoardNetRoom& nr : n.netRooms)
            if (roomNumberOf(plan, nr.roomName) < 0) return "net room " + nr.roomName + " is no room";
    }
    return {};
}

}  // namespace

std::string messageDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0: 125 and 11 become 2025 and 12.
    return dos::ctimeText({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday});
}

std::vector<BoardRoom> namedRooms(std::initializer_list<const char*> names) {
    std::vector<BoardRoom> rooms;
    for (const char* name : names) {
        BoardRoom room;
        room.name = name;
        rooms.push_back(room);
    }
    return rooms;
}

void addMessages(BoardRoom& room, int count, size_t bodySize, uint8_t type) {
    for (int i = 0; i < count; ++i) {
        BoardMessage m;
        m.type = type;
        // Numbering goes on from the messages already in the room: firstNumber 10 with three
        // present gives 13. So firstNumber has to be set before.
        const int32_t number = room.firstNumber + int32_t(room.messages.size());
        m.subject = "Message " + std::to_string(number);
        const std::string sentence =
            "This is message " + std::to_string(number) + " of " + room.name + ". ";
        std::string line;
        // Fills the body to the exact size, line breaks included. For message 1 of Lobby the line
        // is 56 characters; a size of 100 takes 56, a break, then 43 of the next line. A size of 0
        // leaves the body empty.
        while (m.body.size() < bodySize) {
            if (line.empty()) line = sentence + sentence;
            size_t take = std::min(line.size(), bodySize - m.body.size());
            m.body += line.substr(0, take);
            line.erase(0, take);
            if (line.empty() && m.body.size() < bodySize) m.body.push_back('\n');
        }
        room.messages.push_back(std::move(m));
    }
}

int makeBoard(const std::string& hostDir, const BoardSpec& plan) {
    if (std::string problem = check(plan); !problem.empty()) {
        dos::conPrintf("mkboard: %s\n", problem.c_str());
        return 0;
    }
    auto home = placeOf(hostDir, plan.homePath);
    auto msg = placeOf(hostDir, plan.messagePath);
    if (!home || !msg) {
        dos::conWrite("mkboard: a directory's drive letter is not mapped\n");
        return 0;
    }
    std::error_code ec;
    for (const std::string& d : {hostDir, *home, *msg, *home + "/NET", *home + "/TMP"}) {
        std::filesystem::create_directories(d, ec);
        if (ec) {
            dos::conPrintf("mkboard: cannot create %s\n", d.c_str());
            return 0;
        }
    }
    if (!writeText(hostDir + "/VELMO.SYS", velmoSys(plan))) {
        dos::conWrite("mkboard: cannot write VELMO.SYS\n");
        return 0;
    }

    SystemConfig config;
    config.systemName = plan.systemName;
    config.baseRoomName = plan.baseRoomName;
    config.maxBaud = plan.maxBaud;
    // A host path with a slash at the end, unlike the DOS path of the spec that goes into
    // VELMO.SYS.
    config.homePath = *home + "/";
    config.messagePath = *msg + "/";
    MessageBase base(config);
    std::time_t clock = plan.baseTime;
    for (size_t i = 0; i < plan.rooms.size(); ++i) {
        const BoardRoom& r = plan.rooms[i];
        RoomRecord& rec = base.roomList.rooms[i];
        rec.name = r.name.substr(0, 20);
        rec.number = int16_t(i);
        rec.flags = r.flags;
        rec.note = r.note.substr(0, 49);
        const int32_t n = int32_t(r.messages.size());
        rec.firstMessage = n > 0 ? r.firstNumber : 0;
        // Three messages from 5 give 5 and 7. An empty room gives 0 and the number before
        // firstNumber: 0 and 4 for 5, and max keeps it from going below 0.
        rec.lastMessage = n > 0 ? r.firstNumber + n - 1 : std::max<int32_t>(r.firstNumber - 1, 0);
        // A deleted room keeps its slot in the list, so the numbers of the rooms after it don't
        // change.
        if (rec.name != "<deleted>" && !writeRoomFiles(*msg, int(i), r, clock)) {
            dos::conPrintf("mkboard: cannot write the files of room %zu\n", i);
            return 0;
        }
    }
    base.roomList.roomCount = int16_t(plan.rooms.size());
    writeRoomList(base);
    if (!std::filesystem::exists(*home + "/roomlist")) {
        dos::conWrite("mkboard: cannot write roomlist\n");
        return 0;
    }

    NetworkList list;
    list.localNodeName = plan.localNodeName;
    list.localNodeId = plan.localNodeId;
    list.nodeCount = int16_t(plan.nodes.size());
    for (size_t i = 0; i < plan.nodes.size(); ++i) {
        const BoardNode& n = plan.nodes[i];
        NodeRecord& rec = list.nodes[i];
        rec.name = n.name;
        rec.phone = n.phone;
        rec.baud = n.baud;
        rec.lastCallYear = n.lastCallYear;
        rec.lastCallMonth = n.lastCallMonth;
        rec.lastCallDay = n.lastCallDay;
    }
    if (!writeNetworkList(config, list)) {
        dos::conWrite("mkboard: cannot write NET\\NETLIST\n");
        return 0;
    }
    for (size_t i = 0; i < plan.nodes.size(); ++i) {
        const BoardNode& n = plan.nodes[i];
        if (n.netRooms.empty()) continue;
        NetRoomTable table;
        table.netRoomCount = int16_t(n.netRooms.size());
        for (size_t k = 0; k < n.netRooms.size(); ++k) {
            NetRoomRecord& e = table.entries[k];
            // check has refused unknown names, so this isn't -1 and can serve as an index below.
            e.roomNumber = int16_t(roomNumberOf(plan, n.netRooms[k].roomName));
            // Taken from the room, so the spelling matches the room list whatever case the net
            // room was given in.
            e.roomName = plan.rooms[size_t(e.roomNumber)].name.substr(0, 20);
            e.gateway = n.netRooms[k].gateway;
            e.lastMessageSent = n.netRooms[k].lastMessageSent;
        }
        if (!writeNetRooms(config, int(i), table)) {
            dos::conPrintf("mkboard: cannot write the net rooms of node %zu\n", i);
            return 0;
        }
    }

    // USERLIST: name, password, access level, calls, last room, screen width, screen length.
    std::string users;
    for (const BoardUser& u : plan.users)
        users += u.name + "," + u.password + ",1,0,0,80," + std::to_string(u.screenLength) + "\n";
    std::string usenet;
    for (const UsenetEntry& e : plan.usenet)
        usenet += e.newsgroup + "\n" + e.roomName + "\n" + std::to_string(e.lastRead) + "\n";
    // text refers to users and usenet instead of copying them; name is the DOS spelling used in
    // the error message.
    const struct {
        const std::string& text;
        std::string path;
        const char* name;
    } lists[] = {{users, *home + "/USERLIST", "USERLIST"},
                 {usenet, *home + "/NET/USENET.LOG", "NET\\USENET.LOG"}};
    for (const auto& l : lists) {
        if (!l.text.empty() && !writeText(l.path, l.text)) {
            dos::conPrintf("mkboard: cannot write %s\n", l.name);
            return 0;
        }
    }
    if (!plan.helpFile.empty()) {
        std::filesystem::copy_file(plan.helpFile, *home + "/NET/netcall.hlp",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        // copy_file reports through ec rather than by throwing, so a missing help file ends up
        // here.
        if (ec) {
            dos::conPrintf("mkboard: cannot copy the help file %s\n", plan.helpFile.c_str());
            return 0;
        }
    }
    return 1;
}

}  // namespace mkboard
