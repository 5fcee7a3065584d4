// The board's message base: roomlist, ROOM.nnn / INDEX.nnn, appending, scrolling, posting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config/config.h"
#include "common/dos/disk.h"
#include "common/dos/file.h"

struct RoomRecord {
    std::string name;          // at most 20 characters; "<deleted>" marks a slot not in use
    int16_t number = 0;        // index in the table
    int16_t flags = 0;
    int32_t firstMessage = 0;
    int32_t lastMessage = 0;
    int16_t messageCount = 0;  // entries in INDEX.nnn, set by openRoom
    std::string note;          // at most 49 characters
};

inline constexpr int maxRooms = 64;
inline constexpr int mailRoom = 1;
inline constexpr int systemRoom = 2;

struct RoomList {
    std::array<RoomRecord, maxRooms> rooms{};
    int16_t roomCount = 0;
};

// The room list and the current room of one program.
struct MessageBase {
    explicit MessageBase(const SystemConfig& cfg) : config(cfg) { leftAs.fill({-1, -1}); }
    const SystemConfig& config;  // homePath, messagePath, baseRoomName, roomCapacity
    RoomList roomList;
    dos::File roomDataFile;      // current room, binary reading
    dos::File roomIndexFile;
    int32_t appendOffset = 0;    // where the next record's type byte will lie
    int32_t pendingLength = 0;   // added to appendOffset by the scroll test; held at 0
    // Free space of the drive holding a DOS directory; tests put a fixed figure here.
    int32_t (*freeSpace)(std::string_view dosDirectory) = dos::freeDiskSpace;
    // Sizes of each room's data and index files as this program last left them (-1: not
    // known). An append that finds them so has nothing to mend, so it skips repairRoom.
    std::array<std::array<long, 2>, maxRooms> leftAs{};
    // The data and index files of the room appended to last, kept open for appending so that a
    // run of messages for one room opens nothing; put down whenever a room's files are
    // replaced, rebuilt or mended.
    int appendRoom = -1;
    dos::File appendData;
    dos::File appendIndex;
};

// --- room list -------------------------------------------------------------------------
// Loads roomlist and opens every room. 1, or 0 when the file is missing (message printed).
// A listed room without its data or index file prints its message and ends the program (0).
int readRoomList(MessageBase& base, bool verbose);
// Rewrites roomlist from the table (atomic replacement; on failure the old file stays).
void writeRoomList(MessageBase& base);
// The lowest room whose name equals `name` ignoring letter case, or -1.
int findRoomByName(const MessageBase& base, std::string_view name);
// The suffix character of a room: ">)>)>)??]:]:]:??"[flags & 15].
char roomSuffix(const MessageBase& base, int room);

// --- room files ------------------------------------------------------------------------
// Makes `room` current: sets its messageCount and appendOffset. True when ROOM.nnn opened.
bool openRoom(MessageBase& base, int room);
// Closes the current room's files.
void closeRoom(MessageBase& base);
// The next 3-byte index entry, or -1 when the file ends before its third byte.
int32_t readOffset(dos::File& index);
// Writes the low 24 bits of value, most significant byte first.
void writeOffset(dos::File& index, int32_t value);
// The same three bytes.
std::array<char, 3> offsetBytes(int32_t value);
// Recreates INDEX.nnn from the current room's data file; ends the program with status 2
// when it cannot (after printing its messages).
void buildRoomIndex(MessageBase& base, int room);
// Offset of record i of the current room with roomDataFile positioned there; -1 when the
// index has no entry i.
int32_t seekMessage(MessageBase& base, int16_t i);
// Copies source to target up to the end or the first 0xFF (read, not copied), unscrambling
// every byte when room is the mail room.
void copyMessageBody(dos::File& source, dos::File& target, int room);
// Reads one header line of a record into `line` without its line end, keeping at most
// bufferSize - 2 characters (a buffer of bufferSize bytes holds the line end and a NUL) and
// skipping the rest of a longer line. A 0xFF byte ends the line and is left unread, so a
// reader never runs past a record's separator. False at the end of the file with nothing read.
bool readRecordLine(dos::File& data, std::string& line, int bufferSize);

