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

// The numeric address of a connection's far end; an IPv4 caller of a dual-stack socket is
// given as IPv4.
std::string peerOf(int fd) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    char host[NI_MAXHOST] = "";
    // An empty string comes back when either call fails, for example when the far end has already
    // gone.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    const std::string text = host;
    // The prefix is seven characters long, hence substr(7). The dot is required as well, so a
    // mapped address written in hexadecimal groups is left whole.
    return text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos ? text.substr(7) : text;
}

// Takes the descriptor by reference and leaves -1 behind, so a second call does nothing and the
// callers' "fd >= 0" tests stay true to what is open.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// device_ is declared after the state and the queues, so those are ready when the maker receives
// the transport; io_ comes later and does not exist yet, so the device must not cause its use
// while being made.
TcpSocket::TcpSocket(const SocketSettings& settings, const DeviceMaker& makeDevice)
    : settings_(settings), device_(makeDevice(*this)) {}

TcpSocket::~TcpSocket() {
    // The thread must end first: it uses the addresses and descriptors released below.
    stop();
    forgetAddresses();
    closeFd(sock_);
    closeFd(caller_);
    closeFd(listen_);
}

void TcpSocket::start(Receiver* receiver) { io_.start(receiver, [this] { run(); }); }

// The I/O thread sends what it holds before it ends (finishSending).
void TcpSocket::stop() { io_.stop(); }

void TcpSocket::resume() { io_.resume(); }

// Adds the entries not yet taken from input_ to the count the I/O thread last published, since
// outgoing_ itself belongs to that thread. Paced, 10 entries and 5 published bytes make 15, which
// is below 16 and writable; one more makes it busy. A DTR mark counts as an entry.
bool TcpSocket::writable() {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_.size() + towardsRemote_.load() < buffer();
}

// The limit is not enforced here: a caller that does not ask writable() first makes input_ grow
// past it. The lock is released before the wake, so the woken thread does not run straight into
// it.
void TcpSocket::write(uint8_t byte) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        input_.push_back(byte);
    }
    io_.wake();
}

void TcpSocket::setDtr(bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The marks are negative and bytes are 0 to 255, so one queue can carry both and keep
        // their order.
        input_.push_back(on ? dtrUp : dtrDown);
    }
    io_.wake();
}

std::string TcpSocket::peerAddress() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_;
}

void TcpSocket::setFormat(const Format& format) {
    speed_ = format.speed;
    // The loop may be asleep on a timeout worked out from the old speed; waking it makes it work
    // out a new one.
    io_.wake();
}

size_t TcpSocket::buffer() const { return settings_.pace ? pacedBuffer : unpacedBuffer; }

