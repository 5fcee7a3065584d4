// The TCP transport under the modem and the TCP lines: connect, listen, accept, pacing, telnet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/line/io_thread.h"
#include "common/line/line.h"
#include "common/line/telnet.h"

struct addrinfo;

namespace line {

struct SocketSettings {
    bool pace = false;          // data at the port's line speed, 10 bits a byte
    bool telnet = false;        // IAC doubling and option negotiation on the TCP side
    int dialTimeoutMs = 30000;  // a connection not made by then has failed
    int listenPort = 0;         // 0: a free port the system picks (see listeningPort)
    std::string listenAddress;  // empty: every interface
};

// Why a connection attempt came to nothing.
enum class DialFailure { unreachable, refused, timedOut };
// Why a call (or an attempt still connecting) ended.
enum class CallEnd {
    dtrDropped,  // the program hung up
    cancelled,   // the device gave up an attempt still connecting
    lost,        // the far end closed, or the connection failed
};
// hangingUp: DTR dropped during a call; the bytes the program gave before it still go out (at
// the line's pace), then the call ends.
enum class CallState { idle, dialing, online, hangingUp };

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// What a device may ask of the transport it runs on; every call comes on the I/O thread.
class Transport {
public:
    virtual CallState state() const = 0;
    virtual bool dtr() const = 0;
    virtual int speed() const = 0;
    // Starts connecting; the outcome is callConnected() or dialFailed().
    virtual void connectTo(const std::string& host, int port) = 0;
    // Ends the call or the attempt; callEnded(reason) follows.
    virtual void endCall(CallEnd reason) = 0;
    // The connection of an accepted caller becomes the call.
    virtual void takeCall(int fd) = 0;
    // An accepted caller kept waiting until answered or rejected; one at a time.
    virtual void holdCaller(int fd) = 0;
    virtual bool callerWaiting() const = 0;
    virtual void answerCaller() = 0;
    virtual void rejectCaller() = 0;
    // Bytes for the program, after what is already on its way.
    virtual void toProgram(const std::string& bytes) = 0;

protected:
    ~Transport() = default;
};

// What a line built on the transport (modem, tcp: or listen: line) decides: when to connect,
// what to do with callers and what the program hears besides the data. Called on the I/O
// thread only.
class SocketDevice {
public:
    virtual ~SocketDevice() = default;
    virtual void dtrRaised() {}
    // A byte from the program while no call is up.
    virtual void commandByte(uint8_t /*byte*/) {}
    // A byte from the program while connecting; false drops it, true keeps it for the call.
    virtual bool byteWhileDialing() { return false; }
    virtual void callConnected() {}
    virtual void dialFailed(DialFailure /*why*/) {}
    virtual void callEnded(CallEnd /*why*/) {}
    // A caller was accepted: take the call, hold the caller or close the descriptor.
    virtual void callerArrived(int fd) = 0;
    // False leaves callers waiting in the listen queue.
    virtual bool takingCallers() const { return true; }
    // The device's own timed steps, and when the next one is due (at most `next`).
    virtual void timedStep(TimePoint /*now*/) {}
    virtual TimePoint nextTimedStep(TimePoint next) const { return next; }
};

// A line whose far end is a TCP connection. It owns its I/O thread and its device, and stops
// the one before the other is gone.
class TcpSocket final : public Line, private Transport {
public:
    // The device is made for the transport it will drive.
    using DeviceMaker = std::function<std::unique_ptr<SocketDevice>(Transport&)>;
    TcpSocket(const SocketSettings& settings, const DeviceMaker& makeDevice);
    ~TcpSocket() override;

    // Opens the listening socket of settings.listenPort; false with error when it cannot.
    bool openListener(std::string& error);
    // The port listened on; 0 when not listening.
    int listenPort() const { return boundPort_; }
    // Takes the first caller before the line runs, waiting up to waitMs (0: as long as it
    // takes; breaks are checked meanwhile). False when none came.
    bool awaitCaller(int waitMs = 0);