// --- mail room scrambling ----------------------------------------------------------------
// The 17-character key: VELMORA_MAIL_KEY when it holds 17 printable 7-bit characters,
// else the built-in value. The same in every program.
const std::string& mailKey();
// The key a setting gives: the setting itself when it is 17 printable 7-bit characters,
// else the built-in value.
std::string mailKeyFrom(const char* setting);
// A VELMORA_MAIL_KEY that is set but unusable is a setting error: the program ends with
// exit_status::unusableMailKey before it reads or writes a room. Called once at start.
void requireUsableMailKey();
// Byte c at body position p as stored in the mail room; never 0xFF for a byte other than
// 0xFF (the one byte the store rule would turn into 0xFF is stored as 0xFE).
uint8_t scrambleMailByte(uint8_t c, long position);
uint8_t unscrambleMailByte(uint8_t stored, long position);

// --- records ---------------------------------------------------------------------------------
// Writes a record's type byte, line 1 ("%04ld" of number) and lines 2 to 7 as given, then
// three empty lines. A line feed inside a value becomes a blank and a 0xFF becomes 0xFE, so
// a value can neither shift the header lines nor split the record.
void writeRecordHeader(dos::File& data, uint8_t type, int32_t number, std::string_view author,
                       std::string_view recipient, std::string_view date, std::string_view roomName,
                       std::string_view origin, std::string_view subject);
// The same bytes as text, for writers that gather records before writing them.
std::string recordHeaderText(uint8_t type, int32_t number, std::string_view author, std::string_view recipient,
                             std::string_view date, std::string_view roomName, std::string_view origin,
                             std::string_view subject);
// The byte stored for body byte `byte` at body position `position` of `room`: never 0xFF
// (0xFE instead), scrambled in the mail room.
uint8_t storedBodyByte(uint8_t byte, int room, long position);

// The number the next message of a room gets: its lastMessage + 1 (held at the 32-bit limit).
int32_t nextMessageNumber(const MessageBase& base, int room);

// --- appending -----------------------------------------------------------------------------
// Appends one message record to a room as every writer of the board does: separator,
// type byte, ten header lines, body, index entry, then the room's numbers (recordNewMessage).
class RoomAppender {
public:
    explicit RoomAppender(MessageBase& base) : base_(base) {}
    ~RoomAppender();
    // Sets appendOffset and messageCount as openRoom would, opens ROOM.nnn and INDEX.nnn for
    // appending (or finds them open from the last append, as this program left them) and
    // writes the separator when the data file is not empty. False when the data file cannot
    // be opened for appending.
    bool begin(int room);
    // The number the record gets: the room's lastMessage + 1.
    int32_t number() const;
    // Type byte, line 1 ("%04ld" of number()), then lines 2 to 7 as given and three empty lines.
    void writeHeader(uint8_t type, std::string_view author, std::string_view recipient,
                     std::string_view date, std::string_view roomName, std::string_view origin,
                     std::string_view subject);
    // One body byte: scrambled in the mail room; a 0xFF is never written as such.
    void putBody(uint8_t byte);
    void putBody(std::string_view bytes);
    // Flushes the record, appends the index entry and records the new message (numbers
    // advanced or room scrolled, roomlist rewritten). 1, or 0 when the record or the index
    // entry could not be written (the room's numbers are then left as they were).
    int finish();
    // Leaves no partial record: cuts the data file back to where this record's separator began.
    void abandon();

private:
    MessageBase& base_;
    int room_ = -1;         // the room of the record being written; -1 when none is
    long startSize_ = 0;    // the data file's size before the record
    long startWritten_ = 0; // appendData.written() then
    long indexSize_ = 0;    // the index file's size before the entry
    int32_t offset_ = 0;
    long bodyPosition_ = 0;
};

