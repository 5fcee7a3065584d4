// The TCP transport: one I/O thread connects, listens and accepts, paces and speaks telnet.
#include "common/line/tcp_socket.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "common/dos/breaks.h"
#include "common/line/wake.h"

namespace line {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// What is read ahead towards the program before the socket is left unread.
constexpr size_t readAhead = 4096;
// Bytes the line takes from the program before it reports its transmitter busy: a small
// buffer when the data is paced, so the program is paced with it.
constexpr size_t pacedBuffer = 16;
constexpr size_t unpacedBuffer = 65536;
// How long a far end that takes nothing may hold up a hang-up, beyond the line's own time.
constexpr milliseconds sendGrace{5000};

// The numeric address of a connection's far end; an IPv4 caller of a dual-stack socket is
// given as IPv4.
std::string peerOf(int fd) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    char host[NI_MAXHOST] = "";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    const std::string text = host;
    return text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos ? text.substr(7) : text;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

TcpSocket::TcpSocket(const SocketSettings& settings) : settings_(settings) { openWakePipe(wake_); }

TcpSocket::~TcpSocket() {
    stop();
    forgetAddresses();
    closeFd(sock_);
    closeFd(caller_);
    closeFd(listen_);
    closeWakePipe(wake_);
}

void TcpSocket::start(Receiver* receiver) {
    stop();
    receiver_ = receiver;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void TcpSocket::stop() {
    if (!thread_.joinable()) return;
    // The I/O thread sends what it holds before it ends (finishSending).
    stopping_ = true;
    wakeUp(wake_);
    thread_.join();
    receiver_ = nullptr;
}

void TcpSocket::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        ++resumes_;
    }
    wakeUp(wake_);
}

bool TcpSocket::writable() {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_.size() + towardsRemote_.load() < buffer();
}

void TcpSocket::write(uint8_t byte) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        input_.push_back(byte);
    }
    wakeUp(wake_);
}

void TcpSocket::setDtr(bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        input_.push_back(on ? dtrRaised_ : dtrDropped);
    }
    wakeUp(wake_);
}

std::string TcpSocket::peerAddress() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_;
}

void TcpSocket::setFormat(const Format& format) {
    speed_ = format.speed;
    wakeUp(wake_);
}

size_t TcpSocket::buffer() const { return settings_.pace ? pacedBuffer : unpacedBuffer; }

microseconds TcpSocket::byteTime() const { return microseconds(10'000'000 / std::max(1, speed_.load())); }

bool TcpSocket::openListener(std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string port = std::to_string(settings_.listenPort);
    const char* host = settings_.listenAddress.empty() ? nullptr : settings_.listenAddress.c_str();
    int rc = ::getaddrinfo(host, port.c_str(), &hints, &found);
    if (rc != 0) {
        error = std::string("cannot listen: ") + ::gai_strerror(rc);
        return false;
    }
    // Prefer IPv6 for a dual-stack socket when no address is named.
    addrinfo* use = found;
    for (addrinfo* a = found; a && !host; a = a->ai_next) {
        if (a->ai_family == AF_INET6) use = a;
    }
    listen_ = ::socket(use->ai_family, use->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, use->ai_protocol);
    int one = 1, zero = 0;
    if (listen_ >= 0) {
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (use->ai_family == AF_INET6) ::setsockopt(listen_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (listen_ < 0 || ::bind(listen_, use->ai_addr, use->ai_addrlen) != 0 || ::listen(listen_, 4) != 0) {
        error = "cannot listen on port " + port + ": " + std::strerror(errno);
        ::freeaddrinfo(found);
        closeFd(listen_);
        return false;
    }
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &size);
    boundPort_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

bool TcpSocket::awaitCaller(int waitMs) {
    const TimePoint deadline = SteadyClock::now() + milliseconds(waitMs);
    while (sock_ < 0) {
        if (waitMs > 0 && SteadyClock::now() >= deadline) return false;
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 200) == 1) sock_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        dos::breakCheckpoint();
    }
    connected(Telnet::Role::answering);
    return true;
}

