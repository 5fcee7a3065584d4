// The board description read by the mkboard command: one directive per line.
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mkboard/board.h"

namespace mkboard {

// Reads the text of a board description into a BoardSpec and holds the usage text that spells out
// its format, to be kept in step with the parser. A line is a directive word, one space and fields
// split at '|'. Order counts: messages join the last room and net rooms the last node, while mail
// goes to room 1, so these must already have been named. Parsing stops at the first bad line with
// 0 and its number in error; plan then keeps what the lines before it set.
const char* const mkboardUsage =
    "usage: mkboard [--force] DIRECTORY [DESCRIPTION]\n"
    "Creates a Velmora board in DIRECTORY from a description file (standard input when\n"
    "DESCRIPTION is missing or \"-\"). A DIRECTORY that already holds a board (VELMO.SYS or\n"
    "roomlist) is refused with status 3 unless --force is given, which empties its rooms.\n"
    "One directive per line, fields separated by '|';\n"
    "blank lines and lines starting with '#' are ignored. In a message body \\n is a line\n"
    "break and \\\\ a backslash.\n"
    "\n"
    "  board NAME                      board name (VELMO.SYS line 1)\n"
    "  baseroom NAME                   name of room 0 in VELMO.SYS\n"
    "  maxbaud N                       the modem's highest speed\n"
    "  home PATH | msg PATH            home and message directories, default .\\\n"
    "  local NAME|ID                   this board's node name and I.D. (NET\\NETLIST line 1)\n"
    "  room NAME[|FLAGS[|FIRST[|NOTE]]]  the next room; FIRST is its first message's number\n"
    "  message TYPE|AUTHOR|RECIPIENT|SUBJECT|BODY[|ORIGIN[|DATE]]  a message in the last room\n"
    "  messages COUNT|SIZE[|TYPE]      COUNT generated messages of SIZE body bytes (type 2)\n"
    "  mail RECIPIENT|SUBJECT|BODY     a message of type 2 from Sysop in room 1\n"
    "  node NAME|PHONE[|BAUD[|YYYY-MM-DD]]  a node of NET\\NETLIST (last completed call)\n"
    "  netroom ROOM[|GATEWAY[|LASTSENT]]   a net room of the last node (NET\\NETROOMS.nnn)\n"
    "  user NAME[|SCREENLENGTH]        a line of USERLIST\n"
    "  usenet NEWSGROUP|ROOM[|LASTREAD]    an entry of NET\\USENET.LOG\n"
    "  help FILE                       copies FILE to NET\\netcall.hlp\n"
    "  time SECONDS                    generated dates start at this time (UTC)\n";

namespace {

// Gives one field more than there are bars, keeping empty ones: "a||c" gives "a", "" and "c", and
// empty text gives one empty field. A bar can't be escaped, so no field holds one.
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return fields;
}

// Works from left to right and takes a pair at once: two backslashes and an n give a backslash and
// an n, not a backslash and a line break. A backslash before any other character, or at the end,
// stays as it is.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out.push_back(text[i + 1] == 'n' ? '\n' : '\\');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool number(const std::string& text, long& value) {
    // strtol would give 0 for empty text and leave end at the closing zero, so empty text would
    // pass as a number.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

}  // namespace

