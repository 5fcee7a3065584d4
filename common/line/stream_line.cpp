// The descriptor line's I/O thread: poll, read into the receiver, write the queue out.
#include "common/line/stream_line.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/line/wake.h"

namespace line {

namespace {
// How long a far end that takes nothing may hold up the end of the line.
constexpr std::chrono::milliseconds sendGrace{5000};
}  // namespace

StreamLine::StreamLine(int readFd, int writeFd, bool closeFds)
    : readFd_(readFd), writeFd_(writeFd), closeFds_(closeFds) {
    openWakePipe(wakePipe_);
}

StreamLine::~StreamLine() {
    stop();
    closeWakePipe(wakePipe_);
    if (closeFds_) {
        if (readFd_ >= 0) ::close(readFd_);
        if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
    }
}

void StreamLine::start(Receiver* receiver) {
    stop();
    receiver_ = receiver;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void StreamLine::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake();
    thread_.join();
    receiver_ = nullptr;
}

void StreamLine::wake() { wakeUp(wakePipe_); }

void StreamLine::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        ++resumes_;
    }
    wake();
}

bool StreamLine::writable() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_.size() < queueLimit;
}

void StreamLine::write(uint8_t byte) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return;  // nobody at the far end: the byte is lost, as on a dead line
        out_.push_back(byte);
    }
    wake();
}

void StreamLine::run() {
    uint8_t buffer[512];
    bool readOpen = readFd_ >= 0;
    while (!stopping_) {
        bool held, sending;
        uint64_t resumes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held = held_;
            resumes = resumes_;
            sending = !out_.empty() && writeFd_ >= 0;
        }
        pollfd fds[3];
        int n = 0;
        fds[n++] = {wakePipe_[0], POLLIN, 0};
        int readSlot = -1, writeSlot = -1;
        if (readOpen && !held) {
            readSlot = n;
            fds[n++] = {readFd_, POLLIN, 0};
        }
        if (sending) {
            writeSlot = n;
            fds[n++] = {writeFd_, POLLOUT, 0};
        }
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) drainWakePipe(wakePipe_);
        if (readSlot >= 0 && fds[readSlot].revents) {
            ssize_t got = ::read(readFd_, buffer, sizeof buffer);
            if (got > 0) {
                if (!receiver_->received(buffer, static_cast<size_t>(got))) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (resumes_ == resumes) held_ = true;
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // A pty whose other side is not open yet reads EIO; the far end is gone either way.
                readOpen = false;
                open_ = false;
                sent_.notify_all();
                receiver_->statusChanged();
            }
        }
        if (writeSlot >= 0 && fds[writeSlot].revents) sendSome();
    }
    finishSending();
}

void StreamLine::sendSome() {
    uint8_t chunk[512];
    size_t size;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size = std::min(out_.size(), sizeof chunk);
        std::copy(out_.begin(), out_.begin() + static_cast<long>(size), chunk);
    }
    // After POLLOUT a write of this size does not block a pipe or socket; a socket is told
    // so outright.
    ssize_t put = ::send(writeFd_, chunk, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put < 0 && errno == ENOTSOCK) put = ::write(writeFd_, chunk, size);
    std::lock_guard<std::mutex> lock(mutex_);
    if (put > 0) {
        out_.erase(out_.begin(), out_.begin() + put);
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        out_.clear();
        if (open_.exchange(false) && receiver_) receiver_->statusChanged();
    }
    if (out_.empty()) sent_.notify_all();
}

void StreamLine::finishSending() {
    const auto deadline = std::chrono::steady_clock::now() + sendGrace;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (out_.empty() || writeFd_ < 0 || !open_) return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{writeFd_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
        if (p.revents & POLLOUT) {
            sendSome();
        } else if (p.revents & (POLLHUP | POLLERR)) {
            return;
        }
    }
}

bool StreamLine::waitUntilSent(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return sent_.wait_for(lock, limit, [this] { return out_.empty() || !open_ || !thread_.joinable(); });
}

}  // namespace line