void TcpSocket::toProgram(const std::string& bytes) {
    towardsProgram_.insert(towardsProgram_.end(), bytes.begin(), bytes.end());
}

void TcpSocket::setCarrier(bool on) {
    if (carrier_.exchange(on) != on && receiver_) receiver_->statusChanged();
}

void TcpSocket::noteTowardsRemote() {
    bool was = writableSeen_;
    towardsRemote_ = outgoing_.size() + whileDialing_.size();
    bool now = writable();
    writableSeen_ = now;
    if (now && !was && receiver_) receiver_->statusChanged();
}

void TcpSocket::applyDtr(bool dtr) {
    if (dtr == dtrSeen_) return;
    dtrSeen_ = dtr;
    if (!dtr) {
        // DTR dropped: the call ends; the program is not listening for a result.
        if (state_ == State::online && !outgoing_.empty()) {
            hangUp();
        } else if (state_ != State::idle) {
            endCall(CallEnd::dtrDropped);
        }
        return;
    }
    dtrRaised();
}

// As a modem that hangs up only once the bytes it was given are on the line: the carrier stays
// until they are sent (or the far end has stopped taking them for a while).
void TcpSocket::hangUp() {
    state_ = State::hangingUp;
    sendDeadline_ = lastByteDue();
}

TcpSocket::TimePoint TcpSocket::lastByteDue() const {
    TimePoint due = SteadyClock::now() + sendGrace;
    if (pacing()) due += byteTime() * static_cast<int>(outgoing_.size());
    return due;
}

void TcpSocket::takeProgramBytes() {
    // What the program sent after the hang-up began waits until the call has ended.
    if (state_ == State::hangingUp) return;
    std::deque<int> items;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items.swap(input_);
    }
    for (auto item = items.begin(); item != items.end(); ++item) {
        if (*item < 0) {
            applyDtr(*item == dtrRaised_);
            if (state_ == State::hangingUp) {
                std::lock_guard<std::mutex> lock(mutex_);
                input_.insert(input_.begin(), item + 1, items.end());
                break;
            }
            continue;
        }
        uint8_t b = static_cast<uint8_t>(*item);
        if (state_ == State::online) {
            telnet_.escapeOutgoing(b, outgoing_, settings_.telnet);
        } else if (state_ == State::dialing) {
            if (byteWhileDialing()) whileDialing_.push_back(b);
        } else {
            commandByte(b);
        }
    }
    noteTowardsRemote();
}

void TcpSocket::forgetAddresses() {
    if (addresses_) ::freeaddrinfo(addresses_);
    addresses_ = nextAddress_ = nullptr;
}

void TcpSocket::connectTo(const std::string& host, int port) {
    refused_ = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    forgetAddresses();
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses_) != 0) {
        addresses_ = nullptr;
        dialFailed(DialFailure::unreachable);
        return;
    }
    nextAddress_ = addresses_;
    state_ = State::dialing;
    dialDeadline_ = SteadyClock::now() + milliseconds(settings_.dialTimeoutMs);
    tryNextAddress();
}

void TcpSocket::tryNextAddress() {
    closeFd(sock_);
    while (nextAddress_) {
        addrinfo* a = nextAddress_;
        nextAddress_ = a->ai_next;
        sock_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (sock_ < 0) continue;
        if (::connect(sock_, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) return;
        if (errno == ECONNREFUSED) refused_ = true;
        closeFd(sock_);
    }
    state_ = State::idle;
    whileDialing_.clear();
    dialFailed(refused_ ? DialFailure::refused : DialFailure::unreachable);
}

void TcpSocket::connected(Telnet::Role role) {
    forgetAddresses();
    int one = 1;
    ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        peer_ = peerOf(sock_);
    }
    state_ = State::online;
    telnet_ = Telnet{role};
    if (settings_.telnet) telnet_.offer(outgoing_);
    for (uint8_t b : whileDialing_) telnet_.escapeOutgoing(b, outgoing_, settings_.telnet);
    whileDialing_.clear();
    callConnected();
    setCarrier(true);
}

