// The receiving side of the protocol fed by a remote whose every byte comes from the input,
// on the virtual clock through the modelled UART and the real driver.
//
// Input: a byte choosing the operation (bits 0-1), WXMODEM (bit 2), debug mode (bit 3) and
// whether mail waits to be sent as well (bit 4), then steps. A step is a header byte
//   bits 0-1  0 raw bytes (a length byte, then the bytes), 1 a block (number, length, data
//             padded to 128 with a NUL and spaces, checksum), 2 the same followed by EOT,
//             3 carrier (bit 3: on)
//   bit 2     wait for a byte from the program (the next input byte) before acting
//   bit 3     for blocks: a wrong checksum
//   bits 4-7  delay in half seconds after the step before it, or after the awaited byte
// Once the steps are used up the remote falls silent, and the timeouts end the session.
// A file received whole (operation 0b01) from a remote that sent nothing but good frames is read
// back and held against them: whole blocks, each one of the frames after the one before it, and
// never a block sent again at once after a lost ACK (the same frame twice in a row) stored
// twice. (Garbled frames are left out of the check: a block the receiver rebuilds after a NAK
// may hold zeros for bytes that never came, as the protocol has it.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/dos/file.h"
#include "common/msgbase/msgbase.h"
#include "common/pc/pc.h"
#include "common/serial/serial.h"
#include "netcall/itl/blocks.h"
#include "netcall/itl/callsetup.h"
#include "netcall/itl/receiving.h"
#include "netcall/itl/requests.h"
#include "netcall/itl/transfer.h"
#include "netcall/netcall.h"
#include "netcall/spool/incoming.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/netcall_board.h"
#include "tests/support/scripted_line.h"

