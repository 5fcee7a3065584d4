// A far end for tests: plugged into a COM port, it speaks on the virtual clock and reacts to
// what the program sends.
//
//     dos::VirtualClock clock;
//     dos::ScopedClock useClock(clock);
//     line::ScriptedLine remote(clock, 1);          // COM1
//     remote.reply("C", block, 10);                 // each "C" sent: block arrives 10 ms later
//     remote.onSent("\x06", [](line::ScriptedLine& r) { r.setCarrier(false); }, 1);
//     remote.send("\x15");                          // arrives now
//     remote.send("late", 4000);                    // arrives 4 s of virtual time from now
//     ... run the code under test ...
//     EXPECT_EQ(remote.sentBytes(), "ATDT123\r");   // or takeSent(), which also forgets them
//
// Bytes are strings of raw bytes ("\x06", std::string(1, '\0')). Delivery goes through the
// modelled UART and the installed interrupt handler exactly as a real line's does, but on the
// foreground thread: immediate sends at once, later ones from the clock's events, which the
// program's pauses run. While the driver's ring is full the bytes wait on the line.
// A reaction runs inside the program's write; what it sends arrives at the next pause at the
// earliest, as a real remote's answer would.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos/clock.h"
#include "common/line/line.h"

namespace line {

class ScriptedLine : public Line {
public:
    using Action = std::function<void(ScriptedLine&)>;
    // The bytes the program sent since the rule was made or last fired.
    using Predicate = std::function<bool(std::string_view sentSinceLastFiring)>;

    // Plugs itself into COM port (1 or 2) of the machine; carrier is present.
    explicit ScriptedLine(dos::VirtualClock& clock, int port = 1);
    ~ScriptedLine() override;  // unplugs
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    // ---- the far end speaks
    // Bytes that arrive delayMs from now (0: at once, or at the next pause inside a reaction).
    void send(std::string_view bytes, int64_t delayMs = 0);
    // Bytes that arrive at virtual time atMs.
    void sendAt(int64_t atMs, std::string_view bytes);

    // ---- reactions to what the program sends; each returns an id for removeRule
    // Runs action each time the program's bytes since the rule last fired end with pattern;
    // times < 0 means every time, else the rule retires after that many firings.
    int onSent(std::string_view pattern, Action action, int times = -1);
    int onSent(Predicate predicate, Action action, int times = -1);
    // Shorthand: when pattern has been sent, answer with bytes delayMs later.
    int reply(std::string_view pattern, std::string_view bytes, int64_t delayMs = 0, int times = -1);
    void removeRule(int id);

    // ---- carrier and silence
    void setCarrier(bool on, int64_t delayMs = 0);
    // The far end's network address, as a TCP line would give it.
    void setPeerAddress(std::string address) { peer_ = std::move(address); }
    // Forgets every scheduled send and every reaction: the far end says nothing more.
    void goSilent();

    // ---- what the program did
    // Every byte the program put on the line, in order (XON and XOFF included).
    const std::string& sentBytes() const { return sent_; }
    // Virtual time at which sentBytes()[index] was written.
    int64_t sentAt(size_t index) const { return sentAt_.at(index); }
    // The bytes sent so far, forgetting them (as clearSent).
    std::string takeSent();
    void clearSent();
    bool dtr() const { return dtr_; }
    // How often DTR went from raised to dropped.
    int dtrDrops() const { return dtrDrops_; }
    // The speed and format the port was set to (speed 0 before any set-up).
    const Format& format() const { return format_; }

    // ---- Line
    bool asynchronous() const override { return false; }
    void start(Receiver* receiver) override { receiver_ = receiver; }
    void stop() override { receiver_ = nullptr; }
    void write(uint8_t byte) override;
    void setDtr(bool on) override;
    bool carrier() override { return carrier_; }
    std::string peerAddress() override { return peer_; }
    void setFormat(const Format& format) override { format_ = format; }

private:
    struct Rule {
        int id;
        Predicate predicate;
        Action action;
        int timesLeft;
        size_t since;
    };
    void deliver(const std::string& bytes);
    // Runs fn on the clock delayMs from now, unless the line went silent or is gone.
    void schedule(int64_t atMs, std::function<void()> fn);

    dos::VirtualClock& clock_;
    int portIndex_;
    Receiver* receiver_ = nullptr;
    std::string sent_;
    std::vector<int64_t> sentAt_;
    std::vector<Rule> rules_;
    int nextRuleId_ = 1;
    bool carrier_ = true;
    std::string peer_;
    bool dtr_ = false;
    int dtrDrops_ = 0;
    Format format_;
    int writing_ = 0;
    // Scheduled events hold this; it is reset when the line goes silent or is destroyed.
    std::shared_ptr<ScriptedLine*> token_;
};

}  // namespace line