void TcpSocket::endCall(CallEnd reason) {
    setCarrier(false);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        peer_.clear();
    }
    closeFd(sock_);
    forgetAddresses();
    outgoing_.clear();
    whileDialing_.clear();
    state_ = State::idle;
    callEnded(reason);
}

void TcpSocket::takeCall(int fd) {
    sock_ = fd;
    connected(Telnet::Role::answering);
}

void TcpSocket::holdCaller(int fd) { caller_ = fd; }

void TcpSocket::answerCaller() {
    int fd = caller_;
    caller_ = -1;
    takeCall(fd);
}

void TcpSocket::rejectCaller() { closeFd(caller_); }

void TcpSocket::acceptCaller() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) callerArrived(fd);
}

void TcpSocket::readRemote() {
    uint8_t buffer[1024];
    ssize_t got = ::recv(sock_, buffer, sizeof buffer, 0);
    if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) telnet_.incoming(buffer[i], towardsProgram_, outgoing_, settings_.telnet);
        noteTowardsRemote();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        endCall(CallEnd::lost);
    }
}

size_t TcpSocket::pacedCount(TimePoint& next, size_t waiting, size_t most, TimePoint now) {
    if (!pacing()) return std::min(waiting, most);
    // A line that was idle does not save up time for a burst.
    if (next < now - milliseconds(50)) next = now;
    size_t count = 0;
    while (count < waiting && count < most && next <= now) {
        ++count;
        next += byteTime();
    }
    return count;
}

void TcpSocket::writeRemote(TimePoint now) {
    uint8_t chunk[1024];
    size_t size = pacedCount(txNext_, outgoing_.size(), sizeof chunk, now);
    if (size == 0) return;
    std::copy(outgoing_.begin(), outgoing_.begin() + static_cast<long>(size), chunk);
    ssize_t put = ::send(sock_, chunk, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + put);
        // Paced bytes the socket did not take now go out later at their own time.
        if (pacing() && static_cast<size_t>(put) < size) txNext_ -= byteTime() * static_cast<int>(size - static_cast<size_t>(put));
        if (state_ == State::hangingUp && outgoing_.empty()) endCall(CallEnd::dtrDropped);
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        endCall(state_ == State::hangingUp ? CallEnd::dtrDropped : CallEnd::lost);
    }
    noteTowardsRemote();
}

void TcpSocket::finishSending() {
    takeProgramBytes();
    if (state_ == State::online) sendDeadline_ = lastByteDue();
    while ((state_ == State::online || state_ == State::hangingUp) && !outgoing_.empty() &&
           SteadyClock::now() < sendDeadline_) {
        TimePoint now = SteadyClock::now();
        int waitMs = pacing() && txNext_ > now
                         ? static_cast<int>(std::chrono::duration_cast<milliseconds>(txNext_ - now).count()) + 1
                         : 100;
        pollfd p{sock_, POLLOUT, 0};
        if (::poll(&p, 1, waitMs) < 0 && errno != EINTR) break;
        if (p.revents & POLLOUT) {
            writeRemote(SteadyClock::now());
        } else if (p.revents & (POLLHUP | POLLERR)) {
            break;
        }
    }
}

bool TcpSocket::held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

