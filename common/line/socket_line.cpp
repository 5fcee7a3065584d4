// The emulated Hayes modem over TCP, and the direct tcp: and listen: lines: one I/O thread
// runs commands, dialling, ringing, the connection, telnet and pacing.
#include "common/line/socket_line.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/dos/breaks.h"
#include "common/dos/console.h"
#include "common/line/wake.h"
#include "common/line/telnet.h"

namespace line {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// What is read ahead towards the program before the socket is left unread.
constexpr size_t readAhead = 4096;
// Bytes the modem takes from the program before it reports its transmitter busy: a small
// buffer when the data is paced, so the program is paced with it.
constexpr size_t pacedBuffer = 16;
constexpr size_t unpacedBuffer = 65536;

// Changes ASCII letters only and keeps the length, so an index found in the upper-case copy also
// fits the original text; execute relies on this when it cuts the dial string out of the untouched
// line.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Text made only of blanks and line ends gives an empty string, which callers test for instead of
// a separate failure value.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A phone number as compared with the phone book: digits and letters, no punctuation.
std::string normaliseNumber(const std::string& s) {
    // Both sides of the phone book comparison pass through here, so "(555) 12-34" and "555.1234"
    // both become "5551234".
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.' && c != '/') out.push_back(c);
    }
    return upper(out);
}

// True for an empty string as well. Digits with dots count as a number, while a colon or a letter
// other than W, P or T makes the text a host name for dial.
bool looksLikeNumber(const std::string& s) {
    for (char c : s) {
        if (!(c >= '0' && c <= '9') && !std::strchr(" -(),/.*#WwPpTt", c)) return false;
    }
    return true;
}

// "host:port" or "host" (telnet's port 23); "[v6]:port" too. False when the port is bad.
bool splitTarget(const std::string& target, std::string& host, int& port) {
    std::string t = trim(target);
    // The default is set before any parsing, so every return that finds no port leaves telnet's 23
    // in place.
    port = 23;
    size_t colon = t.rfind(':');
    if (!t.empty() && t[0] == '[') {
        size_t close = t.find(']');
        if (close == std::string::npos) return false;
        host = t.substr(1, close - 1);
        if (close + 1 == t.size()) return !host.empty();
        if (t[close + 1] != ':') return false;
        // With "[v6]:8023" the bracket ends at index 3, so the port colon is the one at 4 and
        // colons inside the brackets are never taken for it.
        colon = close + 1;
    } else if (colon != std::string::npos && t.find(':') != colon) {
        host = t;  // a bare IPv6 address
        return true;
    } else {
        host = colon == std::string::npos ? t : t.substr(0, colon);
    }
    if (colon == std::string::npos) return !host.empty();
    std::string digits = t.substr(colon + 1);
    // The five digit limit keeps atoi within range; "host:" fails here for want of digits, and
    // "host:70000" passes here but fails the range test below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::atoi(digits.c_str());
    return !host.empty() && port > 0 && port <= 65535;
}

// Resetting to -1 makes a second close do nothing, so a descriptor number the system has since
// reused is not closed by mistake. The rest of the class reads -1 as no socket.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The port's side only queues bytes and DTR changes in input_ and writes to the wake pipe. The I/O
// thread in run takes them out, drives the state from command through dialing to online, and keeps
// two queues: outgoing_ for the remote and towardsProgram_ for the receiver. mutex_ guards input_,
// held_ and resumes_; the atomics carry single values across threads; the I/O thread alone touches
// the other call state while it runs.
class SocketModem final : public Line {
public:
    explicit SocketModem(const ModemSettings& settings) : settings_(settings) {
        openWakePipe(wake_);
        resetRegisters();
    }
    // The thread must have ended before the descriptors go, since it polls and reads them without
    // a lock.
    ~SocketModem() override {
        stop();
        closeFd(sock_);
        closeFd(caller_);
        closeFd(listen_);
        closeWakePipe(wake_);
    }

    // Must succeed before awaitCaller or start, because both work on the listen_ it opens.
    bool openListener(std::string& error);
    // Takes the first caller before the line runs, showing that it waits.
    void awaitCaller();
    int listenPort() const { return boundPort_; }

