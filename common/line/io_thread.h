// The I/O thread a line runs on: start and stop, the wake-up, the hand-over to a receiver that
// may refuse bytes, and the grace a far end has to take what was written before the end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "common/line/line.h"

namespace line {

// How long a far end that takes nothing may hold up the end of a line, beyond the line's own
// time for the bytes.
inline constexpr std::chrono::milliseconds sendGrace{5000};

class IoThread {
public:
    IoThread();
    // Stops the thread; its owner must have stopped it already if the body uses the owner's parts.
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // Runs body on a new thread, delivering to receiver; a thread already running is stopped
    // first. The body loops until stopping() and then finishes what it must send.
    void start(Receiver* receiver, std::function<void()> body);
    // After it returns no call reaches the receiver.
    void stop();
    bool running() const { return thread_.joinable(); }
    bool stopping() const { return stopping_; }

    // Makes wakeFd() readable, so the thread's poll returns.
    void wake();
    int wakeFd() const { return wake_[0]; }
    // Empties what wake() wrote; called once wakeFd() was seen readable.
    void drainWake();

    Receiver* receiver() const { return receiver_; }
    // Hands bytes to the receiver; a refusal holds further bytes until resume(), unless a
    // resume came while the receiver was deciding.
    void deliver(const uint8_t* data, size_t size);
    // The receiver has room again.
    void resume();
    bool held();

private:
    int wake_[2] = {-1, -1};  // a non-blocking self-pipe that wakes the thread out of poll()
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    Receiver* receiver_ = nullptr;
    std::mutex mutex_;
    bool held_ = false;     // under mutex_
    uint64_t resumes_ = 0;  // under mutex_: a resume that overtakes a refusal wins
};

// Sends what is still waiting when a line ends: while pending(), waits until fd takes bytes and
// calls sendSome(), until the deadline or the far end hangs up. pause() bounds each wait (a
// paced line waits for its next byte's time).
void sendBeforeEnd(int fd, std::chrono::steady_clock::time_point deadline, const std::function<bool()>& pending,
                   const std::function<void()>& sendSome,
                   const std::function<std::chrono::milliseconds()>& pause = {});

}  // namespace line