void TcpSocket::deliver(TimePoint now) {
    if (towardsProgram_.empty() || held() || !receiver_) return;
    size_t allowed = pacedCount(rxNext_, towardsProgram_.size(), towardsProgram_.size(), now);
    if (allowed == 0) return;
    std::vector<uint8_t> chunk(towardsProgram_.begin(), towardsProgram_.begin() + static_cast<long>(allowed));
    towardsProgram_.erase(towardsProgram_.begin(), towardsProgram_.begin() + static_cast<long>(allowed));
    uint64_t resumes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        resumes = resumes_;
    }
    if (!receiver_->received(chunk.data(), chunk.size())) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (resumes_ == resumes) held_ = true;
    }
}

void TcpSocket::run() {
    while (!stopping_) {
        TimePoint now = SteadyClock::now();
        if (state_ == State::hangingUp && now >= sendDeadline_) endCall(CallEnd::dtrDropped);
        takeProgramBytes();
        if (state_ == State::dialing && now >= dialDeadline_) {
            closeFd(sock_);
            forgetAddresses();
            state_ = State::idle;
            whileDialing_.clear();
            dialFailed(DialFailure::timedOut);
        }
        timedStep(now);
        deliver(now);

        std::array<pollfd, 5> fds{};
        size_t n = 0;
        fds[n++] = {wake_[0], POLLIN, 0};
        int sockSlot = -1, listenSlot = -1, callerSlot = -1;
        if (sock_ >= 0) {
            short events = 0;
            if (state_ == State::dialing) events = POLLOUT;
            if (state_ == State::online && towardsProgram_.size() < readAhead) events |= POLLIN;
            if ((state_ == State::online || state_ == State::hangingUp) && !outgoing_.empty() &&
                (!pacing() || txNext_ <= now))
                events |= POLLOUT;
            sockSlot = static_cast<int>(n);
            fds[n++] = {sock_, events, 0};
        }
        if (listen_ >= 0 && takingCallers()) {
            listenSlot = static_cast<int>(n);
            fds[n++] = {listen_, POLLIN, 0};
        }
        if (caller_ >= 0) {
            callerSlot = static_cast<int>(n);
            fds[n++] = {caller_, POLLRDHUP, 0};
        }
        // Wake for the next timed step.
        TimePoint next = nextTimedStep(now + milliseconds(1000));
        if (state_ == State::dialing) next = std::min(next, dialDeadline_);
        if (state_ == State::hangingUp) next = std::min(next, sendDeadline_);
        if (pacing() && !outgoing_.empty()) next = std::min(next, txNext_);
        if (pacing() && !towardsProgram_.empty() && !held()) next = std::min(next, rxNext_);
        if (!pacing() && !towardsProgram_.empty() && !held()) next = now;
        int timeout = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<milliseconds>(next - now + microseconds(999)).count()));
        if (::poll(fds.data(), n, timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        now = SteadyClock::now();
        if (fds[0].revents) drainWakePipe(wake_);
        if (sockSlot >= 0 && fds[sockSlot].revents) {
            short ev = fds[sockSlot].revents;
            if (state_ == State::dialing) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0) {
                    connected(Telnet::Role::dialling);
                } else {
                    if (err == ECONNREFUSED) refused_ = true;
                    tryNextAddress();
                }
            } else if (state_ == State::online) {
                if (ev & (POLLIN | POLLHUP | POLLERR)) readRemote();
                if (state_ == State::online && (ev & POLLOUT)) writeRemote(now);
            } else if (state_ == State::hangingUp) {
                if (ev & POLLOUT) {
                    writeRemote(now);
                } else if (ev & (POLLHUP | POLLERR)) {
                    endCall(CallEnd::dtrDropped);  // the far end is gone: nothing more can go out
                }
            }
        }
        if (listenSlot >= 0 && fds[listenSlot].revents) acceptCaller();
        if (callerSlot >= 0 && caller_ >= 0 && fds[callerSlot].revents) closeFd(caller_);  // gave up
    }
    finishSending();
    forgetAddresses();
}

int listeningPort(Line& line) {
    auto* socket = dynamic_cast<TcpSocket*>(&line);
    return socket ? socket->listenPort() : 0;
}

}  // namespace line