namespace {

struct Step {
    bool waits = false;
    uint8_t awaited = 0;
    int64_t delayMs = 0;
    bool carrier = false;  // kind 3
    bool isCarrier = false;
    bool goodFrame = false;  // a block with its right checksum
    std::string bytes;
};

std::vector<Step> parseSteps(const uint8_t* data, size_t size) {
    std::vector<Step> steps;
    size_t at = 0;
    auto next = [&]() -> int { return at < size ? data[at++] : -1; };
    while (at < size) {
        const int header = next();
        Step step;
        step.delayMs = (header >> 4) * 500;
        if (header & 4) {
            const int awaited = next();
            if (awaited < 0) break;
            step.waits = true;
            step.awaited = uint8_t(awaited);
        }
        const int kind = header & 3;
        if (kind == 3) {
            step.isCarrier = true;
            step.carrier = (header & 8) != 0;
        } else if (kind == 0) {
            int length = next();
            if (length < 0) break;
            for (; length > 0 && at < size; --length) step.bytes += char(next());
        } else {
            const int number = next();
            int length = next();
            if (length < 0) break;
            length %= 129;
            std::string block;
            for (; length > 0 && at < size; --length) block += char(next());
            if (block.size() < 128) block += '\0';
            block.resize(128, ' ');
            uint16_t crc = blockChecksum(reinterpret_cast<const uint8_t*>(block.data()), 128);
            if (header & 8) crc ^= 0x5A5A;
            step.goodFrame = (header & 8) == 0;
            step.bytes += char(itl::SOH);
            step.bytes += char(number);
            step.bytes += char(255 - number);
            step.bytes += block;
            step.bytes += char(crc >> 8);
            step.bytes += char(crc & 0xFF);
            if (kind == 2) step.bytes += char(itl::EOT);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// Plays the steps on the scripted line, each after the one before it.
class Player {
public:
    Player(dos::VirtualClock& clock, line::ScriptedLine& line, std::vector<Step> steps)
        : clock_(clock), line_(line), steps_(std::move(steps)) {}
    void start() { arm(); }
    // Every byte the remote has sent, in order.
    const std::string& sent() const { return sent_; }
    // True while the remote has sent good frames only.
    bool onlyGoodFrames() const { return onlyGood_; }

private:
    void arm() {
        if (next_ >= steps_.size()) return;
        const Step& step = steps_[next_];
        if (!step.waits) {
            clock_.after(step.delayMs, [this] { act(); });
            return;
        }
        const char awaited = char(step.awaited);
        const int64_t delay = step.delayMs;
        line_.onSent([awaited](std::string_view sent) { return sent.find(awaited) != std::string_view::npos; },
                     [this, delay](line::ScriptedLine&) { clock_.after(delay, [this] { act(); }); }, 1);
    }
    void act() {
        const Step& step = steps_[next_++];
        if (step.isCarrier) {
            line_.setCarrier(step.carrier);
        } else {
            line_.send(step.bytes);
            sent_ += step.bytes;
        }
        if (!step.goodFrame) onlyGood_ = false;
        arm();
    }

    dos::VirtualClock& clock_;
    line::ScriptedLine& line_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    std::string sent_;
    bool onlyGood_ = true;
};

constexpr size_t blockBytes = 128;
constexpr size_t frameBytes = 3 + blockBytes + 2;  // SOH, number, complement, data, CRC

// A byte as the receiver stores it.
char stored(char wire) {
    if (wire == 0) return char(0x80);
    if (wire == '\r') return '\n';
    return wire;
}

void checkReceived(const std::string& file, const std::string& wire) {
    if (file.size() % blockBytes != 0) __builtin_trap();
    std::string bytes(wire.size(), '\0');
    for (size_t i = 0; i < wire.size(); ++i) bytes[i] = stored(wire[i]);
    size_t from = 0, before = std::string::npos;
    for (size_t at = 0; at < file.size(); at += blockBytes) {
        const std::string_view block(file.data() + at, blockBytes);
        // The frame right after an identical one with the same number is its resend: the
        // block stored next must come from another frame.
        auto resend = [&](size_t found) {
            return before != std::string::npos && before >= 2 && found == before + frameBytes &&
                   wire[found - 2] == wire[before - 2] && block == std::string_view(file.data() + at - blockBytes, blockBytes);
        };
        size_t found = bytes.find(block, from);
        while (found != std::string::npos && resend(found)) found = bytes.find(block, found + 1);
        if (found == std::string::npos) __builtin_trap();  // stored but never sent so, or a resend stored twice
        before = found;
        from = found + blockBytes;
    }
}

constexpr const char* roomList = "BASEROOM,1,0,0\r\nMail,0,0,0\r\nSYSTEM,0,0,0\r\nTech,1,0,3\r\n";

// A board with one node and one shared room that has a spool file waiting.
void setUpBoard(Netcall& nc, const std::string& home, bool mail) {
    if (mail)
        fuzz::writeFile(home + "/TMP/SPOOL001.000", "ASysop\x80" "TFar Sysop\x80" "D93Dec21\x80" "C2:05 pm\x80"
                                                    "NVelmora\x80" "RMail\x80" "MPrivate words.\n\x80");
    fuzz::writeFile(home + "/TMP/SPOOL003.000",
                    "ASysop\x80" "D93Dec21\x80" "C2:05 pm\x80" "NVelmora\x80" "RTech\x80" "M"
                    "A message body.\nSecond line.\n\x80");
    fuzz::setUpNetcall(nc, home);
    nc.netRooms.netRoomCount = 2;
    nc.netRooms.entries[0] = NetRoomRecord{"Tech", 3, 0, 0};
    nc.netRooms.entries[1] = NetRoomRecord{"Mail", 1, 0, 0};
    readRoomList(nc.messageBase, false);
}

// What the remote sent, for the check of a file received whole.
void exercise(Netcall& nc, int operation, const Player& remote) {
    switch (operation) {
    case 0: {
        ItlBlock block;
        receiveReply(nc, block);
        break;
    }
    case 1: {
        const std::string path = nc.config.homePath + "TMP\\SPOOL.IN";
        dos::File spool = dos::File::open(path, "w", dos::CtrlZ::isData);
        if (!receiveFile(nc, "Tech", spool) || !spool.close()) break;
        dos::File back = dos::File::open(path, "r", dos::CtrlZ::isData);
        std::string file;
        for (int c; (c = back.getc()) != EOF;) file += char(c);
        if (remote.onlyGoodFrames()) checkReceived(file, remote.sent());
        break;
    }
    case 2:
        if (getSharedRooms(nc)) translateSpoolIn(nc);
        break;
    default:
        if (waitForConnection(nc)) translateSpoolIn(nc);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    static dos::ScriptedInput noKeys;
    dos::setConsoleInput(&noKeys);
    if (size < 1) return 0;
    const int operation = data[0] & 3;
    const bool wx = data[0] & 4;
    const bool debug = data[0] & 8;
    const bool mail = data[0] & 16;

    const std::string home = fuzz::makeBoard("board", roomList, 4);
    dos::VirtualClock clock(0);
    dos::ScopedClock useClock(clock);
    {
        Netcall nc;
        nc.transferMode = wx ? wxmodem : xmodemCrc;
        nc.options.debugMode = debug;
        setUpBoard(nc, home, mail);
        pc::resetMachine();
        resetSerialDriver();
        auto remote = std::make_unique<line::ScriptedLine>(clock, 1);
        installSerialHandler();
        setupSerialPort(1, 2400, 8, 1, 0, 0, 0, 1);
        Player player(clock, *remote, parseSteps(data + 1, size - 1));
        player.start();
        try {
            exercise(nc, operation, player);
        } catch (const dos::ProgramEnd&) {
            // Ten silent seconds end the session: an outcome, not a fault.
        }
        restoreSerialPort();
        remote.reset();
        pc::resetMachine();
        resetSerialDriver();
    }
    return 0;
}
