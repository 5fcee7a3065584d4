// The 8250 UART of the PC model: registers, received bytes waiting, the line plugged in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "common/line/line.h"
#include "common/pc/uart.h"

namespace pc {

// Bytes a line may queue ahead of the UART before it is asked to hold the rest back.
inline constexpr size_t backlogLimit = 4096;

// The registers are used under the machine's lock; the queue has its own, as the line's
// thread adds to it.
struct Uart final : line::Receiver {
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

    line::Line* line = nullptr;
    std::unique_ptr<line::Line> owned;
    std::atomic<bool> foregroundDelivery{false};
    // Moves waiting bytes on at once: a line without a thread of its own delivers this way.
    void (*deliverNow)() = nullptr;

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<uint8_t> queue;
    bool lineHeld = false;  // the line was told to hold bytes back
    uint64_t arrivals = 0;
    bool stopping = false;
    std::thread delivery;

    bool received(const uint8_t* data, size_t size) override;
    void statusChanged() override;

    void powerOn();
    uint8_t iir() const;
    // The interrupt line towards the PIC: an interrupt is pending and OUT2 passes it.
    bool irqLevel() const { return iir() != uart::iirbits::noInterrupt && (mcr & uart::mcrbits::out2); }
    uint8_t modemStatus() const;
    uint8_t lineStatus() const;
    // A register by its offset from the base.
    uint8_t read(uint16_t reg);
    void write(uint16_t reg, uint8_t value);
    // Moves the next waiting byte into the receive buffer; false when none waits. Sets resume
    // when the line may send again.
    bool takeNextByte(bool& resume);

private:
    void applyFormat();
};

}  // namespace pc
