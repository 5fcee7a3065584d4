// ROOM.nnn and INDEX.nnn read: opening a room, index entries, rebuilding an index, records.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/dos/file.h"

struct MessageBase;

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
