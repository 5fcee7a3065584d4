// A line over open descriptors (a serial device, an inherited descriptor, stdio): one I/O
// thread reads towards the receiver and writes what the program sent.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/line/io_thread.h"
#include "common/line/line.h"

namespace line {

class StreamLine : public Line {
public:
    // closeFds: the descriptors are closed when the line is destroyed.
    StreamLine(int readFd, int writeFd, bool closeFds);
    ~StreamLine() override;

    void start(Receiver* receiver) override;
    void stop() override;
    void resume() override;
    bool writable() override;
    void write(uint8_t byte) override;
    void setDtr(bool) override {}
    // Present until the far end closes or fails.
    bool carrier() override { return open_; }
    void setFormat(const Format&) override {}

protected:
    // What the transmit side queues before it reports the transmitter busy.
    static constexpr size_t queueLimit = 4096;
    // Waits until every byte written so far has been handed to the descriptor, or the far
    // end has gone, for at most `limit`. False when bytes are still waiting.
    bool waitUntilSent(std::chrono::milliseconds limit);

    int readFd_;
    int writeFd_;

private:
    void run();
    // Writes what the descriptor takes now of the bytes waiting.
    void sendSome();
    // On stop: what the program handed over still goes out, unless the far end stops taking it.
    void finishSending();

    // The far end is gone: nothing more arrives or leaves.
    void closed();

    bool closeFds_;
    std::atomic<bool> open_{true};
    std::mutex mutex_;
    std::deque<uint8_t> out_;  // under mutex_
    std::condition_variable sent_;  // out_ emptied, or the far end gone
    // Last, so the thread stops before the parts it uses are gone.
    IoThread io_;
};

}  // namespace line
