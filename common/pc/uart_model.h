// The 8250 UART's registers as the serial driver reads and writes them.
#pragma once

#include <cstdint>

#include "common/line/line.h"
#include "common/pc/uart.h"

namespace pc {

// The registers of one UART. Where the model departs from the 8250's datasheet it does so
// because nothing the driver does can tell the difference:
// - a byte written to THR goes to the line at once, so THRE and TEMT follow the line's
//   readiness to take a byte rather than a transmit shift time;
// - only the received-data interrupt is modelled (no line status, THRE or modem status
//   interrupts), as the driver enables no other;
// - MCR's LOOP bit is stored and read back but loops nothing back;
// - there is no overrun: a byte that arrives while RBR is still full waits on the line's side
//   until RBR is read, so OE is never set and nothing is lost.
// Every register is used under the machine's lock; the line a call names is the one plugged
// into the port, or none.
struct UartModel {
    uint16_t base = 0;
    int irq = 0;

    uint8_t rbr = 0;
    uint8_t ier = 0;
    uint8_t lcr = 0;
    uint8_t mcr = 0;
    uint8_t scr = 0;
    uint8_t msrSeen = 0;  // modem status at the last MSR read, for the delta bits
    uint16_t divisor = 0;
    bool dataReady = false;
    line::Format format;  // as last given to the line

    void powerOn();
    uint8_t iir() const;
    // The interrupt line towards the PIC: an interrupt is pending and OUT2 passes it.
    bool irqLevel() const { return iir() != uart::iirbits::noInterrupt && (mcr & uart::mcrbits::out2); }
    uint8_t modemStatus(line::Line* line) const;
    uint8_t lineStatus(line::Line* line) const;
    // A register by its offset from the base.
    uint8_t read(uint16_t reg, line::Line* line);
    void write(uint16_t reg, uint8_t value, line::Line* line);
    // A received byte reaches RBR.
    void receive(uint8_t byte);
    // A newly plugged line takes the format and DTR the registers hold.
    void plugged(line::Line& line);

private:
    void applyFormat(line::Line* line);
};

}  // namespace pc