    void start(Receiver* receiver) override;
    void stop() override;
    void resume() override;
    bool writable() override;
    void write(uint8_t byte) override;
    // DTR changes queue with the bytes, so a byte written after DTR rose meets it raised.
    void setDtr(bool on) override;
    bool carrier() override { return carrier_; }
    std::string peerAddress() override;
    void setFormat(const Format& format) override;

private:
    // ---- the transport as its device sees it
    CallState state() const override { return state_; }
    bool dtr() const override { return dtrSeen_; }
    int speed() const override { return speed_; }
    void connectTo(const std::string& host, int port) override;
    void endCall(CallEnd reason) override;
    void takeCall(int fd) override;
    void holdCaller(int fd) override { caller_ = fd; }
    bool callerWaiting() const override { return caller_ >= 0; }
    void answerCaller() override;
    void rejectCaller() override;
    void toProgram(const std::string& bytes) override;

    // Which descriptors one turn of the I/O thread waits on.
    struct PollSet;

    size_t buffer() const;
    bool pacing() const { return settings_.pace && speed_ > 0; }
    std::chrono::microseconds byteTime() const;

    void run();
    // The steps due at `now`: the end of a hang-up, the program's bytes, a dial that timed
    // out, the device's own, the bytes for the program.
    void dueSteps(TimePoint now);
    void dialTimedOut();
    PollSet pollSet(TimePoint now) const;
    // How long the thread may sleep before its next timed step.
    int pollTimeoutMs(TimePoint now);
    void socketReady(short events, TimePoint now);
    // The connection attempt finished: connected, or the next address is tried.
    void dialOutcome();
    void applyDtr(bool dtr);
    void hangUp();
    // When the bytes waiting to go out should be out at the latest.
    TimePoint lastByteDue() const;
    // On stop: what the program handed over still goes out, unless the far end stops taking it.
    void finishSending();
    void takeProgramBytes();
    void tryNextAddress();
    void forgetAddresses();
    // Online: dialling out follows the remote's telnet, answering a caller leads it.
    void connected(Telnet::Role role);
    void acceptCaller();
    void readRemote();
    void writeRemote(TimePoint now);
    void deliver(TimePoint now);
    // How many of `waiting` bytes may go now (at most `most`), at the line speed when paced.
    size_t pacedCount(TimePoint& next, size_t waiting, size_t most, TimePoint now);
    void setCarrier(bool on);
    void noteTowardsRemote();

    SocketSettings settings_;
    std::atomic<bool> carrier_{false};
    std::atomic<int> speed_{0};
    std::atomic<size_t> towardsRemote_{0};
    std::mutex mutex_;
    // Marks of DTR changes among the program's bytes.
    static constexpr int dtrDown = -1, dtrUp = -2;
    std::deque<int> input_;  // bytes and DTR changes from the program, under mutex_
    std::string peer_;       // the far end of the call, under mutex_

    // Owned by the I/O thread.
    CallState state_ = CallState::idle;
    bool dtrSeen_ = false;
    bool writableSeen_ = true;
    int sock_ = -1;    // connecting or connected
    int caller_ = -1;  // an incoming call not yet answered
    int listen_ = -1;
    int boundPort_ = 0;
    TimePoint dialDeadline_{};
    TimePoint sendDeadline_{};  // of the bytes still going out at a hang-up or stop
    addrinfo* addresses_ = nullptr;
    addrinfo* nextAddress_ = nullptr;
    bool refused_ = false;
    Telnet telnet_;
    std::deque<uint8_t> outgoing_;        // towards the remote, escaped
    std::deque<uint8_t> whileDialing_;    // kept while connecting, sent once connected
    std::deque<uint8_t> towardsProgram_;  // results, echo and data
    TimePoint txNext_{}, rxNext_{};

    std::unique_ptr<SocketDevice> device_;
    IoThread io_;
};

// The TCP port a line listens on (useful with listenPort 0 in tests); 0 if none.
int listeningPort(Line& line);

}  // namespace line
