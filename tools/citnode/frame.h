// Framing of ITL blocks and file data blocks, and the spool <-> wire byte mapping.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace citnode {

namespace itl {
constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15;
constexpr std::uint8_t SYN = 0x16;
constexpr std::uint8_t LETTER_C = 0x43;  // receiver ready, XMODEM-CRC
constexpr std::uint8_t LETTER_W = 0x57;  // receiver ready, WXMODEM
}  // namespace itl

constexpr std::size_t kBlockSize = 128;
using Block = std::array<std::uint8_t, kBlockSize>;
using Bytes = std::vector<std::uint8_t>;

// A request or reply block: code, text (cut to 126 bytes), NUL, spaces to the end.
Block textBlock(std::uint8_t code, std::string_view text);

// The text of a request or reply: bytes 1 up to the first NUL; with no NUL, up to the
// block's end less its trailing spaces.
std::string blockText(const Block& block);

// Wire form of a request or reply: [SYN SYN] SOH 01 FE data crc-high crc-low EOT.
// A corrupt frame carries a checksum with its low byte inverted.
Bytes frameItlBlock(const Block& block, bool synLead, bool corrupt);

// Wire form of a file data block: [SYN SYN] SOH n ~n data crc-high crc-low, no EOT.
Bytes frameDataBlock(const Block& block, std::uint8_t number, bool synLead, bool corrupt);

// Spool form (0x80 field ends, LF or CR LF line ends) to wire form (NUL, CR).
Bytes spoolToWire(const Bytes& spool);

// Wire form to spool form: NUL -> 0x80, CR -> LF, the rest unchanged.
Bytes wireToSpool(const Bytes& wire);

// The wire bytes cut into data blocks; the last one padded with a NUL and spaces.
// An empty file is one block of a NUL and 127 spaces.
std::vector<Block> fileBlocks(const Bytes& wire);

// Where the sender's padding (a NUL and trailing spaces) starts in the last block of a
// file, or kBlockSize when the block is all data. See the notes in frame.cpp.
std::size_t paddingStart(const Block& last);

// Printable form of outside text for the transcript: bytes outside 32..126 as \xNN.
std::string printable(std::string_view text);

}  // namespace citnode
