// The incoming translation: the Citadel messages of TMP\SPOOL.IN become board messages.
#pragma once

#include <string>
#include <string_view>

#include "common/dos/file.h"
#include "netcall/netcall.h"

// The values gathered for the message being read; all empty at the start and after every M.
struct CitadelFields {
    std::string author;     // A
    std::string recipient;  // T or t
    std::string date;       // D
    std::string time;       // C
    std::string nodeName;   // N, extended by each X
    std::string roomName;   // R
};

// Longest text kept of a field.
inline constexpr std::size_t citadelFieldLimit = 79;

// How far the translation of a completed call's SPOOL.IN has come, kept in TMP\SPOOL.POS so
// that a run killed while translating leaves the rest to the next run: the node that sent the
// file (its index and name in the network list) and the byte offset just after the last
// message dealt with.
struct SpoolMark {
    int node = 0;
    long offset = 0;
};

// Writes TMP\SPOOL.POS whole (beside the old one, renamed over it); false when it could not.
bool writeSpoolMark(Netcall& nc, const SpoolMark& mark);
// Reads TMP\SPOOL.POS: true when it exists and names a node of nc.netList by its index and
// name and an offset within the present SPOOL.IN.
bool readSpoolMark(Netcall& nc, SpoolMark& mark);

// Translates "%sTMP\SPOOL.IN" into the rooms named in it, deletes it, rewrites roomlist.
// nc.messagesReceived counts the messages stored. A node may post only into the rooms it
// shares with this board (nc.netRooms) and into the mail room. With a mark the translation
// starts at its offset, moves SPOOL.POS on after each message (rewritten in place, its offset
// of a fixed width) and deletes it with SPOOL.IN.
void translateSpoolIn(Netcall& nc, const SpoolMark* mark = nullptr);

// At start-up, after roomlist is read: when SPOOL.IN and a valid SPOOL.POS were left by a run
// cut short while translating, loads that node's net rooms and translates the rest. 1 when
// it did, 0 otherwise (a SPOOL.IN without a mark is left for the next call to delete). Also
// removes the unfinished copy of a mark that a kill left while it was rewritten.
int finishCutTranslation(Netcall& nc);

// Reads bytes up to the next 0x80 (consumed, not kept) or the end of the file into text,
// keeping the first 79. 1 when a terminator ended the field, 0 when the file did.
int readField(std::string& text, dos::File& in);

// The board's date line "Www Mmm DD HH:MM:SS YYYY\n" from a D text such as "93Dec21" and a
// C text such as "2:05 pm". Two-digit years below 70 are read as 20xx; a part that does not
// parse takes its value from Jan 1 1970 00:00, so the line is always well formed.
std::string citadelDateToText(std::string_view d, std::string_view c);