// Appends many records to one room with its files kept open, for an import: the records are
// gathered in memory and written by flush() in whole batches (the data in one write, then the
// index entries in one), so a kill leaves a batch on disk whole or not at all as far as the
// program's own writes go. The room's lastMessage and messageCount advance in memory with each
// record; roomlist is rewritten by scroll() and otherwise left to the caller.
class RoomBatch {
public:
    explicit RoomBatch(MessageBase& base) : base_(base) {}
    ~RoomBatch();  // what is gathered and not flushed is dropped
    RoomBatch(const RoomBatch&) = delete;
    RoomBatch& operator=(const RoomBatch&) = delete;

    // Mends the room's files when they are not as this program left them, takes appendOffset
    // and opens the data and index files for appending. False when either cannot be opened.
    bool open(int room);
    bool isOpen() const { return data_ >= 0; }
    // The number the record being gathered gets: the room's lastMessage + 1.
    int32_t number() const;
    // Starts a record: the separator when the room holds anything, type byte and header lines.
    void writeHeader(uint8_t type, std::string_view author, std::string_view recipient, std::string_view date,
                     std::string_view roomName, std::string_view origin, std::string_view subject);
    // Body bytes of the record started; a 0xFF is never written as such.
    void putBody(std::string_view bytes);
    // The record counts: its index entry is gathered and the room's numbers advance.
    void endRecord();
    // The record started is forgotten.
    void dropRecord();

    std::size_t pendingRecords() const { return pendingEntries_.size() / 3; }
    std::size_t pendingBytes() const { return pending_.size(); }
    // Entries INDEX.nnn holds once what is gathered is flushed, and the last one of them.
    long indexEntriesAfterFlush() const { return (indexSize_ + long(pendingEntries_.size())) / 3; }
    int32_t lastRecordOffset() const { return lastOffset_; }

    // Writes what is gathered. False (both files cut back to where they were) when the disk
    // took less than all of it.
    bool flush();
    // True when the room as it stands, with what is gathered, must be scrolled.
    bool scrollDue() const;
    // Flushes, scrolls the room (which rewrites roomlist) and opens the room again. False when
    // the flush failed or the room could not be opened again.
    bool scroll();
    // Flushes and closes the files; false when the flush failed.
    bool close();

private:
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
};

// Makes a room's files agree again after a program died while writing them: an index that
// names no record or misses records is rebuilt, one record written but never indexed is cut
// off, and a last record indexed but not yet counted raises lastMessage. readRoomList runs it
// for every room, and every append for its room unless the files are as this program left them.
void repairRoom(MessageBase& base, int room);

// --- scrolling -----------------------------------------------------------------------------
inline constexpr int32_t roomSizeLimit = 151512;
inline constexpr int32_t diskReserve = 282544;
inline constexpr int32_t scrollKeep = 113634;

void recordNewMessage(MessageBase& base, int room);
// The scroll test: appendOffset + pendingLength past the size limit, or past the free disk
// space less the reserve.
bool roomOverLimits(const MessageBase& base);
// Both true when the room was cut back; false when it stayed as it was (no data file, or no
// room on the disk for ROOM.TMP).
bool scrollAndReindex(MessageBase& base, int room);
bool scrollRoom(MessageBase& base, int room);

// --- posting ---------------------------------------------------------------------------------
// Copies the session log (homePath + "NET\NETCALL.LOG") into the room as its next message.
// 1 when done; 0 when refused (mail room), when the log or data file cannot be opened, or when
// the index could not be updated.
int postLogToRoom(MessageBase& base, int room, bool verbose);
// The same for a log kept in memory (its record as the file would hold it, read in text mode),
// when the file could not be written.
int postRecordToRoom(MessageBase& base, int room, std::string_view record, bool verbose);
