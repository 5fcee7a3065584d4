// Spooling out: selects a node's unsent messages and writes them as Citadel fields.
#include "netcall/spool/outgoing.h"

#include <cstdio>
#include <cstdlib>

#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "common/dos/letter_case.h"
#include "common/msgbase/msgbase.h"

namespace {

// Header lines are read into buffers of these sizes, line end included.
constexpr int longLine = 80;
constexpr int shortLine = 50;
constexpr std::size_t recipientLimit = 20;
constexpr std::size_t systemLimit = 79;

// A byte that would end the field early at the receiver is sent as the substitute.
int fieldByte(int c) { return (c == citadelTerminator || c == 0) ? citadelSubstitute : c; }

// The cast matters: where char is signed, 0x80 would arrive as -128, miss the comparison in
// fieldByte and end the field early at the receiver.
void putText(dos::File& spool, std::string_view text) {
    for (char c : text) spool.putc(fieldByte(static_cast<unsigned char>(c)));
}

// The terminator goes before the letter and closes whatever field was written last, so the final
// field of a header still needs one after it.
void putField(dos::File& spool, char letter, std::string_view text) {
    spool.putc(citadelTerminator);
    spool.putc(letter);
    putText(spool, text);
}

// The body up to the record's separator, unscrambled in the mail room.
void copyBody(dos::File& data, dos::File& spool, int room) {
    long position = 0;
    // The separator test sees the raw byte, before unscrambling, while fieldByte sees the
    // unscrambled one, which may itself come out as 0x80 or NUL.
    for (int c = data.getc(); c != EOF && c != 0xFF; c = data.getc()) {
        if (room == mailRoom) c = unscrambleMailByte(static_cast<uint8_t>(c), position++);
        spool.putc(fieldByte(c));
    }
}

}  // namespace

std::string spoolFileName(const Netcall& nc, int room, int node) {
    char name[32];
    std::snprintf(name, sizeof name, "TMP\\SPOOL%03d.%03d", room, node);
    return nc.config.homePath + name;
}

void spoolNode(Netcall& nc) {
    MessageBase& base = nc.messageBase;
    dos::conPrintf("Spooling Rooms for Node %03d (%s): ", nc.currentNode, nc.node().name.c_str());
    for (int e = 0; e < nc.netRooms.netRoomCount && e < maxNetRooms; ++e) {
        const NetRoomRecord& entry = nc.netRooms.entries[e];
        const int r = entry.roomNumber;
        const bool gateway = entry.gateway == 1;
        const int32_t sent = entry.lastMessageSent;
        const std::string name = spoolFileName(nc, r, nc.currentNode);
        // A file left by a run that did not end cleanly must not go out in place of this one.
        dos::removeFile(name);
        // This check follows the removal, so a leftover file goes even when its entry is now
        // skipped.
        if (r < 0 || r >= base.roomList.roomCount) continue;

        openRoom(base, r);
        const RoomRecord& room = base.roomList.rooms[r];
        // Bit 1 makes a room eligible for any node that lists it, bit 16 just for a gateway entry;
        // the mail room needs neither, as readMessageHeader filters its messages one by one.
        const bool eligible = (room.flags & 1) || ((room.flags & 16) && gateway) || r == mailRoom;
        int first = -1;
        if (base.roomDataFile.isOpen() && base.roomIndexFile.isOpen() && room.lastMessage > sent && eligible)
            first = findFirstUnsent(base, r, sent);
        if (first < 0) {
            closeRoom(base);
            continue;
        }

        dos::conPrintf("\n  Room %03d (%s)\n", r, room.name.c_str());
        dos::File spool = dos::File::open(name, "w", dos::CtrlZ::isData);
        if (spool) {
            // From here on the numbers are not compared with sent again: this relies on the index
            // running in ascending message number.
            for (int i = first; i < room.messageCount; ++i) {
                if (seekMessage(base, static_cast<int16_t>(i)) < 0) continue;
                spoolMessage(nc, base.roomDataFile, spool, r, gateway);
                dos::conWrite("\n");
            }
            // A file cut short by a failed write would send a message cut short.
            if (!spool.close()) {
                dos::conPrintf("Could not write %s; room not spooled.\a\n", name.c_str());
                dos::removeFile(name);
                // Noted by the entry's place in the node's table, e, not by room number.
                if (nc.currentNode >= 0 && nc.currentNode < maxNodes) nc.run.spoolFailed[nc.currentNode][e] = true;
            }
        }
        if (dos::fileSize(name) == 0) dos::removeFile(name);
        closeRoom(base);
    }
    dos::conWrite("Done.\n\n");
}

