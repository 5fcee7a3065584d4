// The one room writer: every append to ROOM.nnn / INDEX.nnn, single or batched, with its
// repair, roll-back and scroll, and what a progress mark records of a batch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct MessageBase;

// A batch as a progress mark records it just before the batch is written: enough for the next
// run to tell whether it reached the room whole, and to take back what of it did when not.
struct PendingBatch {
    int room = -1;            // -1: no batch under way
    long dataStart = 0;       // ROOM.nnn's size before the batch, and with it
    long dataEnd = 0;
    long indexStart = 0;      // INDEX.nnn's
    long indexEnd = 0;
    int32_t lastRecord = -1;  // the offset its last entry holds
    int32_t firstMessage = 0; // the room's numbers before it
    int32_t lastMessage = 0;
};
inline constexpr std::size_t pendingBatchNumbers = 8;
// The batch as numbers of a mark, and back.
std::array<long, pendingBatchNumbers> batchNumbers(const PendingBatch& batch);
PendingBatch batchFromNumbers(const long* numbers);

// At the next run after a kill: true when the batch reached its room whole (the run goes on
// after it). False when it did not: what of it is on disk is cut off and the room's numbers
// are those before it again, so the run writes it again from the start.
bool batchReachedRoom(MessageBase& base, const PendingBatch& batch);

// What a batched writer (an import, a translation) gathers before it writes: records, or bytes.
// Each batch costs two flushes to the disk; a larger one would hold more in memory and leave more
// to write again after a kill.
inline constexpr std::size_t batchRecords = 256;
inline constexpr std::size_t batchBytes = 256 * 1024;

// Appends records to one room at a time, its files kept open while the room stays the same.
// Records are gathered in memory and flush() writes them in one write to ROOM.nnn, flushed to
// the disk, then their index entries in one write to INDEX.nnn, flushed, so a kill between
// system calls or a power cut leaves a batch on disk whole or not indexed at all, and never an
// entry ahead of its record. The room's lastMessage and messageCount advance in memory with
// each record; roomlist is rewritten by scroll() and otherwise left to the caller.
class RoomWriter {
public:
    explicit RoomWriter(MessageBase& base) : base_(base) {}
    ~RoomWriter() { release(); }
    RoomWriter(const RoomWriter&) = delete;
    RoomWriter& operator=(const RoomWriter&) = delete;

    // Opens the room for appending, mending its files first unless they are as this program
    // left them; sets the room's messageCount and appendOffset as openRoom would. A room open
    // already with nothing changed under it is kept. What another room had gathered and not
    // flushed is dropped. False when either file cannot be opened.
    bool open(int room);
    bool isOpen() const { return data_ >= 0; }
    int room() const { return room_; }
    // The number the record being gathered gets: the room's lastMessage + 1.
    int32_t number() const;
    // Starts a record: the separator when the room holds anything; its header follows.
    void startRecord();
    // The type byte and header lines of the record started.
    void putHeader(uint8_t type, std::string_view author, std::string_view recipient, std::string_view date,
                   std::string_view roomName, std::string_view origin, std::string_view subject);
    // startRecord() and putHeader().
    void writeHeader(uint8_t type, std::string_view author, std::string_view recipient, std::string_view date,
                     std::string_view roomName, std::string_view origin, std::string_view subject);
    // Body bytes of the record started; a 0xFF is never written as such, the mail room's are scrambled.
    void putBody(std::string_view bytes);
    void putBody(uint8_t byte);
    // The record counts: its index entry is gathered and the room's numbers advance.
    void endRecord();
    // The record started is forgotten.
    void dropRecord();

    std::size_t pendingRecords() const { return pendingEntries_.size() / 3; }
    std::size_t pendingBytes() const { return pending_.size(); }
    // What flush() is about to write, for a progress mark written before it.
    PendingBatch pendingBatch() const;

    // Writes what is gathered. False when the disk took less than all of it: both files are
    // cut back to where they were and the room's numbers are those of its files again.
    bool flush();
    // True when the room as it stands, with what is gathered, must be scrolled.
    bool scrollDue() const;
    // Flushes, scrolls the room (which rewrites roomlist) and opens it again. False when the
    // flush failed or the room could not be opened again.
    bool scroll();
    // Flushes and closes the files; false when the flush failed.
    bool close();
    // Closes the files, dropping what is gathered (before a room's files are replaced or mended).
    void release();

private:
    void forgetPending();
    MessageBase& base_;
    int room_ = -1;
    int data_ = -1;
    int index_ = -1;
    long dataSize_ = 0;       // on disk
    long indexSize_ = 0;
    std::string pending_;     // whole records not yet written
    std::string pendingEntries_;
    std::size_t recordStart_ = std::string::npos;  // where the record being gathered begins
    long bodyPosition_ = 0;
    int32_t lastOffset_ = -1;
    int32_t firstBefore_ = 0;  // the room's numbers before what is gathered
    int32_t lastBefore_ = 0;
};

// One message appended by itself, as every single writer of the board does: separator, type
// byte, header, body, index entry, then the room's numbers (scrolled when due, roomlist
// rewritten). It goes through the message base's writer, whose files stay open from one
// message to the next.
class RoomAppender {
public:
    explicit RoomAppender(MessageBase& base) : base_(base) {}
    ~RoomAppender() { abandon(); }
    // Opens the room (see RoomWriter::open) and starts the record. False when the data file
    // cannot be opened for appending.
    bool begin(int room);
    // The number the record gets: the room's lastMessage + 1.
    int32_t number() const;
    // Type byte, line 1 ("%04ld" of number()), then lines 2 to 7 as given and three empty lines.
    void writeHeader(uint8_t type, std::string_view author, std::string_view recipient,
                     std::string_view date, std::string_view roomName, std::string_view origin,
                     std::string_view subject);
    void putBody(uint8_t byte);
    void putBody(std::string_view bytes);
    // Writes the record and its index entry, then records the new message (scrolled when due,
    // roomlist rewritten). 1, or 0 when the record or the entry could not be written (the
    // room's files and numbers are then as they were).
    int finish();
    // Leaves no partial record: the record started is forgotten.
    void abandon();

private:
    MessageBase& base_;
    bool started_ = false;
};

// Makes a room's files agree again after a program died while writing them: an index that
// names no record is rebuilt; whatever follows the last indexed record (records written and
// never indexed, whole or cut short) is cut off; a partial index entry is cut; firstMessage
// follows the first indexed record and lastMessage is raised to the last one. An index with no
// entries under records is rebuilt: the records are the board's. readRoomList runs
// it for every room, and the writer for its room unless the files are as this program left them.
void repairRoom(MessageBase& base, int room);