    // Stopping first makes a second start replace the earlier thread. The receiver is set before
    // the thread exists, so run sees it from its first pass.
    void start(Receiver* receiver) override {
        stop();
        receiver_ = receiver;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
    // The flag is raised before the wake, so the thread finds it set when poll returns. The
    // receiver is cleared only after the join, as the thread may still be calling it until then.
    void stop() override {
        if (!thread_.joinable()) return;
        stopping_ = true;
        wakeUp(wake_);
        thread_.join();
        receiver_ = nullptr;
    }
    // Counting the resume as well as clearing held_ lets deliver notice one that arrives while the
    // receiver is still returning its refusal.
    void resume() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
            ++resumes_;
        }
        wakeUp(wake_);
    }
    // Adds what the thread has not yet taken to what it has taken but not sent, so bytes keep
    // counting as they move between the queues. With pacing on, 10 queued and 6 outgoing reach 16
    // and the modem reports busy.
    bool writable() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return input_.size() + towardsRemote_.load() < buffer();
    }
    // Nothing is refused here; the limit holds only if the caller asks writable first.
    void write(uint8_t byte) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            input_.push_back(byte);
        }
        wakeUp(wake_);
    }
    // DTR changes queue with the bytes, so a byte written after DTR rose meets it raised.
    void setDtr(bool on) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            input_.push_back(on ? dtrRaised : dtrDropped);
        }
        wakeUp(wake_);
    }
    bool carrier() override { return carrier_; }
    // The wake makes run work out its poll timeout again, since a new speed changes when the next
    // paced byte is due.
    void setFormat(const Format& format) override {
        speed_ = format.speed;
        wakeUp(wake_);
    }

private:
    // In command no call socket is open, in dialing sock_ is still connecting, and in online it
    // carries data.
    enum State { command, dialing, online };

    size_t buffer() const { return settings_.pace ? pacedBuffer : unpacedBuffer; }
    bool pacing() const { return settings_.pace && speed_ > 0; }
    // Ten bits a byte: at 9600 this gives 10000000 / 9600 = 1041 microseconds. The max keeps a
    // speed of 0 from dividing by zero.
    microseconds byteTime() const { return microseconds(10'000'000 / std::max(1, speed_.load())); }

    void run();
    void applyDtr(bool dtr);
    void takeProgramBytes();
    void commandByte(uint8_t byte);
    void execute(const std::string& line);
    void dial(std::string dialString);
    void startDial(const std::string& host, int port, bool quiet);
    void tryNextAddress();
    void connected();
    void dropCall(const char* resultText);
    void answerCaller();
    void rejectCaller();
    void acceptCaller();
    void readRemote();
    void writeRemote(TimePoint now);
    void deliver(TimePoint now);
    bool held();
    // How many of `waiting` bytes may go now (at most `most`), at the line speed when paced.
    size_t pacedCount(TimePoint& next, size_t waiting, size_t most, TimePoint now);
    void result(const std::string& text);
    void toProgram(const std::string& bytes) { towardsProgram_.insert(towardsProgram_.end(), bytes.begin(), bytes.end()); }
    // The exchange returns the old value, so the receiver hears of a change only and not of a
    // repeated state. During awaitCaller there is no receiver yet, hence the null test.
    void setCarrier(bool on) {
        if (carrier_.exchange(on) != on && receiver_) receiver_->statusChanged();
    }
    // Register 0 at zero means no automatic answer. Registers 3, 4 and 5 hold the carriage return,
    // line feed and backspace codes that commandByte compares with, so a program can change them.
    void resetRegisters() {
        registers_.fill(0);
        registers_[3] = 13;
        registers_[4] = 10;
        registers_[5] = 8;
        echo_ = true;
    }
    // Publishes the size of outgoing_, which other threads may not read directly, and reports only
    // the step from full to having room. It must be called without mutex_ held, because writable
    // locks it.
    void noteTowardsRemote() {
        bool was = writableSeen_;
        towardsRemote_ = outgoing_.size();
        bool now = writable();
        writableSeen_ = now;
        if (now && !was && receiver_) receiver_->statusChanged();
    }

    ModemSettings settings_;
    Receiver* receiver_ = nullptr;
    std::thread thread_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    bool held_ = false;     // under mutex_
    uint64_t resumes_ = 0;  // under mutex_: a resume that overtakes a refusal wins
    std::atomic<bool> carrier_{false};
    std::atomic<int> speed_{0};
    std::atomic<size_t> towardsRemote_{0};
    std::mutex mutex_;
    // Both are negative, so they cannot be confused with a byte of 0 to 255 in the same queue.
    static constexpr int dtrDropped = -1, dtrRaised = -2;
    std::deque<int> input_;  // bytes and DTR changes from the program, under mutex_

    // Owned by the I/O thread.
    State state_ = command;
    bool dtrSeen_ = false;
    // What noteTowardsRemote last saw; it starts true because an empty modem has room.
    bool writableSeen_ = true;
    bool echo_ = true;
    std::array<int, 256> registers_{};
    std::string commandLine_;
    int sock_ = -1;     // connecting or connected
    int caller_ = -1;   // an incoming call not yet answered
    int listen_ = -1;
    int boundPort_ = 0;
    int rings_ = 0;
    TimePoint nextRing_{};
    TimePoint dialDeadline_{};
    // Owns the list from getaddrinfo. nextAddress_ only points into it, so the two are cleared
    // together whenever the list is freed.
    addrinfo* addresses_ = nullptr;
    addrinfo* nextAddress_ = nullptr;
    bool refused_ = false;
    bool quietDial_ = false;
    Telnet telnet_;
    std::deque<uint8_t> outgoing_;        // towards the remote, escaped
    std::deque<uint8_t> towardsProgram_;  // results, echo and data
    // The earliest time the next paced byte may leave in each direction; each direction has its
    // own clock, so sending does not slow receiving.
    TimePoint txNext_{}, rxNext_{};
};

