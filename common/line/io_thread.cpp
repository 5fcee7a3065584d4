// The lines' I/O thread: its life, its self-pipe wake-up, the hand-over and the send at the end.
#include "common/line/io_thread.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace line {

IoThread::IoThread() {
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

IoThread::~IoThread() {
    stop();
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

void IoThread::start(Receiver* receiver, std::function<void()> body) {
    // The old thread must be joined first: assigning over a joinable std::thread ends the program.
    stop();
    receiver_ = receiver;
    stopping_ = false;
    thread_ = std::thread(std::move(body));
}

void IoThread::stop() {
    if (!thread_.joinable()) return;
    // The flag is set before the wake-up, so the woken thread finds it. The thread itself must not
    // call stop(), as it cannot join itself.
    stopping_ = true;
    wake();
    thread_.join();
    receiver_ = nullptr;
}

void IoThread::wake() {
    char c = 1;
    // A full pipe already wakes the reader.
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
}

void IoThread::drainWake() {
    char buffer[64];
    while (::read(wake_[0], buffer, sizeof buffer) > 0) {
    }
}

void IoThread::deliver(const uint8_t* data, size_t size) {
    uint64_t resumes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The count taken before the call shows whether resume() ran meanwhile: if 4 has become 5,
        // the refusal is out of date and holding would stall the line. The lock is free during
        // received(), so the receiver may call resume() from inside it.
        resumes = resumes_;
    }
    if (!receiver_->received(data, size)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (resumes_ == resumes) held_ = true;
    }
}

void IoThread::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        ++resumes_;
    }
    wake();
}

bool IoThread::held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

void sendBeforeEnd(int fd, std::chrono::steady_clock::time_point deadline, const std::function<bool()>& pending,
                   const std::function<void()>& sendSome,
                   const std::function<std::chrono::milliseconds()>& pause) {
    using std::chrono::milliseconds;
    while (pending()) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        // With 800 ms left and a pause of 20, poll() waits 20 at most, then the loop asks
        // pending() again.
        if (pause) left = std::min(left, pause());
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
        // After a signal or a timeout revents is 0, so neither branch runs and the time left is
        // worked out afresh.
        if (p.revents & POLLOUT) {
            sendSome();
        } else if (p.revents & (POLLHUP | POLLERR)) {
            return;
        }
    }
}

}  // namespace line
