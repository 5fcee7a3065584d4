// The lines' I/O thread: its life, its wake-up pipe, the hand-over and the send at the end.
#include "common/line/io_thread.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

#include "common/line/wake.h"

namespace line {

IoThread::IoThread() { openWakePipe(wake_); }

IoThread::~IoThread() {
    stop();
    closeWakePipe(wake_);
}

void IoThread::start(Receiver* receiver, std::function<void()> body) {
    stop();
    receiver_ = receiver;
    stopping_ = false;
    thread_ = std::thread(std::move(body));
}

void IoThread::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake();
    thread_.join();
    receiver_ = nullptr;
}

void IoThread::wake() { wakeUp(wake_); }

void IoThread::drainWake() { drainWakePipe(wake_); }

void IoThread::deliver(const uint8_t* data, size_t size) {
    uint64_t resumes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
        if (pause) left = std::min(left, pause());
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
        if (p.revents & POLLOUT) {
            sendSome();
        } else if (p.revents & (POLLHUP | POLLERR)) {
            return;
        }
    }
}

}  // namespace line
