// Translating SPOOL.IN: each received Citadel message is appended to the room it names.
#include "netcall/spool/incoming.h"

#include <cstdio>

#include "common/dos/console.h"
#include "common/msgbase/msgbase.h"
#include "netcall/spool/text.h"
#include "netcall/spool/outgoing.h"

namespace {

// Reads and drops the rest of a message text, up to and including its terminator.
void skipText(dos::File& in) {
    for (int c = in.getc(); c != EOF && c != citadelTerminator; c = in.getc()) {
    }
}

// The rooms a node may post into: those it shares with this board, by name, and the mail room.
bool sharedWithNode(const Netcall& nc, int room, std::string_view roomName) {
    if (room == mailRoom) return true;
    if (nc.messageBase.roomList.rooms[room].name == "<deleted>") return false;
    for (int e = 0; e < nc.netRooms.netRoomCount && e < maxNetRooms; ++e) {
        if (spooltext::equalsIgnoreCase(nc.netRooms.entries[e].roomName, roomName)) return true;
    }
    return false;
}

std::string withoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Appends the message whose M letter has just been read; the text follows in `in`.
void storeMessage(Netcall& nc, dos::File& in, const CitadelFields& fields) {
    MessageBase& base = nc.messageBase;
    const int r = findRoomByName(base, fields.roomName);
    if (r < 0) {
        dos::conPrintf("\nSPOOL: %s -- not in roomlist for %s.\a", fields.roomName.c_str(),
                       nc.config.systemName.c_str());
        skipText(in);
        dos::conWrite("\n");
        return;
    }
    if (!sharedWithNode(nc, r, fields.roomName)) {
        skipText(in);
        logTimed(nc, "Message from %s for room %s refused: room not shared with the node.",
                 nc.node().name.c_str(), fields.roomName.c_str());
        return;
    }

    const RoomRecord& room = base.roomList.rooms[r];
    dos::conPrintf("  Translating Cit msg to Velmo msg %03d/%04ld...", r, static_cast<long>(room.lastMessage) + 1);
    RoomAppender appender(base);
    if (!appender.begin(r)) {
        skipText(in);
        dos::conPrintf("\nSPOOL: ROOM.%03d cannot be opened for appending; message dropped.\a\n", r);
        return;
    }
    appender.writeHeader(1, fields.author, fields.recipient,
                         withoutLineEnd(citadelDateToText(fields.date, fields.time)), room.name, fields.nodeName,
                         "");
    for (int c = in.getc(); c != EOF && c != citadelTerminator; c = in.getc()) {
        appender.putBody(static_cast<uint8_t>(c));
    }
    if (!appender.finish()) {
        dos::conPrintf("\nSPOOL: ROOM.%03d or INDEX.%03d could not be written; message not recorded.\a\n", r, r);
        return;
    }
    nc.messagesReceived++;
    dos::conWrite(" msg translated.\n");
}

}  // namespace

int readField(std::string& text, dos::File& in) {
    text.clear();
    for (int c = in.getc(); c != EOF; c = in.getc()) {
        if (c == citadelTerminator) return 1;
        if (text.size() < citadelFieldLimit) text.push_back(static_cast<char>(c));
    }
    return 0;
}

void translateSpoolIn(Netcall& nc) {
    nc.messagesReceived = 0;
    CitadelFields fields;
    const std::string path = nc.config.homePath + "TMP\\SPOOL.IN";
    // A Ctrl-Z inside a received message is message text, not the end of the file.
    if (dos::File in = dos::File::open(path, "r", dos::CtrlZ::isData)) {
        std::string scratch;
        for (int letter = in.getc(); letter != EOF; letter = in.getc()) {
            switch (letter) {
            case 'A': readField(fields.author, in); break;
            case 'C': readField(fields.time, in); break;
            case 'D': readField(fields.date, in); break;
            case 'N': readField(fields.nodeName, in); break;
            case 'R': readField(fields.roomName, in); break;
            case 'T':
            case 't': readField(fields.recipient, in); break;
            case 'X':
                readField(scratch, in);
                fields.nodeName += " _ ";
                fields.nodeName += scratch;
                if (fields.nodeName.size() > citadelFieldLimit) fields.nodeName.resize(citadelFieldLimit);
                break;
            case ' ':
            case 'O':
            case 'S': readField(scratch, in); break;  // also swallows the padding of a last block
            case citadelTerminator: break;
            case 'M':
                storeMessage(nc, in, fields);
                fields = CitadelFields{};
                break;
            default:
                dos::conPrintf("\nSPOOL: Undefined Parameter -- %c ", letter);
                readField(scratch, in);
                dos::conPrintf("%s\n\n", scratch.c_str());
                break;
            }
        }
        in.close();
    }
    dos::removeFile(path);
    writeRoomList(nc.messageBase);
    dos::conWrite("\nSPOOL: Done!\n");
}
