// Translating SPOOL.IN: each received Citadel message is appended to the room it names.
#include "netcall/spool/incoming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/config/netlist.h"
#include "common/dos/console.h"
#include "common/dos/path.h"
#include "common/dos/progress_record.h"
#include "common/msgbase/msgbase.h"
#include "netcall/spool/ledger.h"
#include "netcall/spool/outgoing.h"

namespace {

// Reads and drops the rest of a message text, up to and including its terminator.
void skipText(dos::File& in) {
    for (int c = in.getc(); c != EOF && c != citadelTerminator; c = in.getc()) {
    }
}

// The text of a message up to its terminator (consumed, not kept).
std::string readText(dos::File& in) {
    std::string text;
    for (int c = in.getc(); c != EOF && c != citadelTerminator; c = in.getc()) text.push_back(static_cast<char>(c));
    return text;
}

// The rooms a node may post into: those it shares with this board, by name, and the mail room.
bool sharedWithNode(const Netcall& nc, int room, std::string_view roomName) {
    if (room == mailRoom) return true;
    if (nc.messageBase.roomList.rooms[room].name == "<deleted>") return false;
    return hasNetRoom(nc.netRooms, roomName);
}

std::string withoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// SPOOL.POS as numbers: node, offset, pending offset, the batch; then the node's name.
constexpr std::size_t markNumbers = 3 + pendingBatchNumbers;

dos::Progress markProgress(const Netcall& nc, const SpoolMark& mark) {
    dos::Progress progress{{mark.node, mark.offset, mark.pendingOffset}, nc.netList.nodes[mark.node].name};
    for (long n : batchNumbers(mark.batch)) progress.numbers.push_back(n);
    return progress;
}

// One translation of SPOOL.IN: the messages gathered in the message base's writer and written
// a batch at a time; with a mark, SPOOL.POS names each batch before it is written.
//
// The node's receive ledger: a message it holds, or one already gathered in the batch, is a
// repeat and not gathered; a batch is recorded in it once the batch is in its room, before the
// mark moves past it. A kill between the two is made good by the next run (finishCutTranslation).
class Translation {
public:
    Translation(Netcall& nc, dos::File& in, const SpoolMark* mark)
        : nc_(nc), in_(in), room_(nc.messageBase.writer), ledger_(nc, nc.currentNode) {
        if (mark) {
            progress_ = *mark;
            progress_.batch = PendingBatch{};
            markFile_.emplace(spoolMarkPath(nc));
        }
        messageEnd_ = progress_.offset;
    }

    // Stores the message whose M letter has just been read; its text follows in `in`.
    void store(const CitadelFields& fields);
    // After each message, with the fields empty again: the next run may start here.
    void messageDealtWith() { messageEnd_ = in_.tell(); }
    // Writes what is gathered; false when it could not be recorded.
    bool flushBatch();
    // A mark with no batch under way, after the last message dealt with: before a scroll, which
    // rewrites the room whole, and at the end.
    void settle();
    // True once a batch could not be recorded with a mark: the rest is the next run's.
    bool stopped() const { return stopped_; }
    void close() {
        room_.close();
        markFile_.reset();
    }

private:
    bool wanted(int room, const CitadelFields& fields);
    bool isRepeat(MessageKey key) const;
    void batchStored() {
        nc_.messagesReceived += gathered_;
        ledger_.record(batchKeys_);
        batchKeys_.clear();
    }
    bool writeMark() { return !markFile_ || markFile_->write(markProgress(nc_, progress_)); }