bool SocketModem::openListener(std::string& error) {
    bool wanted = settings_.mode == ModemSettings::answer || settings_.listening;
    // Without a listener this is still success: listen_ stays -1, which run leaves out of its
    // poll, and the port reads as 0.
    if (!wanted) return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string port = std::to_string(settings_.listenPort);
    // A null host together with AI_PASSIVE yields the wildcard address, which means every
    // interface.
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
        // Clearing IPV6_V6ONLY lets the one IPv6 socket take IPv4 callers too, whatever the
        // system's default is.
        if (use->ai_family == AF_INET6) ::setsockopt(listen_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (listen_ < 0 || ::bind(listen_, use->ai_addr, use->ai_addrlen) != 0 || ::listen(listen_, 4) != 0) {
        // The text is built from errno before the cleanup calls, which may change it.
        error = "cannot listen on port " + port + ": " + std::strerror(errno);
        ::freeaddrinfo(found);
        closeFd(listen_);
        return false;
    }
    ::freeaddrinfo(found);
    // The port is read back from the socket because a requested port 0 is replaced by one the
    // system picks.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &size);
    boundPort_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

void SocketModem::awaitCaller() {
    dos::conPrintf("Waiting for a call on port %d...\n", boundPort_);
    // The 200 ms limit brings breakCheckpoint round regularly while nobody calls. A caller that
    // vanished before accept4 leaves sock_ at -1 and the wait goes on.
    while (sock_ < 0) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 200) == 1) sock_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        dos::breakCheckpoint();
    }
    connected();
}

// Direct and answer lines carry data only, so result texts are dropped for them and callers need
// not check the mode.
void SocketModem::result(const std::string& text) {
    if (settings_.mode == ModemSettings::hayes) toProgram("\r\n" + text + "\r\n");
}

