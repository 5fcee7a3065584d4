// A scripted remote board for protocol tests: a line on the virtual clock that answers what
// the program sends, step by step, and records every byte it was sent.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/dos/clock.h"
#include "common/line/line.h"
#include "netcall/netcall.h"
#include "tests/support/support.h"

namespace itltest {

class Remote : public line::Line {
public:
    explicit Remote(dos::VirtualClock& clock) : clock_(clock) {}

    bool asynchronous() const override { return false; }
    void start(line::Receiver* receiver) override { receiver_ = receiver; }
    void stop() override { receiver_ = nullptr; }
    void resume() override;
    void write(uint8_t byte) override;
    void setDtr(bool on) override { dtr_ = on; }
    bool carrier() override { return carrier_; }
    void setFormat(const line::Format&) override {}

    // Script steps, taken in order: when `pattern` has been sent (after the previous step's
    // match), the remote sends `bytes` delayMs later. An empty pattern fires as soon as the
    // step before it has fired.
    Remote& on(std::string pattern, std::string bytes, int delayMs = 10);
    Remote& then(std::string bytes, int delayMs = 10) { return on("", std::move(bytes), delayMs); }
    // Sends bytes delayMs from now, outside the script.
    void sendAfter(int delayMs, std::string bytes);
    void setCarrier(bool on);
    // Every byte the program sent.
    const std::string& sent() const { return sent_; }
    // Virtual time at which sent()[index] was written.
    int64_t sentAt(size_t index) const { return sentAt_.at(index); }
    bool scriptDone() const { return steps_.empty(); }
    bool dtr() const { return dtr_; }

private:
    struct Step {
        std::string pattern;
        std::string bytes;
        int delayMs;
    };
    void advance();
    void deliver(const std::string& bytes);

    dos::VirtualClock& clock_;
    line::Receiver* receiver_ = nullptr;
    std::string sent_;
    std::vector<int64_t> sentAt_;
    size_t matchFrom_ = 0;
    std::deque<Step> steps_;
    std::string held_;  // bytes the UART asked to hold back
    bool holding_ = false;
    bool dtr_ = false;
    bool carrier_ = true;
};

// --- wire bytes a remote sends ---

// 128 data bytes: code, text, NUL, spaces.
std::string requestData(uint8_t code, const std::string& text = "");
// SOH, number, complement, data, checksum (high first unless lowFirst), EOT when asked.
std::string frame(const std::string& data, int number = 1, bool eot = true, bool lowFirst = false);
// A request or reply block as sent on the wire.
std::string requestBlock(uint8_t code, const std::string& text = "");
// The 128 bytes padded with spaces after a NUL, as a sender ends a short block.
std::string padded(const std::string& bytes);
std::string repeat(char c, int n);
// A spool file's bytes as they go on the wire: LF -> CR, 0x80 -> NUL.
std::string toWire(const std::string& file);
// Received wire bytes as SPOOL.IN holds them on disk: NUL -> 0x80, CR -> LF, and every LF
// written as CR LF (a text file).
std::string spoolOnDisk(const std::string& wire);
// "(hh:mm)" of the virtual clock's time of day now, as logged lines begin.
std::string stamp();
// What one logged line adds to the session log on disk (a text file: CR LF).
inline std::string logged(const std::string& text) { return "\r\n  " + text; }

// 10:15:00 local time on a fixed day: logged lines of the first minute read "(10:15)".
std::time_t sessionStart();

// One program talking to one scripted remote on COM1 through the real driver, on a virtual
// clock, with a small board directory (NET\ and TMP\), console captured, ends thrown.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string home() const { return dir.path() + "/"; }
    std::string console() const { return capture.text(); }
    std::string hostFile(const std::string& relative) const { return testsupport::readHostFile(dir.file(relative)); }
    std::string log() const { return hostFile("NET/NETCALL.LOG"); }

    testsupport::TempDir dir;
    dos::VirtualClock clock{sessionStart()};
    dos::ScopedClock scopedClock{clock};
    testsupport::ConsoleCapture capture;
    testsupport::EndThrows endThrows;
    std::unique_ptr<Remote> remote;
    Netcall nc;
};

}  // namespace itltest