// Ten bits a byte in microseconds: 9600 gives 1041. The lower bound of 1 avoids dividing by zero
// before a format has set the speed.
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
    // With a named address the first result is used; without one, the last IPv6 result, or the
    // first result if there is no IPv6.
    for (addrinfo* a = found; a && !host; a = a->ai_next) {
        if (a->ai_family == AF_INET6) use = a;
    }
    // Non-blocking, so that accept4 returns at once if a caller reported by poll has gone in the
    // meantime.
    listen_ = ::socket(use->ai_family, use->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, use->ai_protocol);
    int one = 1, zero = 0;
    if (listen_ >= 0) {
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Clearing V6ONLY lets the IPv6 socket take IPv4 callers too, whatever the system's
        // default is.
        if (use->ai_family == AF_INET6) ::setsockopt(listen_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (listen_ < 0 || ::bind(listen_, use->ai_addr, use->ai_addrlen) != 0 || ::listen(listen_, 4) != 0) {
        // The message is put together before the cleanup, whose calls may change errno.
        error = "cannot listen on port " + port + ": " + std::strerror(errno);
        ::freeaddrinfo(found);
        closeFd(listen_);
        return false;
    }
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &size);
    // The port is read back from the socket, because a listenPort of 0 leaves the choice to the
    // system.
    boundPort_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

// Runs on the calling thread and touches state that later belongs to the I/O thread, so it must be
// over before start(). openListener() must have succeeded first.
bool TcpSocket::awaitCaller(int waitMs) {
    const TimePoint deadline = SteadyClock::now() + milliseconds(waitMs);
    while (sock_ < 0) {
        if (waitMs > 0 && SteadyClock::now() >= deadline) return false;
        pollfd p{listen_, POLLIN, 0};
        // Waiting in slices of 200 ms lets the break check below run regularly; a timeout may
        // therefore be overrun by up to one slice. A failed accept leaves sock_ at -1 and the wait
        // goes on.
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
    // exchange() gives the old value, so the receiver hears of changes only, not of a repeated
    // state.
    if (carrier_.exchange(on) != on && io_.receiver()) io_.receiver()->statusChanged();
}

// Publishes what is queued for the far end and tells the receiver when the line turns from busy to
// writable. It goes through writable(), which locks mutex_, so it must not be called with that
// lock held.
void TcpSocket::noteTowardsRemote() {
    bool was = writableSeen_;
    towardsRemote_ = outgoing_.size() + whileDialing_.size();
    bool now = writable();
    writableSeen_ = now;
    if (now && !was && io_.receiver()) io_.receiver()->statusChanged();
}

void TcpSocket::applyDtr(bool dtr) {
    if (dtr == dtrSeen_) return;
    // Noted before the device is called, so dtr() already gives it the new state.
    dtrSeen_ = dtr;
    if (!dtr) {
        // DTR dropped: the call ends; the program is not listening for a result.
        if (state_ == CallState::online && !outgoing_.empty()) {
            // A call with nothing left to send, or an attempt still connecting, skips this and
            // ends at once below.
            hangUp();
        } else if (state_ != CallState::idle) {
            endCall(CallEnd::dtrDropped);
        }
        return;
    }
    device_->dtrRaised();
}

// As a modem that hangs up only once the bytes it was given are on the line: the carrier stays
// until they are sent (or the far end has stopped taking them for a while).
void TcpSocket::hangUp() {
    // From here pollSet() no longer asks for incoming data and takeProgramBytes() leaves the queue
    // alone; writeRemote() ends the call once outgoing_ is empty, or dueSteps() at the deadline.
    state_ = CallState::hangingUp;
    sendDeadline_ = lastByteDue();
}

TimePoint TcpSocket::lastByteDue() const {
    TimePoint due = SteadyClock::now() + sendGrace;
    // 100 bytes at 9600 add 100 times 1041 microseconds, about 104 ms, to the grace time.
    if (pacing()) due += byteTime() * static_cast<int>(outgoing_.size());
    return due;
}

void TcpSocket::takeProgramBytes() {
    // What the program sent after the hang-up began waits until the call has ended.
    if (state_ == CallState::hangingUp) return;
    std::deque<int> items;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The whole queue is swapped out so the items are handled without the lock: handling them
        // can reach endCall() or connected(), which take mutex_ themselves.
        items.swap(input_);
    }
    for (auto item = items.begin(); item != items.end(); ++item) {
        if (*item < 0) {
            applyDtr(*item == dtrUp);
            if (state_ == CallState::hangingUp) {
                std::lock_guard<std::mutex> lock(mutex_);
                // What followed the DTR drop goes back in front of anything written since the
                // swap, keeping the program's order. With A, down, up, B queued and A still
                // unsent, up and B wait here until the call has ended.
                input_.insert(input_.begin(), item + 1, items.end());
                break;
            }
            continue;
        }
        uint8_t b = static_cast<uint8_t>(*item);
        // The state is looked at anew for each item, since an earlier item in the same batch may
        // have started or ended a call.
        if (state_ == CallState::online) {
            telnet_.escapeOutgoing(b, outgoing_, settings_.telnet);
        } else if (state_ == CallState::dialing) {
            if (device_->byteWhileDialing()) whileDialing_.push_back(b);
        } else {
            device_->commandByte(b);
        }
    }
    noteTowardsRemote();
}

void TcpSocket::forgetAddresses() {
    if (addresses_) ::freeaddrinfo(addresses_);
    // nextAddress_ points into the list just freed, so both are cleared together.
    addresses_ = nextAddress_ = nullptr;
}

void TcpSocket::connectTo(const std::string& host, int port) {
    refused_ = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    forgetAddresses();
    // The lookup runs on the I/O thread before the deadline is set, so its duration does not count
    // against dialTimeoutMs.
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses_) != 0) {
        addresses_ = nullptr;
        device_->dialFailed(DialFailure::unreachable);
        return;
    }
    nextAddress_ = addresses_;
    state_ = CallState::dialing;
    // One deadline covers the whole attempt: trying a further address does not extend it.
    dialDeadline_ = SteadyClock::now() + milliseconds(settings_.dialTimeoutMs);
    tryNextAddress();
}

