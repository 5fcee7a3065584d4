// The scripted remote and the session fixture of the protocol tests.
#include "tests/support/itl_remote.h"

#include <cstdio>
#include <ctime>

#include "common/pc/pc.h"
#include "common/serial/serial.h"
#include "netcall/itl/blocks.h"
#include "netcall/itl/requests.h"
#include "tests/support/board_files.h"

namespace itltest {

Remote::Remote(dos::VirtualClock& clock) : clock_(clock), line_(clock, 1) {
    // One rule for the whole script: its predicate sees every byte the program writes.
    line_.onSent([this](std::string_view since) { return ready(since); }, [this](line::ScriptedLine&) { fire(); });
}

bool Remote::ready(std::string_view since) {
    // The line calls this predicate once for each byte written, which keeps sentAt_ in step with
    // sent(). The time is therefore noted before the script is looked at, even when no steps are
    // left.
    sentAt_.push_back(clock_.nowMs());
    // The pattern may lie anywhere in the bytes since the last firing. A step added after its
    // pattern went by still fires, but not before the next byte is written.
    return !steps_.empty() && since.find(steps_.front().pattern) != std::string_view::npos;
}

void Remote::fire() {
    // The first step is the one just matched, so the queue must not be empty here. Steps with an
    // empty pattern behind it fire in the same pass, and each delay counts from now, not from the
    // step before: delays of 10 and 50 arrive at 10 and 50 ms.
    do {
        line_.send(steps_.front().bytes, steps_.front().delayMs);
        steps_.pop_front();
    } while (!steps_.empty() && steps_.front().pattern.empty());
}

Remote& Remote::on(std::string pattern, std::string bytes, int delayMs) {
    // With nothing queued ahead, a step without a pattern has no earlier firing to follow, so it
    // fires here. This is decided before the push, which fills the queue and moves the pattern
    // away.
    bool now = steps_.empty() && pattern.empty();
    steps_.push_back({std::move(pattern), std::move(bytes), delayMs});
    if (now) fire();
    return *this;
}

void Remote::dropCarrierAfter(const std::string& pattern, int delayMs) {
    // This is a rule beside the script, with its own count of bytes, so it uses up no step. It
    // fires once, and the drop time is known from then on, before the carrier has actually gone;
    // until then it is -1.
    line_.onSent(
        pattern,
        [this, delayMs](line::ScriptedLine& line) {
            droppedAt_ = clock_.nowMs() + delayMs;
            line.setCarrier(false, delayMs);
        },
        1);
}

std::string repeat(char c, int n) { return std::string(n, c); }

std::string toWire(const std::string& file) {
    std::string wire;
    for (char c : file) wire += c == '\n' ? '\r' : c == '\x80' ? '\0' : c;
    return wire;
}

std::string spoolOnDisk(const std::string& wire) {
    std::string disk;
    for (char c : wire) {
        // This does not simply reverse toWire: CR and LF each become a full line end, so CR LF on
        // the wire gives two.
        if (c == '\0') disk += '\x80';
        else if (c == '\r' || c == '\n') disk += "\r\n";
        else disk += c;
    }
    return disk;
}

std::string stamp() {
    dos::LocalTime t = dos::localTime();
    char text[16];
    std::snprintf(text, sizeof text, "(%02d:%02d)", t.hour, t.minute);
    return text;
}

std::string padded(const std::string& bytes) {
    std::string data = bytes.substr(0, 128);
    // "AB" becomes A, B, NUL and 125 spaces. Input of 128 bytes or more is cut to 128 and carries
    // no NUL.
    if (data.size() < 128) data += '\0';
    data.resize(128, ' ');
    return data;
}

std::string requestData(uint8_t code, const std::string& text) {
    return padded(std::string(1, static_cast<char>(code)) + text);
}

std::string frame(const std::string& data, int number, bool eot, bool lowFirst) {
    // The checksum covers the data alone, not the three header bytes. A number above 255 wraps:
    // 257 is sent as 1 with complement 254. With 128 data bytes the frame is 133 bytes long, or
    // 134 with EOT.
    uint16_t crc = blockChecksum(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
    char high = static_cast<char>(crc >> 8), low = static_cast<char>(crc & 0xFF);
    std::string wire;
    wire += '\x01';
    wire += static_cast<char>(number & 0xFF);
    wire += static_cast<char>(255 - (number & 0xFF));
    wire += data;
    wire += lowFirst ? low : high;
    wire += lowFirst ? high : low;
    if (eot) wire += '\x04';
    return wire;
}

std::string requestBlock(uint8_t code, const std::string& text) { return frame(requestData(code, text)); }

std::string requestFrame(const Netcall& nc, int type) {
    ItlBlock block;
    // The program's own builder fills the block, so the frame follows whatever nc's settings hold
    // at the time of the call.
    buildRequestBlock(nc, type, block);
    return frame(std::string(block.begin(), block.end()));
}

std::time_t sessionStart() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // Months count from 0, so 11 is December. The -1 below lets mktime work out whether summer
    // time applies.
    t.tm_mon = 11;
    t.tm_mday = 22;
    t.tm_hour = 10;
    t.tm_min = 15;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

Session::Session() {
    testsupport::BoardFiles(dir.path()).folders({"NET", "TMP"});
    nc.config.homePath = home();
    nc.config.messagePath = home();
    nc.netList.localNodeName = "Velmora Test";
    nc.netList.localNodeId = "US 555 0100";
    nc.netList.nodeCount = 1;
    nc.netList.nodes[0].name = "Far Board";
    nc.netList.nodes[0].phone = "123";
    // Machine and driver are reset before the remote plugs in, and the port is set up last, when
    // the line and the interrupt handler are in place.
    pc::resetMachine();
    resetSerialDriver();
    remote = std::make_unique<Remote>(clock);  // plugs itself into COM1
    installSerialHandler();
    setupSerialPort(1, 2400, 8, 1, 0, 0, 0, 1);
}

Session::~Session() {
    // The port is restored while the line is still plugged in; the remote then unplugs itself
    // before the machine is reset.
    restoreSerialPort();
    remote.reset();
    pc::resetMachine();
    resetSerialDriver();
}

}  // namespace itltest
