// Block checksum of the ITL protocol: CRC-16/XMODEM.
#pragma once

#include <cstddef>
#include <cstdint>

namespace citnode {

// CRC-16/XMODEM (polynomial 0x1021, initial 0, unreflected) of the first count bytes.
std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count);

}  // namespace citnode