void TcpSocket::tryNextAddress() {
    closeFd(sock_);
    while (nextAddress_) {
        addrinfo* a = nextAddress_;
        // Moved on before the attempt, so an address that fails is not tried again.
        nextAddress_ = a->ai_next;
        sock_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (sock_ < 0) continue;
        // EINPROGRESS is the usual answer of a non-blocking connect; the result shows up later as
        // an event on the socket and is read by dialOutcome().
        if (::connect(sock_, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) return;
        if (errno == ECONNREFUSED) refused_ = true;
        closeFd(sock_);
    }
    state_ = CallState::idle;
    whileDialing_.clear();
    // refused_ lasts over all addresses: if one refused and the next was unreachable, the device
    // still hears "refused". The state is idle by now, so the device sees the attempt as finished.
    device_->dialFailed(refused_ ? DialFailure::refused : DialFailure::unreachable);
}

void TcpSocket::connected(Telnet::Role role) {
    forgetAddresses();
    int one = 1;
    ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        peer_ = peerOf(sock_);
    }
    state_ = CallState::online;
    // A fresh Telnet forgets the options and any half-read command of the previous call. The offer
    // is queued before the bytes kept while dialing, so negotiation leads the data.
    telnet_ = Telnet{role};
    if (settings_.telnet) telnet_.offer(outgoing_);
    for (uint8_t b : whileDialing_) telnet_.escapeOutgoing(b, outgoing_, settings_.telnet);
    whileDialing_.clear();
    // The device hears first, so anything it queues for the program is in place before the
    // receiver learns of the carrier.
    device_->callConnected();
    setCarrier(true);
}

// Closes the socket and drops what was still to be sent, but leaves towardsProgram_ alone: data
// already received still reaches the program. Callers that go on afterwards must look at state_
// again, as sock_ is now -1.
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
    state_ = CallState::idle;
    device_->callEnded(reason);
}

void TcpSocket::takeCall(int fd) {
    sock_ = fd;
    connected(Telnet::Role::answering);
}

void TcpSocket::answerCaller() {
    int fd = caller_;
    // Cleared before the call starts, so the descriptor has one owner, sock_, and is not closed
    // twice.
    caller_ = -1;
    takeCall(fd);
}

void TcpSocket::rejectCaller() { closeFd(caller_); }

void TcpSocket::acceptCaller() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The device now owns the descriptor and must take, hold or close it.
    if (fd >= 0) device_->callerArrived(fd);
}

void TcpSocket::readRemote() {
    uint8_t buffer[1024];
    ssize_t got = ::recv(sock_, buffer, sizeof buffer, 0);
    if (got > 0) {
        // Telnet replies go into outgoing_, which is why receiving can change the transmit count
        // published below.
        for (ssize_t i = 0; i < got; ++i) telnet_.incoming(buffer[i], towardsProgram_, outgoing_, settings_.telnet);
        noteTowardsRemote();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        endCall(CallEnd::lost);
    }
}

