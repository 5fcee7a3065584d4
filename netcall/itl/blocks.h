// ITL blocks: the control bytes, the block checksum, receiving one block with retries, the debug dump.
#pragma once

#include <array>
#include <cstdint>

struct Netcall;

namespace itl {
inline constexpr uint8_t SOH = 0x01;      // start of a block
inline constexpr uint8_t EOT = 0x04;      // end of a request or reply block; end of a file
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t SYN = 0x16;      // WXMODEM lead-in, sent in pairs
inline constexpr uint8_t letterC = 0x43;  // receiver ready, XMODEM-CRC
inline constexpr uint8_t letterW = 0x57;  // receiver ready, WXMODEM
inline constexpr int blockSize = 128;
inline constexpr int maxBlockAttempts = 10;
}  // namespace itl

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

// Sends SOH, number, complement, the 128 bytes and the checksum; no EOT, no SYNs. Data bytes
// go out as signed characters when signedData is set, so the debug echo shows 0x80..0xFF in ^ form.
void sendBlockFrame(Netcall& nc, uint8_t number, const ItlBlock& block, uint16_t checksum,
                    bool signedData, const char* dataText, const char* checksumText);

// Code byte or text byte taken as a signed 8-bit number, as the messages show them.
inline int signedByte(int value) { return static_cast<int8_t>(static_cast<uint8_t>(value)); }