void SocketModem::applyDtr(bool dtr) {
    if (dtr == dtrSeen_) return;
    dtrSeen_ = dtr;
    if (!dtr) {
        // DTR dropped: the modem hangs up; the program is not listening for a result.
        if (state_ != command) dropCall(nullptr);
        return;
    }
    // A direct line dials each time DTR rises, and quietly, as it has no results to give. Dropping
    // and raising DTR is therefore how a program retries or redials.
    if (settings_.mode == ModemSettings::direct && state_ == command) {
        startDial(settings_.directHost, settings_.directPort, true);
    }
}

void SocketModem::takeProgramBytes() {
    std::deque<int> items;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping takes the whole queue in one short lock, so the program can go on writing while
        // commands and dialling run.
        items.swap(input_);
    }
    for (int item : items) {
        if (item < 0) {
            applyDtr(item == dtrRaised);
            continue;
        }
        uint8_t b = static_cast<uint8_t>(item);
        // The state is looked at anew for each item because an earlier one may change it: DTR
        // dropping in mid batch ends the call, and the bytes behind it no longer reach the remote.
        if (state_ == online) {
            telnet_.escapeOutgoing(b, outgoing_, settings_.telnet);
        } else if (state_ == dialing) {
            // Any key aborts a dial, as on a real modem.
            if (settings_.mode == ModemSettings::hayes) dropCall("NO CARRIER");
        } else if (settings_.mode == ModemSettings::hayes && dtrSeen_) {
            commandByte(b);
        }
    }
    // Once for the whole batch, after input_ was emptied and outgoing_ filled, so the count that
    // writable uses is current again.
    noteTowardsRemote();
}

void SocketModem::commandByte(uint8_t byte) {
    // The echo comes before the byte is judged, so carriage returns, backspaces and bytes past the
    // length limit are echoed as well.
    if (echo_) towardsProgram_.push_back(byte);
    if (byte == registers_[3]) {
        std::string line = commandLine_;
        // Cleared before the command runs, so the next byte starts a fresh line however execute
        // returns.
        commandLine_.clear();
        execute(line);
    } else if (byte == registers_[5] || byte == 127) {
        if (!commandLine_.empty()) commandLine_.pop_back();
    } else if (byte == registers_[4]) {
        // a line feed after the carriage return
    } else if (commandLine_.size() < 255) {
        commandLine_.push_back(static_cast<char>(byte));
    }
}

void SocketModem::execute(const std::string& raw) {
    std::string line = trim(raw);
    std::string cmd = upper(line);
    // Like a real modem, look for the attention characters: whatever came before them on the
    // line (noise, or bytes sent while no call was up) is not part of the command.
    const size_t attention = cmd.find("AT");
    if (attention == std::string::npos) return;  // not a command: no answer
    line.erase(0, attention);
    cmd.erase(0, attention);
    // Starts behind "AT". A bare "AT" skips the loop and gets just OK.
    size_t pos = 2;
    // Reads digits at pos and gives 0 when there are none, so "E" equals "E0". It stops once the
    // value reaches 100000, which keeps the int from overflowing; a digit left over is then read
    // as a command and ends in ERROR.
    auto number = [&] {
        int value = 0;
        while (pos < cmd.size() && cmd[pos] >= '0' && cmd[pos] <= '9' && value < 100000) {
            value = value * 10 + (cmd[pos++] - '0');
        }
        return value;
    };
    // Replies gather here and go out ahead of the final OK. A later ERROR on the same line leaves
    // them unsent.
    std::string info;
    while (pos < cmd.size()) {
        char c = cmd[pos++];
        switch (c) {
        case ' ':
            break;
        case 'E':
            echo_ = number() != 0;
            break;
        case 'H':
            number();
            if (caller_ >= 0) rejectCaller();
            break;
        case 'I':
            number();
            info += "\r\nVelmora emulated modem\r\n";
            break;
        case 'Z':
            number();
            resetRegisters();
            break;
        case 'S': {
            int reg = number();
            // A register needs "=" or "?" behind it, so a line that ends at the number is an
            // error. In "S0=2" number gives 0, pos stands on "=", and the second number gives 2.
            if (reg > 255 || pos >= cmd.size()) {
                result("ERROR");
                return;
            }
            if (cmd[pos] == '=') {
                ++pos;
                // The cap at 255 keeps the value to one byte: "S0=300" stores 255.
                registers_[reg] = std::min(number(), 255);
            } else if (cmd[pos] == '?') {
                ++pos;
                char text[8];
                std::snprintf(text, sizeof text, "%03d", registers_[reg]);
                info += "\r\n" + std::string(text) + "\r\n";
            } else {
                result("ERROR");
                return;
            }
            break;
        }
        case 'A':
            if (caller_ >= 0) {
                answerCaller();
            } else {
                result("NO CARRIER");
            }
            // Answering ends the line: anything behind the A is ignored, and connected gives the
            // result in place of OK.
            return;
        case 'D':
            toProgram(info);
            // The rest of the line is the dial string, taken from the text in its original case.
            // No OK follows, as the result comes from the dial itself.
            dial(line.substr(pos));
            return;
        case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'Q': case 'T': case 'V':
        case 'W': case 'X': case 'Y':
            // Settings of a real modem that change nothing here.
            number();
            break;
        case '&': case '\\': case '%':
            if (pos < cmd.size()) ++pos;
            number();
            break;
        default:
            result("ERROR");
            return;
        }
    }
    toProgram(info);
    result("OK");
}

