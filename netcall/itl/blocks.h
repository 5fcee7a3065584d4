// ITL blocks: the block checksum, receiving one block with retries, the debug dump, the frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "netcall/itl/protocol.h"

struct Netcall;

// The 128 data bytes of one block.
using ItlBlock = std::array<uint8_t, itl::blockSize>;

// CRC-16/XMODEM of the first count bytes (sent high byte first on the wire).
uint16_t blockChecksum(const uint8_t* bytes, int count);
inline uint16_t blockChecksum(const ItlBlock& block) { return blockChecksum(block.data(), itl::blockSize); }

// Receives the data bytes and checksum of one block whose SOH, number and complement the caller
// has consumed; NAKs and takes retransmissions itself. 1 when a good block is in buffer, else 0.
int get_block(Netcall& nc, ItlBlock& buffer);

// Debug display of a received block: its code, then bytes 1 to 127.
void dumpBlock(const ItlBlock& buffer);

// Where a side reads the number and complement of a block from; empty: timedRead.
using HeaderReader = std::function<int()>;
// Whether a block received good is shown with dumpBlock in debug mode.
enum class Dump { never, inDebugMode };
// The rest of a block whose SOH has been taken: its number and complement (never checked),
// then get_block, and the dump. The result of get_block.
int receiveBlockAfterSoh(Netcall& nc, ItlBlock& block, Dump dump, const HeaderReader& readHeader = {});

// Sends SOH, number, complement, the 128 bytes and the checksum; no EOT, no SYNs. Data bytes
// go out as signed characters when signedData is set, so the debug echo shows 0x80..0xFF in ^ form.
void sendBlockFrame(Netcall& nc, uint8_t number, const ItlBlock& block, uint16_t checksum,
                    bool signedData, const char* dataText, const char* checksumText);

// Code byte or text byte taken as a signed 8-bit number, as the messages show them.
inline int signedByte(int value) { return static_cast<int8_t>(static_cast<uint8_t>(value)); }
