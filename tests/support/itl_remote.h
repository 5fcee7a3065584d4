// A scripted remote board for protocol tests: a line on the virtual clock that answers what
// the program sends, step by step, and records every byte it was sent.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos/clock.h"
#include "netcall/netcall.h"
#include "tests/support/scripted_line.h"
#include "tests/support/support.h"

namespace itltest {

// The far end is the serial line's ScriptedLine; this adds a script of ordered steps, which
// reads like the exchange it plays, and the virtual time of every byte sent.
class Remote {
public:
    explicit Remote(dos::VirtualClock& clock);

    // Script steps, taken in order: when `pattern` has been sent (after the previous step's
    // match), the remote sends `bytes` delayMs later. An empty pattern fires as soon as the
    // step before it has fired.
    Remote& on(std::string pattern, std::string bytes, int delayMs = 10);
    Remote& then(std::string bytes, int delayMs = 10) { return on("", std::move(bytes), delayMs); }
    void setCarrier(bool on) { line_.setCarrier(on); }
    void setPeerAddress(std::string address) { line_.setPeerAddress(std::move(address)); }
    // Once `pattern` has been sent, the carrier drops delayMs later, at carrierDroppedAt().
    void dropCarrierAfter(const std::string& pattern, int delayMs);
    int64_t carrierDroppedAt() const { return droppedAt_; }
    // Every byte the program sent.
    const std::string& sent() const { return line_.sentBytes(); }
    // Virtual time at which sent()[index] was written.
    int64_t sentAt(size_t index) const { return sentAt_.at(index); }
    bool dtr() const { return line_.dtr(); }
    // The line itself, for reactions beside the script (carrier on a dial, a break).
    line::ScriptedLine& line() { return line_; }

private:
    struct Step {
        std::string pattern;
        std::string bytes;
        int delayMs;
    };
    // Fires the steps that need no more bytes; `since` is what was sent since the last firing.
    bool ready(std::string_view since);
    void fire();

    dos::VirtualClock& clock_;
    line::ScriptedLine line_;
    std::deque<Step> steps_;
    std::vector<int64_t> sentAt_;
    int64_t droppedAt_ = -1;
};

// --- wire bytes a remote sends ---

// 128 data bytes: code, text, NUL, spaces.
std::string requestData(uint8_t code, const std::string& text = "");
// SOH, number, complement, data, checksum (high first unless lowFirst), EOT when asked.
std::string frame(const std::string& data, int number = 1, bool eot = true, bool lowFirst = false);
// A request or reply block as sent on the wire.
std::string requestBlock(uint8_t code, const std::string& text = "");
// The request block of this type that nc sends, framed as on the wire.
std::string requestFrame(const Netcall& nc, int type);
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
