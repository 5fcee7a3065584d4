// A line over open descriptors (a serial device, an inherited descriptor, stdio): one I/O
// thread reads towards the receiver and writes what the program sent.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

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
    int readFd_;
    int writeFd_;

private:
    void run();
    void wake();

    bool closeFds_;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> open_{true};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::deque<uint8_t> out_;  // under mutex_
    bool held_ = false;        // under mutex_
    uint64_t resumes_ = 0;     // under mutex_: a resume that overtakes a refusal wins
    Receiver* receiver_ = nullptr;
};

}  // namespace line
