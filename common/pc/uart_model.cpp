// The UART model: register reads and writes, format and DTR to the line, received bytes.
#include "common/pc/uart_model.h"

namespace pc {

// Keeps one UART's registers and turns accesses to them into calls on the plugged line. receive()
// fills a one-byte buffer and sets dataReady; reading that byte clears the flag, and the machine
// then offers the next one. Without a line the settings are still stored, and plugged() hands them
// over later. Nothing here locks: the machine calls in with its mutex held.
void UartModel::powerOn() {
    rbr = ier = lcr = mcr = scr = msrSeen = 0;
    divisor = 0;
    dataReady = false;
    format = line::Format{};
}

uint8_t UartModel::iir() const {
    // Received data is the one cause reported; the other enable bits are stored but do not change
    // this value.
    return (ier & uart::ierbits::rdi) && dataReady ? uart::iirbits::receivedData : uart::iirbits::noInterrupt;
}

uint8_t UartModel::modemStatus(line::Line* line) const {
    if (!line) return 0;
    uint8_t s = uart::msrbits::cts | uart::msrbits::dsr;
    if (line->carrier()) s |= uart::msrbits::dcd;
    return s;
}

uint8_t UartModel::lineStatus(line::Line* line) const {
    uint8_t s = dataReady ? uart::lsrbits::dr : 0;
    // With no line the transmitter reads as empty, so a program polling before it sends is not
    // stuck.
    if (!line || line->writable()) s |= uart::lsrbits::thre | uart::lsrbits::temt;
    return s;
}

void UartModel::applyFormat(line::Line* line) {
    line::Format f;
    // Rounds to the nearest speed: divisor 11 gives 115205 / 11 = 10473, where plain division
    // gives 10472. A divisor of 0 gives speed 0 instead of a division by zero.
    f.speed = divisor ? (uart::baseSpeed + divisor / 2) / divisor : 0;
    f.dataBits = (lcr & uart::lcrbits::wordLength) + 5;
    f.parity = !(lcr & uart::lcrbits::parityOn) ? 'N' : (lcr & uart::lcrbits::parityEven) ? 'E' : 'O';
    f.stopBits = (lcr & uart::lcrbits::stopBits) ? 2 : 1;
    if (f == format) return;
    format = f;
    if (line) line->setFormat(f);
}

void UartModel::receive(uint8_t byte) {
    rbr = byte;
    dataReady = true;
}

void UartModel::plugged(line::Line& line) {
    // Takes the present status as already seen, so plugging in does not itself show up as a modem
    // status change.
    msrSeen = modemStatus(&line);
    if (format.speed) line.setFormat(format);
    line.setDtr(mcr & uart::mcrbits::dtr);
}

uint8_t UartModel::read(uint16_t reg, line::Line* line) {
    bool dlab = lcr & uart::lcrbits::dlab;
    switch (reg) {
    case uart::rbr:
        if (dlab) return static_cast<uint8_t>(divisor & 0xFF);
        // Reached only with DLAB clear, so reading the divisor does not use up a waiting byte.
        dataReady = false;
        return rbr;
    case uart::ier:
        return dlab ? static_cast<uint8_t>(divisor >> 8) : ier;
    case uart::iir:
        return iir();
    case uart::lcr:
        return lcr;
    case uart::mcr:
        return mcr;
    case uart::lsr:
        return lineStatus(line);
    case uart::msr: {
        uint8_t now = modemStatus(line);
        // Changes count from the previous read of this register. If carrier rises after a read of
        // 0x30, this one returns 0xB8 and the next 0xB0.
        uint8_t changed = now ^ msrSeen;
        uint8_t deltas = 0;
        if (changed & uart::msrbits::cts) deltas |= uart::msrbits::dcts;
        if (changed & uart::msrbits::dsr) deltas |= uart::msrbits::ddsr;
        if ((msrSeen & uart::msrbits::ri) && !(now & uart::msrbits::ri)) deltas |= uart::msrbits::teri;
        if (changed & uart::msrbits::dcd) deltas |= uart::msrbits::ddcd;
        msrSeen = now;
        return now | deltas;
    }
    default:
        return scr;
    }
}

void UartModel::write(uint16_t reg, uint8_t value, line::Line* line) {
    bool dlab = lcr & uart::lcrbits::dlab;
    switch (reg) {
    case uart::thr:
        if (dlab) {
            divisor = static_cast<uint16_t>((divisor & 0xFF00) | value);
        } else if (line) {
            line->write(value);
        }
        break;
    case uart::ier:
        if (dlab) {
            divisor = static_cast<uint16_t>((divisor & 0x00FF) | (value << 8));
        } else {
            ier = value & 0x0F;
        }
        break;
    case uart::lcr:
        lcr = value;
        // The divisor arrives in two halves while DLAB is set, so the format is worked out once
        // DLAB is cleared: 0x17 then 0x04 make 1047, and the line never sees a half-written speed.
        if (!(value & uart::lcrbits::dlab)) applyFormat(line);
        break;
    case uart::mcr: {
        uint8_t old = mcr;
        mcr = value & 0x1F;
        if (((old ^ mcr) & uart::mcrbits::dtr) && line) line->setDtr(mcr & uart::mcrbits::dtr);
        break;
    }
    case uart::scr:
        scr = value;
        break;
    default:  // LSR and MSR are read-only here
        break;
    }
}

}  // namespace pc
