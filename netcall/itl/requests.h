// Facility requests: the ITL codes, the eight standard request blocks, text blocks, replies.
#pragma once

#include <string>

#include "netcall/itl/blocks.h"

namespace itl {
// Byte 0 of a request or reply block.
inline constexpr uint8_t codeTerminate = 0;  // request: end of the exchange; reply: refused
inline constexpr uint8_t codeGood = 1;       // request: send the Mail room; reply: accepted
inline constexpr uint8_t codeRoom = 5;       // send the room named in the text
inline constexpr uint8_t codeCheckMail = 6;
inline constexpr uint8_t codeMailAlt = 9;  // from the remote in role reversal: like code 1
inline constexpr uint8_t codeCompaction = 10;
inline constexpr uint8_t codeProtocol = 100;  // text "" XMODEM-CRC, "2" WXMODEM
inline constexpr uint8_t codeRoleReversal = 201;

// In a text block given to sendTextBlock, this byte stands for a NUL.
inline constexpr uint8_t textNul = 0x80;
}  // namespace itl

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

// Fills a text block from a string (cut to 127 bytes) with a NUL after it.
void setBlockText(ItlBlock& block, const std::string& text);

// Tells the remote to send a block: in WXMODEM the letter W, then waits twice for a SYN;
// else the letter C.
void askForBlock(Netcall& nc);

// Asks the remote for one block (askForBlock) and receives it.
// The result of get_block.
int receiveReply(Netcall& nc, ItlBlock& buffer);

// The text of a reply: bytes 1 up to the first NUL, at most `max` characters.
std::string replyText(const ItlBlock& block, int max = itl::blockSize - 1);
