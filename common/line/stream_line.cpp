// The descriptor line's I/O thread: poll, read into the receiver, write the queue out.
#include "common/line/stream_line.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace line {

StreamLine::StreamLine(int readFd, int writeFd, bool closeFds)
    : readFd_(readFd), writeFd_(writeFd), closeFds_(closeFds) {}

// The thread is stopped first because it uses the descriptors. They are closed only when the line
// owns them, and one that serves both directions is closed once.
StreamLine::~StreamLine() {
    stop();
    if (closeFds_) {
        if (readFd_ >= 0) ::close(readFd_);
        if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
    }
}

void StreamLine::start(Receiver* receiver) { io_.start(receiver, [this] { run(); }); }

void StreamLine::stop() { io_.stop(); }

void StreamLine::resume() { io_.resume(); }

// The limit binds only callers that ask; write itself takes a byte beyond it.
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
    // The poll in run has no timeout and watches the output only if bytes were queued beforehand,
    // so without this wake a new byte could wait indefinitely.
    io_.wake();
}

void StreamLine::run() {
    uint8_t buffer[512];
    // Turns false at the end of input, which takes the descriptor out of the poll; left in, it
    // would report at once on every pass. Output still goes on.
    bool readOpen = readFd_ >= 0;
    while (!io_.stopping()) {
        bool sending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sending = !out_.empty() && writeFd_ >= 0;
        }
        pollfd fds[3];
        int n = 0;
        fds[n++] = {io_.wakeFd(), POLLIN, 0};
        int readSlot = -1, writeSlot = -1;
        // While the receiver holds, input stays unread in the system's buffer, and resume must
        // wake the poll to watch it again.
        if (readOpen && !io_.held()) {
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
        if (fds[0].revents) io_.drainWake();
        if (readSlot >= 0 && fds[readSlot].revents) {
            ssize_t got = ::read(readFd_, buffer, sizeof buffer);
            if (got > 0) {
                io_.deliver(buffer, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // A pty whose other side is not open yet reads EIO; the far end is gone either way.
                readOpen = false;
                closed();
            }
        }
        if (writeSlot >= 0 && fds[writeSlot].revents) sendSome();
    }
    // Bytes queued just before the stop still get their chance to go out.
    finishSending();
}

// Later writes are dropped once open_ is false, and waitUntilSent stops waiting for a far end that
// is gone.
void StreamLine::closed() {
    open_ = false;
    sent_.notify_all();
    io_.receiver()->statusChanged();
}

void StreamLine::sendSome() {
    uint8_t chunk[512];
    size_t size;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy is made under the lock but sent outside it, so write is not kept waiting by the
        // descriptor. Only this thread removes bytes and write appends at the back, so the front
        // is unchanged when the sent part is erased.
        size = std::min(out_.size(), sizeof chunk);
        std::copy(out_.begin(), out_.begin() + static_cast<long>(size), chunk);
    }
    // After POLLOUT a write of this size does not block a pipe or socket; a socket is told
    // so outright.
    ssize_t put = ::send(writeFd_, chunk, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    // Pipes and terminals are not sockets, so send fails with ENOTSOCK and a plain write does the
    // work.
    if (put < 0 && errno == ENOTSOCK) put = ::write(writeFd_, chunk, size);
    std::lock_guard<std::mutex> lock(mutex_);
    if (put > 0) {
        out_.erase(out_.begin(), out_.begin() + put);
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        out_.clear();
        // The exchange reports the loss once, even if closed has already done so.
        if (open_.exchange(false) && io_.receiver()) io_.receiver()->statusChanged();
    }
    if (out_.empty()) sent_.notify_all();
}

void StreamLine::finishSending() {
    if (writeFd_ < 0) return;
    sendBeforeEnd(
        writeFd_, std::chrono::steady_clock::now() + sendGrace,
        [this] {
            // There is more to send only while bytes remain and the far end is open; sendGrace
            // sets the deadline.
            std::lock_guard<std::mutex> lock(mutex_);
            return !out_.empty() && open_;
        },
        [this] { sendSome(); });
}

bool StreamLine::waitUntilSent(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // True also when the far end is gone or the thread has stopped, so it does not prove that the
    // bytes went out; false means the limit passed first.
    return sent_.wait_for(lock, limit, [this] { return out_.empty() || !open_ || !io_.running(); });
}

}  // namespace line
