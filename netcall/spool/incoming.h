// The incoming translation: the Citadel messages of TMP\SPOOL.IN become board messages.
#pragma once

#include <string>
#include <string_view>

#include "common/dos/file.h"
#include "common/msgbase/msgbase.h"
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

// "%sTMP\SPOOL.IN", the rooms a call delivered, and "%sTMP\SPOOL.POS", its progress mark.
std::string spoolInPath(const Netcall& nc);
std::string spoolMarkPath(const Netcall& nc);

// How far the translation of a completed call's SPOOL.IN has come, kept in TMP\SPOOL.POS so
// that a run killed while translating leaves the rest to the next run: the node that sent the
// file (its index and name in the network list), the byte offset just after the last message
// dealt with, and the batch under way with the offset just after its last message.
struct SpoolMark {
    int node = 0;
    long offset = 0;
    long pendingOffset = 0;  // every message up to here is stored once `batch` reached its room
    PendingBatch batch{};    // room -1: none under way
};

// Writes TMP\SPOOL.POS whole (beside the old one, renamed over it); false when it could not.
// The translation then moves it on in place.
bool writeSpoolMark(Netcall& nc, const SpoolMark& mark);
// Reads TMP\SPOOL.POS: true when it exists and names a node of nc.netList by its index and
// name and offsets within the present SPOOL.IN. A mark of the form "<node> <offset> <name>"
// (no batch under way) is read too.
bool readSpoolMark(Netcall& nc, SpoolMark& mark);
// True when SPOOL.IN holds messages its valid mark has not yet come to: a translation that
// could not finish (a full disk) waits for the next run.
bool translationWaits(Netcall& nc);

// Translates "%sTMP\SPOOL.IN" into the rooms named in it, deletes it, rewrites roomlist.
// nc.messagesReceived counts the messages stored. A node may post only into the rooms it
// shares with this board (nc.netRooms) and into the mail room. The messages are written in
// batches, a room kept open while its messages follow one another. With a mark the translation
// starts where the mark says (the batch it names checked against its room), writes SPOOL.POS
// before every batch and deletes it with SPOOL.IN; a batch that cannot be written then ends the
// translation, SPOOL.IN and SPOOL.POS left for the next run. Without one, such a batch is
// reported and the translation goes on.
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
