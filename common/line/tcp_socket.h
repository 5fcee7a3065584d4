// The TCP transport under the modem and the TCP lines: connect, listen, accept, pacing, telnet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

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

// A line whose far end is a TCP connection. The device built on it (modem, tcp: or listen:
// line) decides when to connect, what to do with callers and what the program hears besides
// the data; each one stops the thread in its own destructor, before its part is gone.
class TcpSocket : public Line {
public:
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

protected:
    using SteadyClock = std::chrono::steady_clock;
    using TimePoint = SteadyClock::time_point;
    // hangingUp: DTR dropped during a call; the bytes the program gave before it still go out
    // (at the line's pace), then the call ends.
    enum class State { idle, dialing, online, hangingUp };

    explicit TcpSocket(const SocketSettings& settings);

    // ---- for the device, on the I/O thread
    State state() const { return state_; }
    bool dtr() const { return dtrSeen_; }
    int speed() const { return speed_; }
    // Starts connecting; the outcome is callConnected() or dialFailed().
    void connectTo(const std::string& host, int port);
    // Ends the call or the attempt; callEnded(reason) follows.
    void endCall(CallEnd reason);
    // The connection of an accepted caller becomes the call.
    void takeCall(int fd);
    // An accepted caller kept waiting until answered or rejected; one at a time.
    void holdCaller(int fd);
    bool callerWaiting() const { return caller_ >= 0; }
    void answerCaller();
    void rejectCaller();
    // Bytes for the program, after what is already on its way.
    void toProgram(const std::string& bytes);

private:
    // ---- what the device decides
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

    size_t buffer() const;
    bool pacing() const { return settings_.pace && speed_ > 0; }
    std::chrono::microseconds byteTime() const;

    void run();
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
    bool held();
    // How many of `waiting` bytes may go now (at most `most`), at the line speed when paced.
    size_t pacedCount(TimePoint& next, size_t waiting, size_t most, TimePoint now);
    void setCarrier(bool on);
    void noteTowardsRemote();

    SocketSettings settings_;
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
    static constexpr int dtrDropped = -1, dtrRaised_ = -2;
    std::deque<int> input_;  // bytes and DTR changes from the program, under mutex_
    std::string peer_;       // the far end of the call, under mutex_

    // Owned by the I/O thread.
    State state_ = State::idle;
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
};

// The TCP port a line listens on (useful with listenPort 0 in tests); 0 if none.
int listeningPort(Line& line);

}  // namespace line
