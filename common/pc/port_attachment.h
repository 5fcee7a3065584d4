// What is plugged into one UART: the line, the bytes it delivered that the UART has not taken
// yet, and the thread that moves them on for a line that reads on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "common/line/line.h"

namespace pc {

// Bytes a line may queue ahead of the UART before it is asked to hold the rest back.
inline constexpr size_t backlogLimit = 4096;

class PortAttachment final : public line::Receiver {
public:
    // deliver moves waiting bytes into the UART (under the machine's lock); it runs on the
    // delivery thread, or at once when a line without a thread of its own delivers.
    explicit PortAttachment(void (*deliver)()) : deliver_(deliver) {}
    ~PortAttachment() override { stopDelivery(); }

    line::Line* line() const { return line_; }
    // Takes l (and ownership when own holds it); the caller then starts the line.
    void plug(line::Line* l, std::unique_ptr<line::Line> own);
    // After the line was stopped: ends the delivery thread, so no byte moves on any more.
    void stopDelivery();
    // Forgets the line and its waiting bytes; returns the owned line, to be destroyed outside
    // the machine's lock as its threads are joined.
    std::unique_ptr<line::Line> unplug();

    // The next waiting byte; false when none waits. Sets resume when the line may send again.
    bool takeNextByte(uint8_t& byte, bool& resume);

    bool received(const uint8_t* data, size_t size) override;
    void statusChanged() override;

private:
    void (*deliver_)();
    line::Line* line_ = nullptr;
    std::unique_ptr<line::Line> owned_;
    std::atomic<bool> foregroundDelivery_{false};

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<uint8_t> queue_;
    bool lineHeld_ = false;  // the line was told to hold bytes back
    uint64_t arrivals_ = 0;
    bool stopping_ = false;
    std::thread delivery_;
};

}  // namespace pc
