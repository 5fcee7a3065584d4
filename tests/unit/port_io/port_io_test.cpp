// The caller's byte-level line operations over a scripted line on the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "common/dos/clock.h"
#include "common/pc/pc.h"
#include "common/pc/uart.h"
#include "common/serial/serial.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"
#include "tests/support/scripted_line.h"
#include "tests/support/support.h"

namespace {

// The machine and the driver as at program start, before the line is plugged in.
struct PowerOn {
    PowerOn() {
        pc::resetMachine();
        resetSerialDriver();
    }
};

class Modem : public ::testing::Test {
protected:
    Modem() {
        installSerialHandler();
        setupSerialPort(1, 2400, 8, 1, 0, 0, 0, 1);
    }
    ~Modem() override {
        pc::resetMachine();
        resetSerialDriver();
    }
    PowerOn powerOn;
    dos::VirtualClock clock;
    dos::ScopedClock useClock{clock};
    line::ScriptedLine remote{clock, 1};
    Netcall nc;
    testsupport::ConsoleCapture console;
};

TEST_F(Modem, SendByteEchoForms) {
    struct Case {
        int value;
        std::string shown;
        char sent;
    };
    for (const Case& c : {Case{'A', "A", 'A'}, Case{13, "\r\n", 13}, Case{7, "^G", 7}, Case{1, "^A", 1},
                          Case{0, "^@", 0}, Case{8, "\b", 8}, Case{127, "\x7f", 127}, Case{' ', " ", ' '},
                          Case{0xE9, "\xe9", '\xe9'},
                          // bytes held as signed characters show in the caret form
                          Case{-128, "^\xc0", '\x80'}, Case{-1, "^?", '\xff'}}) {
        console.clear();
        remote.clearSent();
        EXPECT_EQ(sendByte(c.value, 1), c.value);
        EXPECT_EQ(console.text(), c.shown) << c.value;
        EXPECT_EQ(remote.sentBytes(), std::string(1, c.sent)) << c.value;
    }
    console.clear();
    sendByte('x', 0);
    EXPECT_EQ(console.text(), "");
}

TEST_F(Modem, ReceiveByteEchoForms) {
    struct Case {
        char received;
        std::string shown;
    };
    for (const Case& c : {Case{'A', "A"}, Case{'\0', ""}, Case{8, "\b"}, Case{127, "\b"}, Case{10, "\n"},
                          Case{13, "\r"}, Case{7, "\a"}, Case{'\xe9', "\xe9"}}) {
        console.clear();
        remote.send(std::string(1, c.received));
        EXPECT_EQ(receiveByte(1), static_cast<uint8_t>(c.received));
        EXPECT_EQ(console.text(), c.shown) << int(c.received);
    }
}

TEST_F(Modem, ReceiveByteOnAnEmptyRingIsZeroAtOnce) {
    EXPECT_EQ(receiveByte(1), 0);
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(clock.nowMs(), 0);
}

TEST_F(Modem, DrainInputEchoesOnlyInDebugMode) {
    remote.send("junk");
    EXPECT_EQ(drainInput(nc), 1);
    EXPECT_EQ(serialBytesHeld(), 0);
    EXPECT_EQ(console.text(), "");
    nc.options.debugMode = true;
    remote.send("more");
    drainInput(nc);
    EXPECT_EQ(console.text(), "more");
}

TEST_F(Modem, WaitForByteSkipsWrongBytesAsMisses) {
    remote.send("\x78\x79\x06" "after");
    EXPECT_EQ(waitForByte(nc, 0x06, 500), 1);
    EXPECT_EQ(serialBytesHeld(), 5);  // only the three bytes up to ACK were taken
    EXPECT_EQ(clock.nowMs(), 0);      // bytes were held: the pauses after the misses end at once
}

TEST_F(Modem, WaitForByteComparesEightBits) {
    remote.send("\x86");
    EXPECT_EQ(waitForByte(nc, 0x186, 500), 1);
}

TEST_F(Modem, WaitForByteGivesUpAfterTenPauses) {
    EXPECT_EQ(waitForByte(nc, 'C', 1000), 0);
    EXPECT_EQ(clock.nowMs(), 10000);
}

TEST_F(Modem, WaitForByteFindsALateByteEarly) {
    remote.send("C", 3500);
    EXPECT_EQ(waitForByte(nc, 'C', 1000), 1);
    EXPECT_EQ(clock.nowMs(), 3500);
}

TEST_F(Modem, ByteArrivingInTheTenthPauseIsLeftInTheRing) {
    remote.send("\x06", 4700);
    EXPECT_EQ(waitForByte(nc, 0x06, 500), 0);
    EXPECT_EQ(serialBytesHeld(), 1);
}

TEST_F(Modem, TenWrongBytesAreTenMisses) {
    remote.send("0123456789\x06");
    EXPECT_EQ(waitForByte(nc, 0x06, 500), 0);
    EXPECT_EQ(serialBytesHeld(), 1);
}

TEST_F(Modem, TimedReadReturnsALateByte) {
    remote.send("\xba", 4000);
    EXPECT_EQ(timedRead(nc, 1), 0xBA);
    EXPECT_EQ(clock.nowMs(), 4000);
    EXPECT_EQ(console.text(), "");  // never echoed
}

TEST_F(Modem, TimedReadEndsTheSessionAfterTenSilentSeconds) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::EndThrows ends;
    restoreSerialPort();  // the port already put back: the end has nothing to hang up
    remote.send("late", 10500);
    try {
        timedRead(nc, 0);
        FAIL() << "timedRead returned";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_EQ(clock.nowMs(), 10000);
}

// Silence cuts a session short as far as whoever runs it set: the run ends the program, the
// passes get the abort's whole ending and go back to their runner, one call goes back at once
// for its runner to end in order.
TEST_F(Modem, SilenceEndsTheSessionAsFarAsItsScopeReaches) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::EndThrows ends;
    restoreSerialPort();  // the port already put back: the end has nothing to hang up
    struct Case {
        SessionScope scope;
        const char* name;
        int status;  // the program's end, -1 for none
        bool abortLogged;
    } cases[] = {
        {SessionScope::run, "run", 0, true},
        {SessionScope::passes, "passes", -1, true},
        {SessionScope::call, "call", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.clear();
        bool cut = false;
        const int status = testsupport::endStatus([&] {
            cut = !runSession(nc, {c.scope}, [&] {
                timedRead(nc, 0);
                FAIL() << "timedRead returned";
            });
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(cut, c.status == -1);
        EXPECT_EQ(console.text().find("Net session aborted!") != std::string::npos, c.abortLogged) << console.text();
        EXPECT_EQ(nc.sessionEnding.scope, SessionScope::run);  // the runner's ending went with it
    }
}

// A lost carrier cuts a session at once only where its runner watches the line; elsewhere
// the remote has its ten seconds.
TEST_F(Modem, LostCarrierCutsOnlyAWatchedSession) {
    for (bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        const int64_t start = clock.nowMs();
        remote.setCarrier(false, 3000);
        EXPECT_FALSE(runSession(nc, {SessionScope::call, watched}, [&] { timedRead(nc, 0); }));
        EXPECT_EQ(clock.nowMs() - start, watched ? 3000 : 10000);
        EXPECT_FALSE(nc.sessionEnding.carrierWatched);
        remote.setCarrier(true);
    }
}

TEST_F(Modem, HangUpDrainsRestoresAndDropsDtr) {
    remote.send("left over");
    clock.after(500, [this] { remote.send("during"); });
    hangUp(nc);
    EXPECT_EQ(pc::inp(pc::com1Base + uart::mcr), 0x00);
    EXPECT_EQ(pc::inp(pc::com1Base + uart::ier), 0x00);
    EXPECT_FALSE(remote.dtr());
    EXPECT_EQ(remote.dtrDrops(), 1);
    EXPECT_FALSE(serialPortOpen());
    EXPECT_EQ(clock.nowMs(), 2000);  // the full pause, though bytes came during it
    EXPECT_EQ(serialBytesHeld(), 0);
    EXPECT_EQ(pc::getVector(0x0C), pc::powerOnVector(0x0C));
}

TEST_F(Modem, HangUpOfAPortNeverSetUpTouchesNoUart) {
    pc::resetMachine();
    resetSerialDriver();
    hangUp(nc);
    EXPECT_EQ(pc::inp(pc::com1Base + uart::mcr), 0x00);
    EXPECT_FALSE(serialPortOpen());
}

}  // namespace
