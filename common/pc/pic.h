// The 8259 interrupt controller of the PC model: mask, requests and the ones in service.
#pragma once

#include <cstdint>

namespace pc {

struct Pic {
    uint8_t imr = 0xB8;  // as the BIOS leaves it: IRQ 3, 4, 5 and 7 masked
    uint8_t isr = 0;
    uint8_t irr = 0;
    uint8_t levels = 0;
    bool readIsr = false;  // what the command port reads (OCW3)

    void powerOn();
    // The level of one IRQ line. A rising edge is latched; a request whose line has dropped
    // again before it is served is withdrawn.
    void setLevel(int irq, bool level);
    // The request of highest priority above the highest one in service and not masked, now
    // marked in service; -1 when there is none.
    int acknowledge();
    // picMask or picCommand.
    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value);
};

}  // namespace pc
