// Facility requests: the eight standard request blocks, text blocks, replies.
#pragma once

#include <cstddef>
#include <string>

#include "netcall/itl/blocks.h"

enum RequestType : int {
    requestGood = 0,
    requestId = 1,
    requestXmodemCrc = 2,
    requestRoleReversal = 3,
    requestBlank = 4,
    requestTerminate = 5,
    requestWxmodem = 6,
    requestCheckMail = 7,
};

// The 128 bytes of a standard request block (the I.D. from the network list's first line).
void buildRequestBlock(const Netcall& nc, int type, ItlBlock& block);

// Sends request block `type` (0..7) framed as block 1 with EOT; types 2 and 6 set transferMode.
// Waits for nothing. 1.
int sendFacilityRequest(Netcall& nc, int type);

// Sends the NUL-terminated text in `text` as one request block: 0x80 before the NUL becomes NUL,
// everything after it a space (the buffer is changed in place). 1.
int sendTextBlock(Netcall& nc, uint8_t* text);  // a buffer of 128 bytes
inline int sendTextBlock(Netcall& nc, ItlBlock& text) { return sendTextBlock(nc, text.data()); }

// Sends a string (cut to 127 bytes) as one text block with sendTextBlock. 1.
int sendText(Netcall& nc, const std::string& text);

// Tells the remote to send a block: in WXMODEM the letter W, then waits twice for a SYN;
// else the letter C.
void askForBlock(Netcall& nc);

// Asks the remote for one block (askForBlock) and receives it.
// The result of get_block.
int receiveReply(Netcall& nc, ItlBlock& buffer, Dump dump = Dump::never);

// The text of a reply: bytes 1 up to the first NUL, at most `max` characters.
std::string replyText(const ItlBlock& block, int max = itl::blockSize - 1);

// The room a request of code 1, 5 or 9 offers: "Mail", or the name its text gives, at most
// itl::maxRoomName characters.
std::string offeredRoomName(const ItlBlock& request);

// The text, for sendText, that answers a request of unknown code: code 0, then "<%d> Unknown
// FR request." with the code as a signed number, then a NUL.
std::string unknownRequestText(uint8_t code);

// One row of the table by which a side serves the requests it is sent.
template <class Handler>
struct RequestHandler {
    uint8_t code;
    Handler handle;
};

// The handler of `code` in `table`; `unknown` when the table has none.
template <class Handler, std::size_t N>
Handler handlerFor(const RequestHandler<Handler> (&table)[N], uint8_t code, Handler unknown) {
    for (const RequestHandler<Handler>& row : table)
        if (row.code == code) return row.handle;
    return unknown;
}
