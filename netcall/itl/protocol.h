// The bytes and limits of the ITL protocol that both sides of a session use.
#pragma once

#include <array>
#include <cstdint>

namespace itl {

// Control bytes of the block layer.
inline constexpr uint8_t SOH = 0x01;      // start of a block
inline constexpr uint8_t EOT = 0x04;      // end of a request or reply block; end of a file
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t SYN = 0x16;      // WXMODEM lead-in, sent in pairs
inline constexpr uint8_t letterC = 0x43;  // receiver ready, XMODEM-CRC
inline constexpr uint8_t letterW = 0x57;  // receiver ready, WXMODEM
inline constexpr int blockSize = 128;
inline constexpr int maxBlockAttempts = 10;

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

// The longest room name a room request is taken with.
inline constexpr int maxRoomName = 20;

// Call stabilisation: the caller sends BEL, CR and E; a stable line answers each with its
// bitwise complement (0xF8, 0xF2, 0xBA), in a row.
inline constexpr std::array<uint8_t, 3> stabilisationBytes = {0x07, 0x0D, 0x45};
constexpr uint8_t stabilisationAnswer(uint8_t sent) { return static_cast<uint8_t>(~sent); }

}  // namespace itl
