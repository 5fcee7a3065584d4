// The outgoing spool: the messages a node has not yet received, as Citadel message files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos/file.h"
#include "netcall/netcall.h"

// Field terminator of the Citadel message files.
inline constexpr int citadelTerminator = 0x80;
// Sent in place of a body or header byte that the receiver would read as a field end
// (0x80 here, NUL on the line): the message then arrives whole, with a visible mark.
inline constexpr char citadelSubstitute = '?';

// One board message's header as read for spooling.
struct MessageHeader {
    uint8_t type = 0;
    std::string author;     // line 2, at most 78 characters
    std::string recipient;  // line 3 before its first "@", at most 20 characters
    std::string date;       // line 4, at most 48 characters
    std::string room;       // line 5, at most 48 characters
    std::string origin;     // line 6 (read, not sent)
    std::string subject;    // line 7 (read, not sent), at most 78 characters
    int32_t number = 0;     // line 1
};

// "%sTMP\SPOOL%03d.%03d": the spool file of a room for a node.
std::string spoolFileName(const Netcall& nc, int room, int node);

// Spools every net room of nc.currentNode into its spool file (nc.netRooms must be that
// node's table). A file into which nothing was written is removed.
void spoolNode(Netcall& nc);

// Index position (from 0) of the first message of the current room (opened by openRoom for
// `room`) whose number is greater than `sent`, or -1 when there is none.
int findFirstUnsent(MessageBase& base, int room, int32_t sent);

// Spools the record at which `data` stands: 1 when the message was written, 0 when skipped.
int spoolMessage(Netcall& nc, dos::File& data, dos::File& spool, int room, bool gateway);

// Reads a record's header up to its first body byte. True when it was read and the message
// may go to the current node (mail goes only to the node it is addressed to).
bool readMessageHeader(Netcall& nc, dos::File& data, int room, MessageHeader& header);

// Writes the fields A to S and the letter M.
void writeCitadelHeader(Netcall& nc, dos::File& spool, const MessageHeader& header);

// The D and C fields, each with its leading terminator, from a date line of either the
// board's form ("Tue Dec 21 14:05:09 1993") or a Usenet article's.
std::string citadelDate(std::string_view line);

// 1 to 12 when text equals "Jan" ... "Dec" ignoring letter case, else 0.
int monthNumber(std::string_view text);
