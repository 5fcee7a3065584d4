// The UART model: register reads and writes, format and DTR to the line, received bytes.
#include "common/pc/uart_model.h"

#include "common/dos/clock.h"

namespace pc {

void Uart::powerOn() {
    rbr = ier = lcr = mcr = scr = msrSeen = 0;
    divisor = 0;
    dataReady = false;
    format = line::Format{};
}

bool Uart::received(const uint8_t* data, size_t size) {
    bool more;
    {
        std::lock_guard<std::mutex> q(queueMutex);
        queue.insert(queue.end(), data, data + size);
        ++arrivals;
        more = queue.size() < backlogLimit;
        if (!more) lineHeld = true;
    }
    if (foregroundDelivery) {
        deliverNow();
    } else {
        queueChanged.notify_one();
    }
    return more;
}

void Uart::statusChanged() { dos::clock().notify(); }

uint8_t Uart::iir() const {
    return (ier & uart::ierbits::rdi) && dataReady ? uart::iirbits::receivedData : uart::iirbits::noInterrupt;
}

uint8_t Uart::modemStatus() const {
    if (!line) return 0;
    uint8_t s = uart::msrbits::cts | uart::msrbits::dsr;
    if (line->carrier()) s |= uart::msrbits::dcd;
    return s;
}

uint8_t Uart::lineStatus() const {
    uint8_t s = dataReady ? uart::lsrbits::dr : 0;
    if (!line || line->writable()) s |= uart::lsrbits::thre | uart::lsrbits::temt;
    return s;
}

void Uart::applyFormat() {
    line::Format f;
    f.speed = divisor ? (uart::baseSpeed + divisor / 2) / divisor : 0;
    f.dataBits = (lcr & uart::lcrbits::wordLength) + 5;
    f.parity = !(lcr & uart::lcrbits::parityOn) ? 'N' : (lcr & uart::lcrbits::parityEven) ? 'E' : 'O';
    f.stopBits = (lcr & uart::lcrbits::stopBits) ? 2 : 1;
    if (f == format) return;
    format = f;
    if (line) line->setFormat(f);
}

bool Uart::takeNextByte(bool& resume) {
    {
        std::lock_guard<std::mutex> q(queueMutex);
        if (queue.empty()) return false;
        rbr = queue.front();
        queue.pop_front();
        if (lineHeld && queue.size() < backlogLimit / 2) {
            lineHeld = false;
            resume = true;
        }
    }
    dataReady = true;
    return true;
}

uint8_t Uart::read(uint16_t reg) {
    bool dlab = lcr & uart::lcrbits::dlab;
    switch (reg) {
    case uart::rbr:
        if (dlab) return static_cast<uint8_t>(divisor & 0xFF);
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
        return lineStatus();
    case uart::msr: {
        uint8_t now = modemStatus();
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

void Uart::write(uint16_t reg, uint8_t value) {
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
        if (!(value & uart::lcrbits::dlab)) applyFormat();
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
