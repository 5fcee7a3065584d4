// Terminal mode's keys against a scripted remote: requests, typed bytes, the block prompt,
// the spool-file keys, hang-up and reopening, and the keys that only touch this board.
#include <gtest/gtest.h>

#include <string>

#include "common/dos/console.h"
#include "common/pc/pc.h"
#include "common/serial/serial.h"
#include "netcall/driver/schedule.h"
#include "netcall/driver/terminal.h"
#include "netcall/itl/requests.h"
#include "netcall/port_io.h"
#include "tests/support/itl_remote.h"
#include "tests/support/scripted_line.h"

namespace {

using namespace itltest;

// XMODEM's control bytes, kept as strings so that they can be joined to a frame, as in data + EOT.
const std::string ACK = "\x06", EOT = "\x04";

// A protocol session in terminal mode with keys typed by the test.
struct Terminal : Session {
    // The console input is one global pointer, set here to this object's own key queue. Two
    // Terminals alive at once would therefore take it from each other, so the loops build a new
    // one for each case.
    Terminal() {
        nc.options.terminalMode = true;
        dos::setConsoleInput(&keys);
    }
    // Runs before the member keys is destroyed, so the global pointer is not left on a dead queue.
    ~Terminal() { dos::setConsoleInput(nullptr); }
    // Hides the free function of the same name, so the call inside has to be qualified: an
    // unqualified one would find this one-argument member and not compile.
    std::string requestFrame(int type) const { return itltest::requestFrame(nc, type); }
    dos::ScriptedInput keys;
};

TEST(TerminalKeys, ExtendedKeysSendTheirRequests) {
    struct Case {
        int scan;
        int type;
        const char* label;
    } cases[] = {
        {0x13, 3, "Role Reversal\n"},    {0x17, 3, "Role Reversal\n"}, {0x22, 0, "GOOD\n"},
        {0x30, 5, "BAD/TERMINATE/HANGUP\n"}, {0x32, 7, "CHECK MAIL\n"}, {0x3B, 1, "I.D.\n"},
        {0x3C, 2, "XMODEM-CRC XFer\n"},  {0x3D, 4, "(All blank)\n"},  {0x3E, 6, "WXMODEM XFer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Terminal t;
        // Start in the other mode, so that the two protocol keys show their change.
        t.nc.transferMode = c.type == 2 ? wxmodem : xmodemCrc;
        t.keys.extended(c.scan);
        // An extended key gives 0 whatever it did; a plain key gives its own code, as the tests
        // further down expect.
        EXPECT_EQ(handleKey(t.nc), 0);
        EXPECT_EQ(t.remote->sent(), t.requestFrame(c.type));
        EXPECT_EQ(t.console(), std::string("\nSending Facility Request: ") + c.label);
        // Type 6 goes from xmodemCrc to wxmodem and type 2 the other way. The other seven cases
        // start in xmodemCrc and have to stay there.
        EXPECT_EQ(t.nc.transferMode, c.type == 6 ? wxmodem : xmodemCrc);
    }
}

TEST(TerminalKeys, UnlistedExtendedKeysOnlyAsk) {
    // F9, Alt-[, cursor down, Num Lock, Alt-Q, F11, F12, the key of an unknown sequence
    for (int scan : {0x43, 0x1A, 0x50, 0x45, 0x10, 0x85, 0x86, 0xFF}) {
        Terminal t;
        t.keys.extended(scan);
        EXPECT_EQ(handleKey(t.nc), 0) << scan;
        EXPECT_EQ(t.console(), " ?\n");
        EXPECT_EQ(t.remote->sent(), "");
    }
}

// The byte sent is the same in both modes; debug mode decides the echo alone. A control key is
// shown as a caret and its code plus 64: 1 gives 65, "A". 0xE9 as a signed character is -23, and
// -23 + 64 = 41, which is ")". Return and backspace are echoed as themselves, Return with a line
// feed added.
TEST(TerminalKeys, PlainKeysGoToTheModemEchoedInDebugMode) {
    struct Case {
        int key;
        std::string echo;
    } cases[] = {
        {'A', "A"}, {1, "^A"}, {13, "\r\n"}, {26, "^Z"}, {8, "\b"},
        {0xE9, "^)"},  // held as a signed character: shown in the caret form
    };
    for (const Case& c : cases) {
        for (bool debug : {true, false}) {
            Terminal t;
            t.nc.options.debugMode = debug;
            t.keys.type(std::string(1, static_cast<char>(c.key)));
            // The result is the unsigned code: 0xE9 comes back as 233, although its echo is worked
            // out from -23.
            EXPECT_EQ(handleKey(t.nc), c.key);
            EXPECT_EQ(t.remote->sent(), std::string(1, static_cast<char>(c.key)));
            EXPECT_EQ(t.console(), debug ? c.echo : "") << c.key;
        }
    }
}

// The block always carries 128 bytes: the line, two zero bytes, then spaces. HELLO gives 5 + 2 +
// 121 = 128. With 127 characters there is room for one zero byte, and from 128 on for none. The
// expected strings with zero bytes inside need an explicit length, or they would end at the first
// zero.
TEST(TerminalKeys, CtrlXSendsTheTypedLineAsOneBlock) {
    // Longer than both limits: the line is cut to 254 characters, with a message, and the block
    // then takes the first 128 of them.
    const std::string longLine(300, 'x');
    struct Case {
        const char* name;
        std::string typed;
        std::string data;
        bool cut;
    } cases[] = {
        {"HELLO", "HELLO\r", std::string("HELLO\0\0", 7) + repeat(' ', 121), false},
        {"128 and more: the first 128", longLine + "\r", repeat('x', 128), true},
        {"127: the terminator takes the last byte", repeat('y', 127) + "\r", repeat('y', 127) + '\0', false},
        {"empty", "\r", std::string(2, '\0') + repeat(' ', 126), false},
        // A keyboard whose input has ended gives Ctrl-Z: the line ends there.
        {"input ends", "HI", std::string("HI\0\0", 4) + repeat(' ', 124), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        t.keys.type("\x18" + c.typed);
        EXPECT_EQ(handleKey(t.nc), 24);
        // Comparing everything sent also shows that the block goes out once and that no typed
        // character reaches the line by itself.
        EXPECT_EQ(t.remote->sent(), frame(c.data));
        // Searching backwards from position 0 can match only at the start, so this tests how the
        // console text begins.
        EXPECT_EQ(t.console().rfind("\nXModem Block\n> ", 0), 0u);
        EXPECT_EQ(t.console().find("(line cut to its first 254 characters)\n") != std::string::npos, c.cut);
    }
}

TEST(TerminalKeys, SpoolFileKeysSendNetRoomZeroOrNothing) {
    // The file is written with "\n" at the line's end, and goes out with "\r" in its place.
    const std::string data = frame(padded("hello\r"), 1, false);
    // The length 6 keeps the closing zero byte: 1 for the first byte, 4 for the name, 1 for the
    // zero.
    const std::string request = frame(padded(std::string("\x05" "Tech\0", 6)));
    struct Case {
        int scan;
        bool withFile;
        std::string sent;  // what goes out first
    } cases[] = {
        {0x1F, false, ""}, {0x3F, false, ""},
        {0x1F, true, data + EOT},  // Alt-S: the file alone, no request
        {0x3F, true, request},     // F5: the room request first
    };
    for (const Case& c : cases) {
        Terminal t;
        t.nc.netRooms.entries[0] = {"Tech", 5, 0, 0};
        t.nc.netRooms.netRoomCount = 1;
        // The 005 in the file name is the number 5 of the room entered above.
        if (c.withFile) testsupport::writeHostFile(t.dir.file("TMP/SPOOL005.000"), "hello\n");
        // For F5 the remote answers the request with nothing and the following "C" with a block.
        // For Alt-S it acknowledges the data and then the end of the file.
        if (c.scan == 0x3F) {
            t.remote->on(request, "").on("C", requestBlock(0, "not here"));
        } else {
            t.remote->on(data, ACK).on(EOT, ACK);
        }
        t.keys.extended(c.scan);
        EXPECT_EQ(handleKey(t.nc), 0);
        EXPECT_EQ(t.remote->sent().substr(0, c.sent.size()), c.sent) << c.scan << c.withFile;
        if (c.sent.empty()) {
            EXPECT_EQ(t.console(), "");
        }
    }
}

// These keys work on the board's own files, so the remote must receive nothing. No help file is
// written here, which is why F10 reports it missing.
TEST(TerminalKeys, BoardKeysTranslateSpoolAndHelp) {
    struct Case {
        int scan;
        std::string shown;
    } cases[] = {
        {0x41, "\nSPOOL: Done!\n"},
        {0x42, "Spooling Rooms for Node 000 (Far Board): Done.\n\n"},
        {0x44, "\nHelp file not found.\n\n"},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.keys.extended(c.scan);
        EXPECT_EQ(handleKey(t.nc), 0);
        EXPECT_NE(t.console().find(c.shown), std::string::npos) << t.console();
        EXPECT_EQ(t.remote->sent(), "");
    }
}

// Runs on a scripted serial line instead of the Terminal fixture, since DTR, the speed and the
// open port are what is tested.
TEST(TerminalKeys, AltHHangsUpAndOpensThePortAgain) {
    dos::VirtualClock clock;
    dos::ScopedClock useClock(clock);
    testsupport::ConsoleCapture console;
    pc::resetMachine();
    resetSerialDriver();
    {
        // Port 2 has to agree with the first of the options below. The inner block ends the line's
        // life before the machine is reset.
        line::ScriptedLine remote(clock, 2);
        Netcall nc;
        nc.options = {2, 1200, true, true};
        openPort(nc);
        dos::ScriptedInput keys;
        dos::setConsoleInput(&keys);
        keys.extended(0x23);
        EXPECT_EQ(handleKey(nc), 0);
        dos::setConsoleInput(nullptr);
        // One drop with DTR raised again afterwards means that the port was hung up and then
        // opened anew.
        EXPECT_EQ(remote.dtrDrops(), 1);
        EXPECT_TRUE(remote.dtr());
        EXPECT_TRUE(serialPortOpen());
        EXPECT_EQ(remote.format().speed, 1200);
        // The whole exchange takes exactly two seconds of virtual time.
        EXPECT_EQ(clock.nowMs(), 2000);
        // The port is closed while the scripted line still exists.
        restoreSerialPort();
    }
    // The machine and the serial driver are global, so they are put back for whichever test runs
    // next.
    pc::resetMachine();
    resetSerialDriver();
}

}  // namespace
