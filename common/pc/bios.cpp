// BIOS interrupt 0x14, the serial service, written as the BIOS does it: through the ports.
#include <array>

#include "common/pc/pc.h"
#include "common/pc/uart.h"

namespace pc {

namespace {

// The BIOS data area's serial port table: COM1 and COM2 are fitted, COM3 and COM4 are not.
constexpr std::array<uint16_t, 4> portTable = {com1Base, com2Base, 0, 0};

// Divisors for the speed codes 0..7: 110, 150, 300, 600, 1200, 2400, 4800, 9600.
constexpr std::array<uint16_t, 8> divisors = {1047, 768, 384, 192, 96, 48, 24, 12};

uint16_t status(uint16_t base) {
    return static_cast<uint16_t>((inp(base + uart::lsr) << 8) | inp(base + uart::msr));
}

}  // namespace

uint16_t biosSerial(uint8_t function, uint8_t parameter, uint16_t portIndex) {
    uint16_t base = portIndex < portTable.size() ? portTable[portIndex] : 0;
    if (!base) return 0x8000;  // time-out: no such port
    switch (function) {
    case 0: {
        plugInLine(portIndex);
        uint16_t divisor = divisors[parameter >> 5];
        outp(base + uart::lcr, uart::lcrbits::dlab);
        outp(base + uart::dll, static_cast<uint8_t>(divisor & 0xFF));
        outp(base + uart::dlm, static_cast<uint8_t>(divisor >> 8));
        // Bits 4-0 of the parameter byte are laid out as the LCR's own.
        outp(base + uart::lcr, parameter & 0x1F);
        return status(base);
    }
    case 3:
        return status(base);
    default:
        return 0x8000;
    }
}

}  // namespace pc