    Netcall& nc_;
    dos::File& in_;
    RoomWriter& room_;
    std::optional<dos::ProgressFile> markFile_;
    SpoolMark progress_;
    long messageEnd_ = 0;  // just after the last message dealt with
    long batchEnd_ = 0;    // just after the last message gathered
    int gathered_ = 0;     // messages in the batch gathered
    bool stopped_ = false;
    ReceiveLedger ledger_;
    std::vector<MessageKey> batchKeys_;  // of the messages gathered
};

bool Translation::wanted(int r, const CitadelFields& fields) {
    if (!sharedWithNode(nc_, r, fields.roomName)) {
        skipText(in_);
        logTimed(nc_, "Message from %s for room %s refused: room not shared with the node.", nc_.node().name.c_str(),
                 fields.roomName.c_str());
        return false;
    }
    return true;
}

bool Translation::isRepeat(MessageKey key) const {
    return ledger_.holds(key) || std::find(batchKeys_.begin(), batchKeys_.end(), key) != batchKeys_.end();
}

void Translation::store(const CitadelFields& fields) {
    MessageBase& base = nc_.messageBase;
    const int r = findRoomByName(base, fields.roomName);
    if (r < 0) {
        dos::conPrintf("\nSPOOL: %s -- not in roomlist for %s.\a", fields.roomName.c_str(),
                       nc_.config.systemName.c_str());
        skipText(in_);
        dos::conWrite("\n");
        return;
    }
    if (!wanted(r, fields)) return;
    const std::string text = readText(in_);
    const MessageKey key = messageKey(fields, text);
    if (isRepeat(key)) {
        nc_.messagesRepeated++;
        dos::conWrite("  Message received again, not stored.\n");
        return;
    }
    // One batch holds one room's messages: another room's are written first.
    if (room_.room() != r && room_.isOpen() && !flushBatch() && stopped_) return;
    if (room_.room() != r && !room_.open(r)) {
        dos::conPrintf("\nSPOOL: ROOM.%03d or INDEX.%03d cannot be opened for appending; message dropped.\a\n", r, r);
        return;
    }
    dos::conPrintf("  Translating Cit msg to Velmo msg %03d/%04ld...", r, static_cast<long>(room_.number()));
    room_.writeHeader(1, fields.author, fields.recipient, withoutLineEnd(citadelDateToText(fields.date, fields.time)),
                      base.roomList.rooms[r].name, fields.nodeName, "");
    for (char c : text) room_.putBody(static_cast<uint8_t>(c));
    room_.endRecord();
    ++gathered_;
    batchKeys_.push_back(key);
    batchEnd_ = messageEnd_ = in_.tell();
    dos::conWrite(" msg translated.\n");
    if (room_.pendingRecords() >= batchRecords || room_.pendingBytes() >= batchBytes) flushBatch();
    // The scroll rewrites the room whole: the mark first says that all before it is in.
    if (!stopped_ && room_.scrollDue() && flushBatch()) {
        settle();
        room_.scroll();
    }
}

bool Translation::flushBatch() {
    if (room_.pendingRecords() > 0) {
        const int r = room_.room();
        progress_.pendingOffset = batchEnd_;
        progress_.batch = room_.pendingBatch();
        const bool marked = writeMark();
        if (!marked) room_.release();  // what is not recorded is never written
        if (!marked || !room_.flush()) {
            dos::conPrintf("\nSPOOL: ROOM.%03d or INDEX.%03d could not be written; %d %s not recorded.\a\n", r, r,
                           gathered_, gathered_ == 1 ? "message" : "messages");
            gathered_ = 0;
            batchKeys_.clear();
            progress_.batch = PendingBatch{};
            // With a mark the batch is written again by the next run; without one it is lost
            // either way, and the messages after it may still be stored.
            stopped_ = markFile_.has_value();
            return false;
        }
        // The batch is in its room: the ledger records it here, before any later mark counts it
        // done.
        batchStored();
        gathered_ = 0;
        // The next mark counts it done.
        progress_.offset = progress_.pendingOffset;
        progress_.batch = PendingBatch{};
    }
    return true;
}

void Translation::settle() {
    progress_.offset = progress_.pendingOffset = messageEnd_;
    progress_.batch = PendingBatch{};
    writeMark();
}

// Reads the messages of `in` from where it stands up to offset `end` (-1: the file's end): at
// each M letter, onMessage with the fields gathered (it reads the text up to its terminator);
// then, the fields empty again, afterMessage. Ends early once stop() says so.
void readMessages(dos::File& in, long end, const std::function<void(const CitadelFields&)>& onMessage,
                  const std::function<void()>& afterMessage, const std::function<bool()>& stop) {
    CitadelFields fields;
    std::string scratch;
    for (int letter = in.getc(); letter != EOF && !stop(); letter = in.getc()) {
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
            onMessage(fields);
            fields = CitadelFields{};
            // The fields are empty again here, so a next run can start at this offset.
            afterMessage();
            break;
        default:
            dos::conPrintf("\nSPOOL: Undefined Parameter -- %c ", letter);
            readField(scratch, in);
            dos::conPrintf("%s\n\n", scratch.c_str());
            break;
        }
        if (end >= 0 && in.tell() >= end) break;
    }
}

