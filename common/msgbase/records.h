// The bytes of a message record: its header lines, its stored body bytes, the mail room's key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos/file.h"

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