// Scans the index from its start: with numbers 5, 8 and 9 and sent 8 it returns position 2. A
// message that cannot be reached or read is passed over.
int findFirstUnsent(MessageBase& base, int room, int32_t sent) {
    if (room < 0 || room >= base.roomList.roomCount) return -1;
    const int count = base.roomList.rooms[room].messageCount;
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (seekMessage(base, static_cast<int16_t>(i)) < 0) continue;
        if (base.roomDataFile.getc() == EOF) continue;
        if (!readRecordLine(base.roomDataFile, line, longLine)) continue;
        if (textfields::parseInt32(line) > sent) return i;
    }
    return -1;
}

// readMessageHeader leaves data at the first body byte, where copyBody takes over. After a skip
// data stands mid-record, so the caller must seek before the next message, as spoolNode does.
int spoolMessage(Netcall& nc, dos::File& data, dos::File& spool, int room, bool gateway) {
    MessageHeader header;
    if (!readMessageHeader(nc, data, room, header)) {
        dos::conWrite(" (skipped)");
        return 0;
    }
    // Deleted messages (0) and those this system composed (1) never go out.
    if (!((header.type & 2) || ((header.type & 4) && gateway))) {
        dos::conWrite(" (skipped)");
        return 0;
    }
    writeCitadelHeader(nc, spool, header);
    copyBody(data, spool, room);
    spool.putc(citadelTerminator);
    nc.node().messagesSent++;
    return 1;
}

bool readMessageHeader(Netcall& nc, dos::File& data, int room, MessageHeader& header) {
    const int type = data.getc();
    if (type == EOF) return false;
    header.type = static_cast<uint8_t>(type);

    std::string line;
    readRecordLine(data, line, longLine);
    header.number = textfields::parseInt32(line);
    dos::conPrintf("    Message %03d/%04ld...", room, static_cast<long>(header.number));

    readRecordLine(data, header.author, longLine);
    readRecordLine(data, line, longLine);
    // "Ann@Velmo" gives recipient Ann and system Velmo; without an "@" the whole line is the
    // recipient, up to its limit, and system stays empty.
    const std::size_t at = line.find('@');
    header.recipient = line.substr(0, at).substr(0, recipientLimit);
    std::string system = at == std::string::npos ? std::string() : line.substr(at + 1, systemLimit);
    // Local mail never leaves the board, even for a node that bears this board's own name.
    const bool local = system.empty();
    if (local) system = nc.config.systemName;
    // Mail for another system stops here with the header half read; in other rooms the address
    // does not hold a message back.
    if (room == mailRoom && (local || !dos::equalIgnoringCase(system, nc.node().name))) return false;

    readRecordLine(data, header.date, shortLine);
    readRecordLine(data, header.room, shortLine);
    readRecordLine(data, header.origin, shortLine);
    readRecordLine(data, header.subject, longLine);
    for (int k = 8; k <= 10; ++k) readRecordLine(data, line, longLine);
    return true;
}

void writeCitadelHeader(Netcall& nc, dos::File& spool, const MessageHeader& header) {
    spool.putc('A');
    putText(spool, header.author);
    // With no T field the recipient stays empty at the receiver: readMessages clears the fields
    // after each M.
    if (!header.recipient.empty()) putField(spool, 'T', header.recipient);
    spool.write(citadelDate(header.date));
    putField(spool, 'N', nc.netList.localNodeName);
    putField(spool, 'O', nc.netList.localNodeId);
    putField(spool, 'R', header.room);
    putField(spool, 'S', "0 0");
    // Closes the S field; without it readField would take the M as part of that value. The body
    // follows the M directly.
    spool.putc(citadelTerminator);
    spool.putc('M');
}