// A batch that reached its room before a kill may have missed the ledger: the messages of
// SPOOL.IN from `from` to `to` that the translation stored are recorded (again).
void recordStoredInLedger(Netcall& nc, long from, long to) {
    dos::File in = dos::File::open(spoolInPath(nc), "r", dos::CtrlZ::isData);
    if (!in || !in.seek(from)) return;
    std::vector<MessageKey> stored;
    readMessages(
        in, to,
        [&](const CitadelFields& fields) {
            const int r = findRoomByName(nc.messageBase, fields.roomName);
            const std::string text = readText(in);
            if (r >= 0 && sharedWithNode(nc, r, fields.roomName)) stored.push_back(messageKey(fields, text));
        },
        [] {}, [] { return false; });
    ReceiveLedger(nc, nc.currentNode).record(stored);
}

}  // namespace

std::string spoolInPath(const Netcall& nc) { return nc.config.homePath + "TMP\\SPOOL.IN"; }
std::string spoolMarkPath(const Netcall& nc) { return nc.config.homePath + "TMP\\SPOOL.POS"; }

bool writeSpoolMark(Netcall& nc, const SpoolMark& mark) {
    if (mark.node < 0 || mark.node >= nc.netList.nodeCount) return false;
    return dos::writeProgressWhole(spoolMarkPath(nc), markProgress(nc, mark));
}

bool translationWaits(Netcall& nc) {
    SpoolMark mark;
    return readSpoolMark(nc, mark) && mark.offset < dos::fileSize(spoolInPath(nc));
}

bool readSpoolMark(Netcall& nc, SpoolMark& mark) {
    dos::Progress progress;
    SpoolMark read;
    if (dos::readProgress(spoolMarkPath(nc), markNumbers, progress)) {
        read.pendingOffset = progress.numbers[2];
        read.batch = batchFromNumbers(&progress.numbers[3]);
    } else if (dos::readProgress(spoolMarkPath(nc), 2, progress)) {
        read.pendingOffset = progress.numbers[1];
    } else {
        return false;
    }
    const long node = progress.numbers[0];
    read.offset = progress.numbers[1];
    if (node < 0 || node >= nc.netList.nodeCount || nc.netList.nodes[node].name != progress.text) return false;
    const long size = dos::fileSize(spoolInPath(nc));
    if (read.offset < 0 || size < 0 || read.offset > size || read.pendingOffset < read.offset ||
        read.pendingOffset > size)
        return false;
    read.node = static_cast<int>(node);
    mark = read;
    return true;
}

int finishCutTranslation(Netcall& nc) {
    // A kill while the mark was written leaves the unfinished copy beside it.
    dos::removeLeftTemporaries(spoolMarkPath(nc));
    SpoolMark mark;
    // A mark whose SPOOL.IN is gone (a kill between their removals) names nothing.
    if (!dos::fileExists(spoolInPath(nc))) dos::removeFile(spoolMarkPath(nc));
    if (!readSpoolMark(nc, mark)) return 0;
    nc.currentNode = static_cast<int16_t>(mark.node);
    readNetRooms(nc.config, nc.netList, mark.node, nc.netRooms, false);
    dos::conPrintf("Finishing the translation of the messages from %s, cut short in an earlier run.\n",
                   nc.node().name.c_str());
    // The batch under way at the kill: after it when it reached its room whole, else from
    // before it, what of it is there taken back.
    if (mark.batch.room >= 0 && batchReachedRoom(nc.messageBase, mark.batch)) {
        recordStoredInLedger(nc, mark.offset, mark.pendingOffset);
        mark.offset = mark.pendingOffset;
    }
    mark.pendingOffset = mark.offset;
    mark.batch = PendingBatch{};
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
    const std::string path = spoolInPath(nc);
    // A Ctrl-Z inside a received message is message text, not the end of the file.
    dos::File in = dos::File::open(path, "r", dos::CtrlZ::isData);
    if (in && mark && !in.seek(mark->offset)) in.close();
    bool stopped = false;
    if (in) {
        Translation translation(nc, in, mark);
        readMessages(
            in, -1, [&translation](const CitadelFields& fields) { translation.store(fields); },
            [&translation] { translation.messageDealtWith(); }, [&translation] { return translation.stopped(); });
        if (!translation.stopped() && translation.flushBatch()) translation.settle();
        stopped = translation.stopped();
        translation.close();
        in.close();
    }
    // roomlist before the files that say what is left: a kill between them leaves nothing to
    // translate again, and the room numbers already written. A roomlist that could not be
    // written keeps them for the next run, which writes it.
    const bool listed = writeRoomList(nc.messageBase);
    logRepeats(nc);
    if (!stopped && (listed || !mark)) {
        dos::removeFile(path);
        if (mark) dos::removeFile(spoolMarkPath(nc));
    }
    dos::conWrite("\nSPOOL: Done!\n");
}
