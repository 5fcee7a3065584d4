// The 8259: edge-latched requests, priorities, end of interrupt (OCW2) and register reads (OCW3).
#include "common/pc/pic.h"

#include "common/pc/pc.h"
#include "common/pc/uart.h"

namespace pc {

void Pic::powerOn() {
    imr = 0xB8;
    isr = irr = levels = 0;
    readIsr = false;
}

void Pic::setLevel(int irq, bool level) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level && !(levels & bit)) irr |= bit;
    if (!level) irr &= static_cast<uint8_t>(~bit);
    levels = static_cast<uint8_t>(level ? (levels | bit) : (levels & ~bit));
}

int Pic::acknowledge() {
    // Requests of higher priority (lower number) than the highest one in service.
    int limit = 8;
    for (int i = 0; i < 8; ++i) {
        if (isr & (1u << i)) {
            limit = i;
            break;
        }
    }
    for (int i = 0; i < limit; ++i) {
        if ((irr & ~imr) & (1u << i)) {
            uint8_t bit = static_cast<uint8_t>(1u << i);
            irr &= static_cast<uint8_t>(~bit);
            isr |= bit;
            return i;
        }
    }
    return -1;
}

uint8_t Pic::read(uint16_t port) const {
    if (port == picMask) return imr;
    return readIsr ? isr : irr;
}

void Pic::write(uint16_t port, uint8_t value) {
    if (port == picMask) {
        imr = value;
    } else if ((value & 0x18) == 0x00) {  // OCW2
        uint8_t command = value & 0xE0;
        if (command == pic::nonSpecificEoi) {
            for (int i = 0; i < 8; ++i) {
                if (isr & (1u << i)) {
                    isr &= static_cast<uint8_t>(~(1u << i));
                    break;
                }
            }
        } else if (command == pic::specificEoi) {
            isr &= static_cast<uint8_t>(~(1u << (value & 0x07)));
        }
    } else if ((value & 0x18) == 0x08) {  // OCW3: which register the command port reads
        if (value & 0x02) readIsr = value & 0x01;
    }
}

}  // namespace pc
