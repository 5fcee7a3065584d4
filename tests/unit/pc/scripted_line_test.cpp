// The scripted far end: timed sends, reactions to what the program sends, carrier, silence.
// Read here by polling the UART, without the driver.
#include <gtest/gtest.h>

#include "common/dos/clock.h"
#include "common/pc/pc.h"
#include "common/pc/uart.h"
#include "tests/support/scripted_line.h"

namespace {

constexpr uint16_t com1 = pc::com1Base;

// Reading the receive buffer lets the next waiting byte in and sets data-ready again, so the loop
// collects everything that has arrived by now. It does not move the clock.
std::string polled() {
    std::string got;
    while (pc::inp(com1 + uart::lsr) & uart::lsrbits::dr) got.push_back(static_cast<char>(pc::inp(com1 + uart::rbr)));
    return got;
}

void program(const std::string& bytes) {
    for (char c : bytes) pc::outp(com1 + uart::thr, static_cast<uint8_t>(c));
}

class Scripted : public ::testing::Test {
protected:
    // The reset runs before a test plugs in its own line. That line is local to the test body, so
    // it is gone before the fixture's clock and the closing reset.
    Scripted() { pc::resetMachine(); }
    ~Scripted() override { pc::resetMachine(); }
    dos::VirtualClock clock;
    dos::ScopedClock useClock{clock};
};

TEST_F(Scripted, SendsArriveAtTheirTime) {
    line::ScriptedLine remote(clock, 1);
    remote.send("now");
    remote.send("later", 1500);
    remote.sendAt(700, "at700");
    EXPECT_EQ(polled(), "now");
    // The clock goes to 1000, past 700 but short of 1500; the second pause takes it to 2000.
    dos::pauseMs(1000);
    EXPECT_EQ(polled(), "at700");
    dos::pauseMs(1000);
    EXPECT_EQ(polled(), "later");
}

TEST_F(Scripted, RepliesFollowWhatWasSent) {
    line::ScriptedLine remote(clock, 1);
    remote.reply("C", "block", 10);
    // The last argument limits the rule to one firing, so the two 0x06 bytes sent later bring a
    // single "once".
    remote.reply("\x06", "once", 0, 1);
    program("xC");
    EXPECT_EQ(polled(), "");  // a reply never arrives inside the write that caused it
    dos::pauseMs(9);
    EXPECT_EQ(polled(), "");
    dos::pauseMs(1);
    EXPECT_EQ(polled(), "block");
    // Sent at 10 ms: "once" has no delay and is due first, while "block" is due at 20, which the
    // next pause just reaches.
    program("\x06\x06" "C");
    dos::pauseMs(10);
    EXPECT_EQ(polled(), "onceblock");
    // The index counts the bytes sent: 1 is the 'C' written at 0 ms, 2 the first 0x06 at 10 ms.
    EXPECT_EQ(remote.sentAt(1), 0);
    EXPECT_EQ(remote.sentAt(2), 10);
    // takeSent empties the record as it returns it, which the next line confirms.
    EXPECT_EQ(remote.takeSent(), "xC\x06\x06" "C");
    EXPECT_EQ(remote.sentBytes(), "");
}

TEST_F(Scripted, PatternsMatchOnlyBytesSentSinceTheLastFiring) {
    line::ScriptedLine remote(clock, 1);
    int fired = 0;
    remote.onSent("ABA", [&](line::ScriptedLine&) { ++fired; });
    program("ABABA");  // "ABA" then "BA": the second needs a fresh A B A
    EXPECT_EQ(fired, 1);
    // The "BA" left over from before plus this one reads "BABA", whose last three bytes match.
    program("BA");
    EXPECT_EQ(fired, 2);
    // The predicate sees the bytes sent since its rule was added, not the seven before it, so "xy"
    // gives size 2 and "z" makes it 3.
    int id = remote.onSent([](std::string_view s) { return s.size() == 3; }, [&](line::ScriptedLine& r) {
        r.setCarrier(false);
    });
    program("xy");
    EXPECT_TRUE(remote.carrier());
    program("z");
    EXPECT_FALSE(remote.carrier());
    remote.removeRule(id);
    remote.setCarrier(true);
    // Three bytes again, which would drop the carrier if the rule were still there.
    program("123");
    EXPECT_TRUE(remote.carrier());
}

TEST_F(Scripted, SilenceCancelsWhatWasPlanned) {
    line::ScriptedLine remote(clock, 1);
    remote.send("never", 100);
    remote.reply("?", "no");
    remote.setCarrier(false, 50);
    // Cancels the planned send, the reply rule and the carrier drop due at 50 ms. A send made
    // afterwards works as usual.
    remote.goSilent();
    program("?");
    dos::pauseMs(500);
    EXPECT_EQ(polled(), "");
    EXPECT_TRUE(remote.carrier());
    remote.send("after");
    EXPECT_EQ(polled(), "after");
}

TEST_F(Scripted, RecordsDtrFormatAndCarrierInTheModemStatus) {
    line::ScriptedLine remote(clock, 2);
    pc::biosSerial(0, 0xE3, 1);  // 9600 8N1 on COM2
    EXPECT_EQ(remote.format(), (line::Format{9600, 8, 'N', 1}));
    pc::outp(pc::com2Base + uart::mcr, uart::mcrbits::dtr);
    pc::outp(pc::com2Base + uart::mcr, 0);
    pc::outp(pc::com2Base + uart::mcr, uart::mcrbits::dtr);
    EXPECT_TRUE(remote.dtr());
    // DTR went up, down and up again: going down counts, coming back does not.
    EXPECT_EQ(remote.dtrDrops(), 1);
    EXPECT_EQ(pc::biosSerial(3, 0, 1) & 0x80, 0x80);
    remote.setCarrier(false, 200);
    dos::pauseMs(200);
    EXPECT_EQ(pc::biosSerial(3, 0, 1) & 0x80, 0);
}

TEST_F(Scripted, DestroyedLineLeavesNoEventsBehind) {
    {
        line::ScriptedLine remote(clock, 1);
        remote.send("gone", 100);
    }
    // The line unplugs itself on destruction, without a reset of the machine.
    EXPECT_EQ(pc::attachedLine(0), nullptr);
    dos::pauseMs(200);  // the event finds the line gone and does nothing
    EXPECT_EQ(polled(), "");
}

}  // namespace
