// File transfer of one room: XMODEM-CRC or WXMODEM data blocks, with the spool-file translation.
#pragma once

#include <string_view>

#include "common/dos/file.h"

struct Netcall;

// Sends an open outgoing spool file as data blocks (LF -> CR, 0x80 -> NUL), then EOT.
// 1 when sent, 0 when a block was not acknowledged in 10 tries. The caller closes the file.
int sendFile(Netcall& nc, dos::File& file);

// Receives one room from the remote into the open incoming spool file (NUL -> 0x80, CR -> LF).
// 1 when the remote ended the file with EOT (its ACK is the caller's); 0 when a block failed:
// then the line is hung up, the spool file closed and the error logged.
int receiveFile(Netcall& nc, std::string_view name, dos::File& spool);