void SocketModem::dial(std::string dialString) {
    dialString = trim(dialString);
    // One leading T or P, for tone or pulse, is removed along with a closing semicolon, so
    // "T555-1234;" is looked up as "555-1234".
    if (!dialString.empty() && (dialString[0] == 'T' || dialString[0] == 't' || dialString[0] == 'P' || dialString[0] == 'p')) {
        dialString = trim(dialString.substr(1));
    }
    if (!dialString.empty() && dialString.back() == ';') dialString.pop_back();
    std::string target;
    if (!settings_.phoneBook.empty() && !dialString.empty()) {
        // The book is opened for each dial, so an edited entry counts from the next call. The
        // first match wins, and a book that cannot be read acts like an empty one.
        std::ifstream book(settings_.phoneBook);
        std::string entry, want = normaliseNumber(dialString);
        while (std::getline(book, entry)) {
            entry = trim(entry);
            if (entry.empty() || entry[0] == '#') continue;
            // The number ends at the first blank, so a number in the book must be written without
            // spaces. An entry with nothing behind the number is skipped.
            size_t space = entry.find_first_of(" \t");
            if (space == std::string::npos) continue;
            if (normaliseNumber(entry.substr(0, space)) == want) {
                target = trim(entry.substr(space));
                break;
            }
        }
    }
    if (target.empty()) {
        // A number nobody is listed under reaches no one.
        if (dialString.empty() || looksLikeNumber(dialString)) {
            result("NO CARRIER");
            return;
        }
        target = dialString;
    }
    std::string host;
    int port;
    if (!splitTarget(target, host, port)) {
        result("ERROR");
        return;
    }
    startDial(host, port, false);
}

void SocketModem::startDial(const std::string& host, int port, bool quiet) {
    quietDial_ = quiet;
    refused_ = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A dial that failed on all its addresses leaves its list behind, so it is freed here before
    // the new lookup.
    if (addresses_) ::freeaddrinfo(addresses_);
    addresses_ = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses_) != 0) {
        addresses_ = nullptr;
        if (!quiet) result("NO CARRIER");
        return;
    }
    nextAddress_ = addresses_;
    state_ = dialing;
    // One deadline covers all addresses of the host together; trying the next one does not extend
    // it.
    dialDeadline_ = SteadyClock::now() + milliseconds(settings_.dialTimeoutMs);
    tryNextAddress();
}