int parseBoardDescription(std::istream& in, BoardSpec& plan, std::string& error) {
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return 0;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        // getline leaves the carriage return of a DOS line end in place, and it would end up in
        // the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        size_t space = line.find(' ', start);
        const std::string word = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
        // Just one space is dropped, so further ones belong to the value. "room Lobby|0|5" gives
        // the word room and the fields Lobby, 0 and 5.
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const std::vector<std::string> f = splitFields(rest);
        // A missing field reads as empty text, which suits optional text fields; optional numbers
        // test f.size() instead, because number refuses empty text.
        auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
        long n = 0, m = 0;

        // board, baseroom, home, msg and help take rest whole, so a bar stays part of their value.
        // Repeating one replaces the earlier value, while room, node, user and usenet add an
        // entry.
        if (word == "board") {
            plan.systemName = rest;
        } else if (word == "baseroom") {
            plan.baseRoomName = rest;
        } else if (word == "maxbaud") {
            if (!number(rest, n)) return fail("maxbaud needs a number");
            plan.maxBaud = int16_t(n);
        } else if (word == "home") {
            plan.homePath = rest;
        } else if (word == "msg") {
            plan.messagePath = rest;
        } else if (word == "local") {
            plan.localNodeName = field(0);
            plan.localNodeId = field(1);
        } else if (word == "room") {
            BoardRoom room;
            room.name = field(0);
            // FLAGS may be left out but not left empty: to give FIRST, write "room Mail|0|5".
            if (f.size() > 1 && !number(f[1], n)) return fail("bad room flags");
            room.flags = int16_t(f.size() > 1 ? n : 0);
            if (f.size() > 2) {
                if (!number(f[2], n)) return fail("bad first message number");
                room.firstNumber = int32_t(n);
            }
            room.note = field(3);
            plan.rooms.push_back(room);
        } else if (word == "message" || word == "mail") {
            BoardMessage msg;
            size_t roomIndex = plan.rooms.size();
            if (word == "mail") {
                // mail goes to index 1 whatever room came last, and keeps the author Sysop and
                // type 2 of a new BoardMessage.
                if (plan.rooms.size() < 2) return fail("mail needs room 1");
                roomIndex = 1;
                msg.recipient = field(0);
                msg.subject = field(1);
                msg.body = unescape(field(2));
            } else {
                if (plan.rooms.empty()) return fail("message before any room");
                roomIndex = plan.rooms.size() - 1;
                // The range keeps the cast exact; 300 would otherwise be stored as 44.
                if (!number(field(0), n) || n < 0 || n > 255) return fail("bad message type");
                msg.type = uint8_t(n);
                msg.author = field(1);
                msg.recipient = field(2);
                msg.subject = field(3);
                msg.body = unescape(field(4));
                msg.origin = field(5);
                msg.date = field(6);
            }
            plan.rooms[roomIndex].messages.push_back(msg);
        } else if (word == "messages") {
            if (plan.rooms.empty()) return fail("messages before any room");
            if (!number(field(0), n) || n < 0 || !number(field(1), m) || m < 0)
                return fail("messages needs COUNT|SIZE");
            // Has its own variable because n and m still hold the count and the size.
            long type = 2;
            if (f.size() > 2 && (!number(f[2], type) || type < 0 || type > 255)) return fail("bad message type");
            addMessages(plan.rooms.back(), int(n), size_t(m), uint8_t(type));
        } else if (word == "node") {
            BoardNode node;
            node.name = field(0);
            node.phone = field(1);
            if (f.size() > 2) {
                if (!number(f[2], n)) return fail("bad baud");
                node.baud = int16_t(n);
            }
            if (f.size() > 3) {
                int y = 0, mo = 0, d = 0;
                if (std::sscanf(f[3].c_str(), "%d-%d-%d", &y, &mo, &d) != 3) return fail("date is YYYY-MM-DD");
                node.lastCallYear = int16_t(y);
                node.lastCallMonth = int16_t(mo);
                node.lastCallDay = int16_t(d);
            }
            plan.nodes.push_back(node);
        } else if (word == "netroom") {
            if (plan.nodes.empty()) return fail("netroom before any node");
            BoardNetRoom nr;
            // Not looked up here; makeBoard does it when the spec is complete, so the room may be
            // named on a later line.
            nr.roomName = field(0);
            if (f.size() > 1) {
                if (!number(f[1], n)) return fail("bad gateway flag");
                nr.gateway = int16_t(n);
            }
            if (f.size() > 2) {
                if (!number(f[2], n)) return fail("bad last-sent number");
                nr.lastMessageSent = int32_t(n);
            }
            plan.nodes.back().netRooms.push_back(nr);
        } else if (word == "user") {
            BoardUser user;
            user.name = field(0);
            if (f.size() > 1) {
                if (!number(f[1], n)) return fail("bad screen length");
                user.screenLength = int16_t(n);
            }
            plan.users.push_back(user);
        } else if (word == "usenet") {
            UsenetEntry e;
            e.newsgroup = field(0);
            e.roomName = field(1);
            if (f.size() > 2) {
                if (!number(f[2], n)) return fail("bad last-read number");
                e.lastRead = int32_t(n);
            }
            plan.usenet.push_back(e);
        } else if (word == "help") {
            plan.helpFile = rest;
        } else if (word == "time") {
            if (!number(rest, n)) return fail("time needs seconds");
            plan.baseTime = std::time_t(n);
        } else {
            // An unknown word stops the parse rather than being passed over, so a mistyped
            // directive can't quietly drop out of the board.
            return fail("unknown directive " + word);
        }
    }
    // Input with no directives also ends here, leaving plan as it came.
    return 1;
}

}  // namespace mkboard
