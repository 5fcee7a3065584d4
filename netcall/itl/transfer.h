// File transfer of one room: XMODEM-CRC or WXMODEM data blocks, with the spool-file translation.
#pragma once

#include <functional>
#include <string_view>

#include "common/dos/file.h"
#include "netcall/itl/blocks.h"

struct Netcall;

// Sends an open outgoing spool file as data blocks (LF -> CR, 0x80 -> NUL), then EOT.
// 1 when sent, 0 when a block was not acknowledged in 10 tries. The caller closes the file.
int sendFile(Netcall& nc, dos::File& file);

// How answer mode receives a caller's room: nothing held is drained (the caller's bytes
// may already be there); a NAK before the first block is the caller's NAK of our GOOD reply,
// for answerNak; each block is awaited waitSeconds; and the caller's next request block after
// the room's last data block also ends the room, as a caller that gave up waiting for the ACK
// of its lost EOT goes on: that request is put in nextRequest.
struct FromCaller {
    ItlBlock& nextRequest;
    int waitSeconds;
    std::function<void()> answerNak;
};

// Receives one room from the remote into the open incoming spool file (NUL -> 0x80, CR -> LF).
// 1 when the remote ended the file with EOT (its ACK is the caller's); 2 when a caller went on
// with its next request (fromCaller); 0 when a block failed: then the line is hung up, the
// spool file closed and the error logged.
int receiveFile(Netcall& nc, std::string_view name, dos::File& spool, const FromCaller* fromCaller = nullptr);