// Counts the bytes whose time has come and moves `next` on by one byte time for each. With `next`
// 10 ms behind at 9600, ten bytes may go, making up for a late wake-up; more than 50 ms behind,
// counting restarts at `now` and one byte goes.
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
        // Only what the socket accepted is removed; the rest stays at the front for the next turn.
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + put);
        // Paced bytes the socket did not take now go out later at their own time.
        if (pacing() && static_cast<size_t>(put) < size) txNext_ -= byteTime() * static_cast<int>(size - static_cast<size_t>(put));
        if (state_ == CallState::hangingUp && outgoing_.empty()) endCall(CallEnd::dtrDropped);
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        // A failure during a hang-up still counts as the program's own, since it had already
        // dropped DTR.
        endCall(state_ == CallState::hangingUp ? CallEnd::dtrDropped : CallEnd::lost);
    }
    noteTowardsRemote();
}

void TcpSocket::finishSending() {
    // Bytes may still be in input_ when the loop ends; they have to be in outgoing_ before the
    // wait below looks at it.
    takeProgramBytes();
    // A hang-up already under way keeps the deadline it was given.
    if (state_ == CallState::online) sendDeadline_ = lastByteDue();
    sendBeforeEnd(
        sock_, sendDeadline_,
        [this] { return (state_ == CallState::online || state_ == CallState::hangingUp) && !outgoing_.empty(); },
        [this] { writeRemote(SteadyClock::now()); },
        [this] {
            const TimePoint now = SteadyClock::now();
            // The cast rounds down, so 1 ms is added to avoid waking before the byte is due: 1041
            // microseconds become 2 ms.
            return pacing() && txNext_ > now ? std::chrono::duration_cast<milliseconds>(txNext_ - now) + milliseconds(1)
                                             : milliseconds(100);
        });
}

void TcpSocket::deliver(TimePoint now) {
    // While delivery is held the queue fills up to readAhead, pollSet() then stops asking for
    // data, and TCP's own flow control slows the far end.
    if (towardsProgram_.empty() || io_.held() || !io_.receiver()) return;
    size_t allowed = pacedCount(rxNext_, towardsProgram_.size(), towardsProgram_.size(), now);
    if (allowed == 0) return;
    std::vector<uint8_t> chunk(towardsProgram_.begin(), towardsProgram_.begin() + static_cast<long>(allowed));
    towardsProgram_.erase(towardsProgram_.begin(), towardsProgram_.begin() + static_cast<long>(allowed));
    io_.deliver(chunk.data(), chunk.size());
}

struct TcpSocket::PollSet {
    // Room for exactly what pollSet() can add: the wake descriptor, the socket, the listener and a
    // waiting caller. add() does not check, so a fifth needs a larger array.
    std::array<pollfd, 4> fds{};
    size_t count = 0;
    int socket = -1, listener = -1, caller = -1;  // their slots, or -1

    int add(int fd, short events) {
        fds[count] = {fd, events, 0};
        return static_cast<int>(count++);
    }
    bool ready(int slot) const { return slot >= 0 && fds[static_cast<size_t>(slot)].revents; }
    short events(int slot) const { return fds[static_cast<size_t>(slot)].revents; }
};

