// roomlist: loading the room table, rewriting it, looking rooms up.
#include <string>

#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/dos/exit_status.h"
#include "common/dos/file.h"
#include "common/dos/letter_case.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

constexpr size_t nameLimit = 20;
constexpr size_t noteLimit = 49;
// A line of 255 characters and its line end is read whole; a longer one goes on as the next line.
constexpr int roomLineBuffer = 257;

// Fills one record from a line without its line end: name,flags,first,last[,note].
// Fields are split at each comma; the note is the rest of the line, so a note holding
// commas is carried through as it stands.
void parseRoomLine(std::string_view line, RoomRecord& room) {
    // Views not reached by a short line stay empty, so a missing number goes to parseInt32 as
    // empty text.
    std::string_view fields[4];
    std::string_view note;
    size_t pos = 0;
    for (int f = 0; f < 4; ++f) {
        size_t comma = line.find(',', pos);
        if (comma == std::string_view::npos) {
            fields[f] = line.substr(pos);
            // npos marks a line that ended before its fourth comma, so the note below stays empty.
            // "Lobby,4,1,9" stops here at f = 3, while "Lobby,4,1,9,a,b" leaves the loop with pos
            // at "a,b", which becomes the note.
            pos = std::string_view::npos;
            break;
        }
        fields[f] = line.substr(pos, comma - pos);
        pos = comma + 1;
    }
    if (pos != std::string_view::npos) note = line.substr(pos);  // after the fourth comma

    room.name = std::string(fields[0].substr(0, nameLimit));
    // Keeps the low 16 bits: 40000 is stored as -25536, which writeRoomList then prints in that
    // signed form.
    room.flags = int16_t(uint16_t(uint32_t(textfields::parseInt32(fields[1]))));
    room.firstMessage = textfields::parseInt32(fields[2]);
    room.lastMessage = textfields::parseInt32(fields[3]);
    room.note = std::string(note.substr(0, noteLimit));
}

}  // namespace

int readRoomList(MessageBase& base, bool verbose) {
    RoomList& list = base.roomList;
    // Empties the table and sets roomCount to 0. The names given next last only in slots the file
    // does not reach, since parseRoomLine replaces the name for each line read.
    list = RoomList{};
    list.rooms[0].name = base.config.baseRoomName;
    list.rooms[1].name = "Mail";
    list.rooms[2].name = "SYSTEM";

    dos::File file = dos::File::open(base.config.homePath + "roomlist", "r");
    if (!file) {
        dos::conWrite("Error -- ROOMLIST file not found!\a\n");
        return 0;
    }
    int capacity = base.config.roomCapacity;
    // A capacity outside the table becomes maxRooms, which keeps the index n below within the
    // array. Zero is accepted and loads no room.
    if (capacity < 0 || capacity > maxRooms) capacity = maxRooms;

    dos::conWrite("\n");
    std::string line;
    while (list.roomCount < capacity && file.gets(line, roomLineBuffer)) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        int n = list.roomCount;
        RoomRecord& room = list.rooms[n];
        parseRoomLine(line, room);
        room.number = int16_t(n);
        // Not a field of roomlist: openRoom takes it from the size of the index, and a deleted
        // slot stays at 0.
        room.messageCount = 0;

        // A deleted slot has no files opened but still uses up its number, because a room's number
        // is its line's position.
        if (room.name != "<deleted>") {
            // Must come after the line is parsed, as it may adjust the numbers just loaded, and
            // before openRoom, which counts the entries of the mended index.
            repairRoom(base, n);  // what a program killed while writing the room left
            if (!openRoom(base, n)) {
                dos::conPrintf("ERROR -- Room %03d not found!\a.", n);
                dos::endProgram(dos::exit_status::roomFileMissing);
            }
            // openRoom's result speaks only for the data file, so the index needs its own test.
            if (!base.roomIndexFile) {
                dos::conPrintf("ERROR -- File INDEX.%03d not found!\a.", n);
                dos::endProgram(dos::exit_status::roomFileMissing);
            }
        }
        if (verbose)
            dos::conPrintf("Room %2d: %-21s ID=%3d, msgs %ld to %ld (%d) %s\n", n, room.name.c_str(),
                           room.flags, long(room.firstMessage), long(room.lastMessage),
                           room.messageCount, room.note.c_str());
        else
            dos::conPrintf("Reading room %d\r", n);
        ++list.roomCount;
    }
    file.close();
    dos::conWrite("\n");
    return 1;
}

bool writeRoomList(MessageBase& base) {
    dos::ReplaceFile out = dos::ReplaceFile::create(base.config.homePath + "roomlist", "w");
    if (!out) return false;
    dos::File& f = out.file();
    const RoomList& list = base.roomList;
    for (int n = 0; n < list.roomCount && n < maxRooms; ++n) {
        const RoomRecord& room = list.rooms[n];
        // Without a note there is no fourth comma either, which parseRoomLine reads back as an
        // empty note.
        f.printf("%s,%d,%ld,%ld", room.name.c_str(), room.flags, long(room.firstMessage),
                 long(room.lastMessage));
        if (!room.note.empty())
            f.printf(",%s\n", room.note.c_str());
        else
            f.write("\n");
    }
    return out.commit();  // on failure the old roomlist stays as it was
}

void removeLeftRewrites(const MessageBase& base) {
    dos::removeLeftTemporaries(base.config.homePath + "roomlist");
    // Goes by the loaded table, so roomCount must already be set; deleted slots are covered too.
    for (int n = 0; n < base.roomList.roomCount && n < maxRooms; ++n) dos::removeLeftTemporaries(indexPath(base, n));
}

int findRoomByName(const MessageBase& base, std::string_view name) {
    const RoomList& list = base.roomList;
    for (int n = 0; n < list.roomCount && n < maxRooms; ++n) {
        if (dos::equalIgnoringCase(list.rooms[n].name, name)) return n;
    }
    return -1;
}

int32_t nextMessageNumber(const MessageBase& base, int room) {
    if (!validRoom(room)) return 0;
    int32_t last = base.roomList.rooms[room].lastMessage;
    // At INT32_MAX the number repeats instead of overflowing, in step with endRecord, which stops
    // raising lastMessage there.
    return last < INT32_MAX ? last + 1 : last;
}

char roomSuffix(const MessageBase& base, int room) {
    static constexpr char suffixes[] = ">)>)>)??]:]:]:??";
    if (!validRoom(room)) return suffixes[0];
    // The mask keeps the index within 0 to 15 even for negative flags: 25 gives 9, a ':', and -1
    // gives 15, a '?'.
    return suffixes[base.roomList.rooms[room].flags & 15];
}
