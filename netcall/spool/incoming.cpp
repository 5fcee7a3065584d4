// Translating SPOOL.IN: each received Citadel message is appended to the room it names.
#include "netcall/spool/incoming.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/dos/console.h"
#include "common/dos/letter_case.h"
#include "common/dos/path.h"
#include "common/msgbase/msgbase.h"
#include "netcall/spool/ledger.h"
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
        if (dos::equalIgnoringCase(nc.netRooms.entries[e].roomName, roomName)) return true;
    }
    return false;
}

std::string spoolInPath(const Netcall& nc) { return nc.config.homePath + "TMP\\SPOOL.IN"; }
std::string spoolMarkPath(const Netcall& nc) { return nc.config.homePath + "TMP\\SPOOL.POS"; }

// A kill while the mark was rewritten leaves the unfinished copy beside it, under the hidden
// name ReplaceFile gave it (".SPOOL.POS.xxxxxx"); nothing else removes it from TMP.
void removeUnfinishedMarks(const Netcall& nc) {
    const std::filesystem::path dir = std::filesystem::path(dos::hostPath(spoolMarkPath(nc))).parent_path();
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(".SPOOL.POS.") && it->is_regular_file(error)) {
            std::filesystem::remove(it->path(), error);
        }
    }
}

std::string withoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// The text of a message up to its terminator (consumed, not kept).
std::string readText(dos::File& in) {
    std::string text;
    for (int c = in.getc(); c != EOF && c != citadelTerminator; c = in.getc()) text.push_back(static_cast<char>(c));
    return text;
}

// Appends the message whose M letter has just been read; the text follows in `in`. A message
// the ledger holds was stored from this node before: it is passed over as a repeat.
void storeMessage(Netcall& nc, dos::File& in, const CitadelFields& fields, ReceiveLedger& ledger) {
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
    const std::string text = readText(in);
    const MessageKey key = messageKey(fields, text);
    if (ledger.holds(key)) {
        nc.messagesRepeated++;
        dos::conWrite("  Message received again, not stored.\n");
        return;
    }

    const RoomRecord& room = base.roomList.rooms[r];
    dos::conPrintf("  Translating Cit msg to Velmo msg %03d/%04ld...", r, static_cast<long>(room.lastMessage) + 1);
    RoomAppender appender(base);
    if (!appender.begin(r)) {
        dos::conPrintf("\nSPOOL: ROOM.%03d cannot be opened for appending; message dropped.\a\n", r);
        return;
    }
    appender.writeHeader(1, fields.author, fields.recipient,
                         withoutLineEnd(citadelDateToText(fields.date, fields.time)), room.name, fields.nodeName,
                         "");
    for (char c : text) appender.putBody(static_cast<uint8_t>(c));
    if (!appender.finish()) {
        dos::conPrintf("\nSPOOL: ROOM.%03d or INDEX.%03d could not be written; message not recorded.\a\n", r, r);
        return;
    }
    // After the message is in its room: a kill between the two stores it again at the next
    // run, never loses it.
    ledger.record({key});
    nc.messagesReceived++;
    dos::conWrite(" msg translated.\n");
}

}  // namespace

namespace {

// The mark's one line without its line end. The offset has a fixed width, so that the line
// keeps its length as the translation goes on and can be rewritten in place.
std::string markLine(const Netcall& nc, const SpoolMark& mark) {
    char head[48];
    std::snprintf(head, sizeof head, "%d %010ld ", mark.node, mark.offset);
    return head + nc.netList.nodes[mark.node].name;
}

// SPOOL.POS kept open while a translation moves it on after every message.
class MarkInPlace {
public:
    explicit MarkInPlace(Netcall& nc) : nc_(nc) { reopen(); }
    // Rewrites the mark in one write over a line as long as it, which a kill finds whole, old
    // or new; the whole-file rewrite when that cannot be done. It is not flushed to disk: the
    // messages it counts are not either, so after a power cut a flushed mark could only claim
    // messages that never reached the rooms.
    void update(const SpoolMark& mark) {
        const std::string line = markLine(nc_, mark) + "\r\n";  // as a text file holds it
        if (file_ && long(line.size()) == length_ && file_.writeAt(0, line)) return;
        file_.close();
        writeSpoolMark(nc_, mark);
        reopen();
    }

private:
    void reopen() {
        file_ = dos::File::open(spoolMarkPath(nc_), "r+b");
        length_ = file_ ? file_.size() : -1;
    }
    Netcall& nc_;
    dos::File file_;
    long length_ = -1;
};

}  // namespace