void SocketModem::tryNextAddress() {
    closeFd(sock_);
    // Each address leaves the list before it is tried, so a later call continues behind it. An
    // attempt that fails at once moves on within the loop.
    while (nextAddress_) {
        addrinfo* a = nextAddress_;
        nextAddress_ = a->ai_next;
        sock_ = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (sock_ < 0) continue;
        // Even a connect that succeeds at once waits for POLLOUT in run, so there is a single path
        // from dialing to connected.
        if (::connect(sock_, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) return;
        if (errno == ECONNREFUSED) refused_ = true;
        closeFd(sock_);
    }
    state_ = command;
    // refused_ stays set across addresses: if one refused and the last merely failed, the result
    // is still BUSY.
    if (!quietDial_) result(refused_ ? "BUSY" : "NO CARRIER");
}

void SocketModem::connected() {
    if (addresses_) ::freeaddrinfo(addresses_);
    addresses_ = nextAddress_ = nullptr;
    // Turns off Nagle's algorithm, which would otherwise hold back single typed characters while
    // earlier data awaits its acknowledgement.
    int one = 1;
    ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    state_ = online;
    // Each call starts with fresh telnet state, so nothing negotiated with the previous host
    // carries over. The offer is queued ahead of program data.
    telnet_ = Telnet{};
    if (settings_.telnet) telnet_.offer(outgoing_);
    int speed = speed_;
    // The speed is the port's own setting, such as "CONNECT 9600"; before any format is set it is
    // 0 and the plain word is sent.
    result(speed > 0 ? "CONNECT " + std::to_string(speed) : "CONNECT");
    setCarrier(true);
}

// Ends a call or a dial in progress; a null text gives no result. Bytes for the remote are thrown
// away, but towardsProgram_ is kept, so the program still gets what arrived before the hang-up,
// followed by the result.
void SocketModem::dropCall(const char* resultText) {
    setCarrier(false);
    closeFd(sock_);
    if (addresses_) ::freeaddrinfo(addresses_);
    addresses_ = nextAddress_ = nullptr;
    outgoing_.clear();
    state_ = command;
    if (resultText) result(resultText);
}

void SocketModem::acceptCaller() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // Judged before the mode, as both kinds of listening line take a caller only when no call,
    // dial or ringing caller is present.
    bool free = state_ == command && caller_ < 0;
    if (settings_.mode == ModemSettings::answer) {
        if (free && dtrSeen_) {
            sock_ = fd;
            connected();
        } else {
            ::close(fd);  // busy
        }
        return;
    }
    if (!free) {
        ::close(fd);
        return;
    }
    caller_ = fd;
    rings_ = 0;
    // Due at once, so the first RING comes on the next pass of run and not a full interval later.
    nextRing_ = SteadyClock::now();
}

void SocketModem::answerCaller() {
    // The descriptor moves to sock_ and caller_ is cleared, so it has one owner and the ringing
    // stops.
    sock_ = caller_;
    caller_ = -1;
    connected();
}

void SocketModem::rejectCaller() { closeFd(caller_); }

void SocketModem::readRemote() {
    uint8_t buffer[1024];
    ssize_t got = ::recv(sock_, buffer, sizeof buffer, 0);
    if (got > 0) {
        // Incoming data goes to the program's queue, while telnet replies may join outgoing_,
        // which is why the count is refreshed afterwards.
        for (ssize_t i = 0; i < got; ++i) telnet_.incoming(buffer[i], towardsProgram_, outgoing_, settings_.telnet);
        noteTowardsRemote();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        dropCall("NO CARRIER");
    }
}

size_t SocketModem::pacedCount(TimePoint& next, size_t waiting, size_t most, TimePoint now) {
    if (!pacing()) return std::min(waiting, most);
    // A line that was idle does not save up time for a burst.
    if (next < now - milliseconds(50)) next = now;
    size_t count = 0;
    // Lets through each byte whose time has come and advances the clock by one byte time. At 2400,
    // with next 10 ms behind, the steps of 4166 microseconds release 3 bytes and leave next about
    // 2.5 ms ahead.
    while (count < waiting && count < most && next <= now) {
        ++count;
        next += byteTime();
    }
    return count;
}