void TcpSocket::run() {
    while (!io_.stopping()) {
        TimePoint now = SteadyClock::now();
        // Comes before pollSet(), because these steps change the state and queues from which the
        // descriptors and the timeout are chosen.
        dueSteps(now);
        PollSet set = pollSet(now);
        if (::poll(set.fds.data(), set.count, pollTimeoutMs(now)) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        now = SteadyClock::now();
        // Slot 0 is the wake descriptor, which pollSet() adds first.
        if (set.ready(0)) io_.drainWake();
        if (set.ready(set.socket)) socketReady(set.events(set.socket), now);
        if (set.ready(set.listener)) acceptCaller();
        // caller_ is tested again because the device, called in the steps above, may already have
        // answered or rejected this caller.
        if (set.ready(set.caller) && caller_ >= 0) closeFd(caller_);  // the caller gave up
    }
    finishSending();
    forgetAddresses();
}

void TcpSocket::dueSteps(TimePoint now) {
    // Ended before the program's bytes are taken, so those held back by the hang-up are handled in
    // this same turn.
    if (state_ == CallState::hangingUp && now >= sendDeadline_) endCall(CallEnd::dtrDropped);
    takeProgramBytes();
    if (state_ == CallState::dialing && now >= dialDeadline_) dialTimedOut();
    device_->timedStep(now);
    // Last, so that what the device queued in the steps before can go out without another turn.
    deliver(now);
}

void TcpSocket::dialTimedOut() {
    // Gives up the remaining addresses too, unlike a single failed connect, which moves on to the
    // next.
    closeFd(sock_);
    forgetAddresses();
    state_ = CallState::idle;
    whileDialing_.clear();
    device_->dialFailed(DialFailure::timedOut);
}

TcpSocket::PollSet TcpSocket::pollSet(TimePoint now) const {
    PollSet set;
    set.add(io_.wakeFd(), POLLIN);
    if (sock_ >= 0) {
        short events = 0;
        if (state_ == CallState::dialing) events = POLLOUT;
        // One read can take the queue past readAhead by nearly a full receive buffer.
        if (state_ == CallState::online && towardsProgram_.size() < readAhead) events |= POLLIN;
        // Asked for only when a byte is due: a connected socket is nearly always writable, so poll
        // would otherwise return at once and the thread would spin between paced bytes.
        if ((state_ == CallState::online || state_ == CallState::hangingUp) && !outgoing_.empty() &&
            (!pacing() || txNext_ <= now))
            events |= POLLOUT;
        set.socket = set.add(sock_, events);
    }
    if (listen_ >= 0 && device_->takingCallers()) set.listener = set.add(listen_, POLLIN);
    // POLLRDHUP shows that the caller has closed without reading anything it may have sent.
    if (caller_ >= 0) set.caller = set.add(caller_, POLLRDHUP);
    return set;
}

int TcpSocket::pollTimeoutMs(TimePoint now) {
    // The device is offered one second from now and may bring it forward, so the thread wakes at
    // least about once a second.
    TimePoint next = device_->nextTimedStep(now + milliseconds(1000));
    if (state_ == CallState::dialing) next = std::min(next, dialDeadline_);
    if (state_ == CallState::hangingUp) next = std::min(next, sendDeadline_);
    if (pacing() && !outgoing_.empty()) next = std::min(next, txNext_);
    const bool delivering = !towardsProgram_.empty() && !io_.held();
    if (delivering) next = std::min(next, pacing() ? rxNext_ : now);
    // Adding 999 microseconds rounds up: 1041 remaining give 2 ms and 1 gives 1 ms, where rounding
    // down would give 0 and a busy loop. A time already past becomes 0.
    return static_cast<int>(
        std::max<int64_t>(0, std::chrono::duration_cast<milliseconds>(next - now + microseconds(999)).count()));
}

void TcpSocket::socketReady(short events, TimePoint now) {
    switch (state_) {
    case CallState::dialing:
        dialOutcome();
        break;
    case CallState::online:
        // Hang-up and error also go through a read, so data that arrived before the close is taken
        // before recv reports the end.
        if (events & (POLLIN | POLLHUP | POLLERR)) readRemote();
        // The read may have ended the call and closed the socket, so the state is checked again.
        if (state_ == CallState::online && (events & POLLOUT)) writeRemote(now);
        break;
    case CallState::hangingUp:
        if (events & POLLOUT) {
            writeRemote(now);
        } else if (events & (POLLHUP | POLLERR)) {
            endCall(CallEnd::dtrDropped);  // the far end is gone: nothing more can go out
        }
        break;
    case CallState::idle:
        break;
    }
}

// SO_ERROR holds the result of the non-blocking connect: 0 when it succeeded, otherwise the error
// that sends the attempt to the next address.
void TcpSocket::dialOutcome() {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) {
        connected(Telnet::Role::dialling);
        return;
    }
    if (err == ECONNREFUSED) refused_ = true;
    tryNextAddress();
}

int listeningPort(Line& line) {
    // The cast gives null for a line of another kind, which then counts as not listening.
    auto* socket = dynamic_cast<TcpSocket*>(&line);
    return socket ? socket->listenPort() : 0;
}

}  // namespace line