bool writeSpoolMark(Netcall& nc, const SpoolMark& mark) {
    if (mark.node < 0 || mark.node >= nc.netList.nodeCount) return false;
    dos::ReplaceFile out = dos::ReplaceFile::create(spoolMarkPath(nc));
    if (!out) return false;
    out.file().write(markLine(nc, mark) + "\n");
    return out.commit();
}

bool readSpoolMark(Netcall& nc, SpoolMark& mark) {
    dos::File in = dos::File::open(spoolMarkPath(nc), "r");
    std::string line;
    if (!in || !in.gets(line, 200) || !line.ends_with('\n')) return false;
    line.pop_back();
    // "<node> <offset> <node name>", all of it whole.
    const char* text = line.c_str();
    char* end = nullptr;
    const long node = std::strtol(text, &end, 10);
    if (end == text || *end != ' ') return false;
    text = end + 1;
    const long offset = std::strtol(text, &end, 10);
    if (end == text || *end != ' ') return false;
    const std::string name = end + 1;
    if (node < 0 || node >= nc.netList.nodeCount || nc.netList.nodes[node].name != name) return false;
    const long size = dos::fileSize(spoolInPath(nc));
    if (offset < 0 || size < 0 || offset > size) return false;
    mark.node = static_cast<int>(node);
    mark.offset = offset;
    return true;
}

int finishCutTranslation(Netcall& nc) {
    removeUnfinishedMarks(nc);
    SpoolMark mark;
    if (!readSpoolMark(nc, mark)) return 0;
    nc.currentNode = static_cast<int16_t>(mark.node);
    readNetRooms(nc.config, nc.netList, mark.node, nc.netRooms, false);
    dos::conPrintf("Finishing the translation of the messages from %s, cut short in an earlier run.\n",
                   nc.node().name.c_str());
    translateSpoolIn(nc, &mark);
    return 1;
}

int readField(std::string& text, dos::File& in) {
    text.clear();
    for (int c = in.getc(); c != EOF; c = in.getc()) {
        if (c == citadelTerminator) return 1;
        if (text.size() < citadelFieldLimit) text.push_back(static_cast<char>(c));
    }
    return 0;
}

void translateSpoolIn(Netcall& nc, const SpoolMark* mark) {
    nc.messagesReceived = 0;
    nc.messagesRepeated = 0;
    ReceiveLedger ledger(nc, nc.currentNode);
    CitadelFields fields;
    const std::string path = spoolInPath(nc);
    SpoolMark progress;
    std::optional<MarkInPlace> marker;
    if (mark) {
        progress = *mark;
        marker.emplace(nc);
    }
    // A Ctrl-Z inside a received message is message text, not the end of the file.
    dos::File in = dos::File::open(path, "r", dos::CtrlZ::isData);
    if (in && mark && !in.seek(progress.offset)) in.close();
    if (in) {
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
                storeMessage(nc, in, fields, ledger);
                fields = CitadelFields{};
                // The fields are empty again here, so the next run can start at this offset.
                // A kill between storing the message and this rewrite stores that one
                // message a second time in the next run; nothing is lost.
                if (marker) {
                    progress.offset = in.tell();
                    marker->update(progress);
                }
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
    if (marker) {
        marker.reset();
        dos::removeFile(spoolMarkPath(nc));
    }
    writeRoomList(nc.messageBase);
    logRepeats(nc);
    dos::conWrite("\nSPOOL: Done!\n");
}