void SocketModem::writeRemote(TimePoint now) {
    uint8_t chunk[1024];
    size_t size = pacedCount(txNext_, outgoing_.size(), sizeof chunk, now);
    if (size == 0) return;
    // Copied, not removed, because send may take fewer bytes; only the ones it took are erased
    // below.
    std::copy(outgoing_.begin(), outgoing_.begin() + static_cast<long>(size), chunk);
    ssize_t put = ::send(sock_, chunk, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + put);
        // Paced bytes the socket did not take now go out later at their own time.
        if (pacing() && static_cast<size_t>(put) < size) txNext_ -= byteTime() * static_cast<int>(size - static_cast<size_t>(put));
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        dropCall("NO CARRIER");
    }
    noteTowardsRemote();
}

bool SocketModem::held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

void SocketModem::deliver(TimePoint now) {
    if (towardsProgram_.empty() || held() || !receiver_) return;
    size_t allowed = pacedCount(rxNext_, towardsProgram_.size(), towardsProgram_.size(), now);
    if (allowed == 0) return;
    // Copied to a vector because the receiver needs one contiguous block. The bytes leave the
    // queue whatever it answers; a refusal only holds back those that follow.
    std::vector<uint8_t> chunk(towardsProgram_.begin(), towardsProgram_.begin() + static_cast<long>(allowed));
    towardsProgram_.erase(towardsProgram_.begin(), towardsProgram_.begin() + static_cast<long>(allowed));
    uint64_t resumes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Noted before the call, which runs without mutex_ so that the receiver may call back into
        // the line. If the count has moved by the time a refusal returns, a resume came in between
        // and holding now would miss it.
        resumes = resumes_;
    }
    if (!receiver_->received(chunk.data(), chunk.size())) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (resumes_ == resumes) held_ = true;
    }
}

void SocketModem::run() {
    while (!stopping_) {
        TimePoint now = SteadyClock::now();
        // Taken before the deadline test, so a key or a DTR drop already queued ends the dial
        // ahead of NO ANSWER.
        takeProgramBytes();
        if (state_ == dialing && now >= dialDeadline_) {
            closeFd(sock_);
            if (addresses_) ::freeaddrinfo(addresses_);
            addresses_ = nextAddress_ = nullptr;
            state_ = command;
            if (!quietDial_) result("NO ANSWER");
        }
        if (caller_ >= 0 && now >= nextRing_) {
            result("RING");
            ++rings_;
            nextRing_ = now + milliseconds(settings_.ringIntervalMs);
            // With register 0 at 2, the second RING answers, one ring interval after the first. At
            // 0, or with DTR down, the caller goes on ringing.
            if (registers_[0] > 0 && rings_ >= registers_[0] && dtrSeen_) answerCaller();
        }
        deliver(now);

        std::array<pollfd, 5> fds{};
        size_t n = 0;
        fds[n++] = {wake_[0], POLLIN, 0};
        int sockSlot = -1, listenSlot = -1, callerSlot = -1;
        if (sock_ >= 0) {
            short events = 0;
            if (state_ == dialing) events = POLLOUT;
            if (state_ == online) {
                // Leaving the socket unread once enough is queued lets TCP flow control slow the
                // remote down.
                if (towardsProgram_.size() < readAhead) events |= POLLIN;
                // Asked for only when a byte is due; an idle socket is nearly always writable and
                // would otherwise make poll return at once.
                if (!outgoing_.empty() && (!pacing() || txNext_ <= now)) events |= POLLOUT;
            }
            sockSlot = static_cast<int>(n);
            fds[n++] = {sock_, events, 0};
        }
        // A listen: line leaves callers waiting while it is busy or DTR is down.
        bool answering = settings_.mode != ModemSettings::answer || (state_ == command && dtrSeen_);
        if (listen_ >= 0 && answering) {
            listenSlot = static_cast<int>(n);
            fds[n++] = {listen_, POLLIN, 0};
        }
        if (caller_ >= 0) {
            callerSlot = static_cast<int>(n);
            // Only a hang-up is watched for. Data sent before the answer stays in the socket and
            // is read once the call is up.
            fds[n++] = {caller_, POLLRDHUP, 0};
        }
        // Wake for the next timed step.
        TimePoint next = now + milliseconds(1000);
        if (state_ == dialing) next = std::min(next, dialDeadline_);
        if (caller_ >= 0) next = std::min(next, nextRing_);
        if (pacing() && !outgoing_.empty()) next = std::min(next, txNext_);
        // While held there is nothing to time, and resume wakes the poll through the pipe.
        if (pacing() && !towardsProgram_.empty() && !held()) next = std::min(next, rxNext_);
        if (!pacing() && !towardsProgram_.empty() && !held()) next = now;
        // Adding 999 microseconds rounds up to whole milliseconds: 400 left becomes a wait of 1
        // and not 0, which would spin until the byte is due.
        int timeout = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<milliseconds>(next - now + microseconds(999)).count()));
        if (::poll(fds.data(), n, timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Poll may have waited up to a second, so the time is read again before writeRemote counts
        // the bytes due.
        now = SteadyClock::now();
        if (fds[0].revents) drainWakePipe(wake_);
        if (sockSlot >= 0 && fds[sockSlot].revents) {
            // While dialing, a report means the connect has finished, and SO_ERROR tells how.
            // Failure moves to the next address, which may end the dial.
            short ev = fds[sockSlot].revents;
            if (state_ == dialing) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0) {
                    connected();
                } else {
                    if (err == ECONNREFUSED) refused_ = true;
                    tryNextAddress();
                }
            } else if (state_ == online) {
                // Poll reports POLLHUP and POLLERR unasked; the read then fetches what is left or
                // finds the end of the call.
                if (ev & (POLLIN | POLLHUP | POLLERR)) readRemote();
                // The state is tested again because readRemote may just have dropped the call and
                // closed sock_.
                if (state_ == online && (ev & POLLOUT)) writeRemote(now);
            }
        }
        if (listenSlot >= 0 && fds[listenSlot].revents) acceptCaller();
        if (callerSlot >= 0 && caller_ >= 0 && fds[callerSlot].revents) closeFd(caller_);  // gave up
    }
    if (addresses_) ::freeaddrinfo(addresses_);
    addresses_ = nextAddress_ = nullptr;
}

