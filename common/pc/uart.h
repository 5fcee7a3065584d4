// Register offsets and bits of the 8250/16450 UART and the 8259 PIC, named by register.
#pragma once

#include <cstdint>

namespace uart {

// Offsets from the port base.
inline constexpr uint16_t rbr = 0;  // receive buffer (read), DLAB = 0
inline constexpr uint16_t thr = 0;  // transmit holding (write), DLAB = 0
inline constexpr uint16_t dll = 0;  // divisor latch low, DLAB = 1
inline constexpr uint16_t ier = 1;  // interrupt enable, DLAB = 0
inline constexpr uint16_t dlm = 1;  // divisor latch high, DLAB = 1
inline constexpr uint16_t iir = 2;  // interrupt identification (read)
inline constexpr uint16_t lcr = 3;  // line control
inline constexpr uint16_t mcr = 4;  // modem control
inline constexpr uint16_t lsr = 5;  // line status
inline constexpr uint16_t msr = 6;  // modem status
inline constexpr uint16_t scr = 7;  // scratch

namespace ierbits {
inline constexpr uint8_t rdi = 0x01;  // ERBFI: received data available
}
namespace iirbits {
inline constexpr uint8_t noInterrupt = 0x01;  // IP: no interrupt pending
inline constexpr uint8_t receivedData = 0x04;
}  // namespace iirbits
namespace lcrbits {
inline constexpr uint8_t wordLength = 0x03;  // WLS0-1: data bits - 5
inline constexpr uint8_t stopBits = 0x04;    // STB: two stop bits
inline constexpr uint8_t parityOn = 0x08;    // PEN
inline constexpr uint8_t parityEven = 0x10;  // EPS
inline constexpr uint8_t dlab = 0x80;        // divisor latch access
}  // namespace lcrbits
namespace mcrbits {
inline constexpr uint8_t dtr = 0x01;
inline constexpr uint8_t rts = 0x02;
inline constexpr uint8_t out1 = 0x04;
inline constexpr uint8_t out2 = 0x08;  // gates the UART's interrupt line to the PIC
inline constexpr uint8_t loop = 0x10;
}  // namespace mcrbits
namespace lsrbits {
inline constexpr uint8_t dr = 0x01;    // data ready
inline constexpr uint8_t thre = 0x20;  // transmit holding register empty
inline constexpr uint8_t temt = 0x40;  // transmitter empty
}  // namespace lsrbits
namespace msrbits {
inline constexpr uint8_t dcts = 0x01;
inline constexpr uint8_t ddsr = 0x02;
inline constexpr uint8_t teri = 0x04;
inline constexpr uint8_t ddcd = 0x08;
inline constexpr uint8_t cts = 0x10;
inline constexpr uint8_t dsr = 0x20;
inline constexpr uint8_t ri = 0x40;
inline constexpr uint8_t dcd = 0x80;  // carrier detect
}  // namespace msrbits

// The UART's clock over 16: the speed a divisor of 1 gives.
inline constexpr int baseSpeed = 115200;

}  // namespace uart

namespace pic {
inline constexpr uint8_t nonSpecificEoi = 0x20;
inline constexpr uint8_t specificEoi = 0x60;  // OR the IRQ number
}  // namespace pic