// Unset, empty and exactly "0" are off; other values, even "no", are on.
bool flag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

ModemSettings modemSettingsFromEnvironment() {
    ModemSettings s;
    s.pace = flag("VELMORA_MODEM_PACE");
    s.telnet = flag("VELMORA_MODEM_TELNET");
    if (const char* v = std::getenv("VELMORA_MODEM_DIAL_TIMEOUT")) {
        int seconds = std::atoi(v);
        // Other values leave the default in place: "45" gives 45000 ms, while "0" or "abc" keeps
        // 30000.
        if (seconds > 0 && seconds <= 3600) s.dialTimeoutMs = seconds * 1000;
    }
    if (const char* v = std::getenv("VELMORA_MODEM_LISTEN")) {
        // "port" or "address:port"
        std::string text = v;
        // The last colon splits the text, so "2323" listens on every interface. A port outside 1
        // to 65535 leaves listening off without an error.
        size_t colon = text.rfind(':');
        std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
        int value = port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos
                        ? 0
                        : std::atoi(port.c_str());
        if (value > 0 && value <= 65535) {
            s.listening = true;
            s.listenPort = value;
            if (colon != std::string::npos) s.listenAddress = text.substr(0, colon);
        }
    }
    if (const char* v = std::getenv("VELMORA_PHONEBOOK")) s.phoneBook = v;
    return s;
}

std::unique_ptr<Line> openModem(const ModemSettings& settings, std::string& error) {
    auto modem = std::make_unique<SocketModem>(settings);
    // The port is opened here, before the line is started, so a port in use is reported to the
    // caller and not lost in the thread.
    if (!modem->openListener(error)) return nullptr;
    if (settings.mode == ModemSettings::answer && settings.awaitFirstCaller) modem->awaitCaller();
    return modem;
}

int listeningPort(Line& line) {
    // A line of another kind fails the cast and gives 0, the same as a modem that does not listen.
    auto* modem = dynamic_cast<SocketModem*>(&line);
    return modem ? modem->listenPort() : 0;
}

}  // namespace line
