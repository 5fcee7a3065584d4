// The modelled PC: when a received byte interrupts, the PIC's acknowledgement, the interrupt
// flag, the receive gate and the BIOS serial service.
#include <gtest/gtest.h>

#include <string>

#include "common/dos/clock.h"
#include "common/pc/pc.h"
#include "common/pc/uart.h"
#include "tests/support/scripted_line.h"

namespace {

constexpr uint16_t com1 = pc::com1Base;

// The handlers are plain functions without arguments, so what they see is left in these globals
// for the tests to check.
int calls = 0;
std::string taken;
// Starts true so that a false value proves a handler ran with the flag clear. The fixture does not
// set it again.
bool flagInside = true;

// Both steps are needed before the next byte can interrupt: reading the receive buffer makes room
// for it, and the end-of-interrupt command releases the level at the PIC. The two handlers below
// each leave one step out.
void readAndAcknowledge() {
    ++calls;
    flagInside = pc::interruptsEnabled();
    taken.push_back(static_cast<char>(pc::inp(com1 + uart::rbr)));
    pc::outp(pc::picCommand, pic::nonSpecificEoi);
}
// Leaves the byte in the receive buffer, so the following one stays on the line until the test
// reads it.
void acknowledgeOnly() {
    ++calls;
    pc::outp(pc::picCommand, pic::nonSpecificEoi);
}
// Takes the byte but leaves level 4 in service, which holds back further interrupts until the test
// sends the EOI.
void readOnly() {
    ++calls;
    taken.push_back(static_cast<char>(pc::inp(com1 + uart::rbr)));
}

// The machine as at power-on, before the fixture's line is plugged in.
struct PowerOn {
    PowerOn() { pc::resetMachine(); }
};

class Machine : public ::testing::Test {
protected:
    Machine() {
        calls = 0;
        taken.clear();
    }
    ~Machine() override {
        // The line goes first, while the clock it was built on still exists and before the machine
        // is reset. Left to the member destructors, it would outlive the reset.
        remote.reset();
        pc::resetMachine();
        // Keeps a gate set by one test from holding back bytes in the next.
        pc::setReceiveGate(nullptr);
    }
    // COM1 ready to interrupt through IRQ 4 into handler.
    void arm(pc::InterruptHandler handler) {
        // The first PIC's levels start at vector 8, so IRQ 4 is 0x0C.
        pc::setVector(0x0C, handler);
        pc::outp(com1 + uart::ier, uart::ierbits::rdi);
        pc::outp(com1 + uart::mcr, uart::mcrbits::out2);
        // A clear mask bit lets its level through: 0xB8 without bit 4 is 0xA8.
        pc::outp(pc::picMask, 0xB8 & ~0x10);
    }
    // Members are built in this order: the machine is reset, the clock is made and put in use, and
    // then the line is plugged into COM1. A reset placed after the line would undo the plugging
    // in.
    PowerOn powerOn;
    dos::VirtualClock clock;
    dos::ScopedClock useClock{clock};
    std::unique_ptr<line::ScriptedLine> remote = std::make_unique<line::ScriptedLine>(clock, 1);
};

TEST_F(Machine, ByteInterruptsOnlyWhenEveryGateIsOpen) {
    // Each of the four bits opens one gate: the UART's receive interrupt, OUT2, the PIC mask and
    // the processor's flag. With 7, for instance, only the flag is shut, so the byte waits until
    // pc::enable; 15 is the one value at which sending interrupts at once.
    for (int mask = 0; mask < 16; ++mask) {
        pc::resetMachine();
        remote = std::make_unique<line::ScriptedLine>(clock, 1);
        calls = 0;
        taken.clear();
        bool ier = mask & 1, out2 = mask & 2, unmasked = mask & 4, flag = mask & 8;
        pc::setVector(0x0C, readAndAcknowledge);
        pc::outp(com1 + uart::ier, ier ? uart::ierbits::rdi : 0);
        pc::outp(com1 + uart::mcr, out2 ? uart::mcrbits::out2 : 0);
        pc::outp(pc::picMask, unmasked ? 0xA8 : 0xB8);
        if (!flag) pc::disable();
        remote->send("a");
        EXPECT_EQ(calls, mask == 15 ? 1 : 0) << mask;
        // Opening the rest lets the waiting byte interrupt.
        pc::outp(com1 + uart::ier, uart::ierbits::rdi);
        pc::outp(com1 + uart::mcr, uart::mcrbits::out2);
        pc::outp(pc::picMask, 0xA8);
        pc::enable();
        // For 15 the byte was taken before the gates were opened again, so the count of 1 also
        // shows that rewriting open gates raises no second interrupt.
        EXPECT_EQ(calls, 1) << mask;
        EXPECT_EQ(taken, "a") << mask;
    }
}

TEST_F(Machine, OneBytePerInterruptWithTheFlagClearInside) {
    arm(readAndAcknowledge);
    remote->send("abc");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(taken, "abc");
    EXPECT_FALSE(flagInside);
    EXPECT_TRUE(pc::interruptsEnabled());  // back after the handler's return
}

TEST_F(Machine, BytesWaitUntilTheReceiveBufferIsRead) {
    arm(acknowledgeOnly);
    remote->send("abc");
    // Just 'a' has reached the receive buffer; 'b' and 'c' are still on the line.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pc::inp(com1 + uart::iir), uart::iirbits::receivedData);
    EXPECT_EQ(pc::inp(com1 + uart::rbr), 'a');
    EXPECT_EQ(calls, 2);  // the next byte came in and interrupted
    EXPECT_EQ(pc::inp(com1 + uart::rbr), 'b');
    EXPECT_EQ(pc::inp(com1 + uart::rbr), 'c');
    // Reading 'b' let 'c' in and raised the third call. Reading 'c' empties the line, so the count
    // stays.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(pc::inp(com1 + uart::iir), uart::iirbits::noInterrupt);
    EXPECT_EQ(pc::inp(com1 + uart::lsr) & uart::lsrbits::dr, 0);
}

TEST_F(Machine, InServiceLevelWaitsForItsEoi) {
    arm(readOnly);
    remote->send("ab");
    EXPECT_EQ(calls, 1);
    pc::outp(pc::picCommand, 0x0B);  // read the in-service register
    // Bit 4 stands for level 4. The register choice lasts, so the later read after the last EOI
    // needs no new 0x0B.
    EXPECT_EQ(pc::inp(pc::picCommand), 0x10);
    pc::outp(pc::picCommand, pic::specificEoi | 3);  // another level's EOI changes nothing
    EXPECT_EQ(calls, 1);
    // 'b' is already in the receive buffer, so releasing level 4 makes it interrupt at once,
    // within this write.
    pc::outp(pc::picCommand, pic::specificEoi | 4);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(taken, "ab");
    // The second call left its level in service too, so it needs an EOI of its own.
    pc::outp(pc::picCommand, pic::nonSpecificEoi);
    EXPECT_EQ(pc::inp(pc::picCommand), 0x00);
    pc::outp(pc::picCommand, 0x0A);  // back to the request register
    EXPECT_EQ(pc::inp(pc::picCommand), 0x00);
}

bool gateOpen = false;
bool gate() { return gateOpen; }

TEST_F(Machine, ClosedGateKeepsBytesOnTheLine) {
    arm(readAndAcknowledge);
    gateOpen = false;
    pc::setReceiveGate(gate);
    remote->send("held");
    EXPECT_EQ(calls, 0);
    // The data-ready bit is clear: the bytes are held before the UART, not sitting unread inside
    // it.
    EXPECT_EQ(pc::inp(com1 + uart::lsr) & uart::lsrbits::dr, 0);
    gateOpen = true;
    // Changing the gate's answer moves nothing by itself in this test; this call tells the machine
    // to go on with the waiting bytes.
    pc::receiveGateOpened();
    EXPECT_EQ(taken, "held");
}

TEST_F(Machine, BiosSetsSpeedAndFormatThroughTheDivisor) {
    struct Case {
        uint8_t parameter;
        uint16_t divisor;
        uint8_t lcr;
        line::Format format;
    };
    // The parameter's top three bits choose the speed and its low five become the line control
    // register. 0xBE is 101 11 1 10: 2400 baud, even parity, two stop bits, 7 data bits, and 0xBE
    // & 0x1F is 0x1E. The divisor is 115200 over the speed, so 2400 gives 48 and 110 gives 1047,
    // rounded down.
    for (const Case& c : {Case{0x03, 1047, 0x03, {110, 8, 'N', 1}}, Case{0xE3, 12, 0x03, {9600, 8, 'N', 1}},
                          Case{0x43, 384, 0x03, {300, 8, 'N', 1}}, Case{0xBE, 48, 0x1E, {2400, 7, 'E', 2}},
                          Case{0x8A, 96, 0x0A, {1200, 7, 'O', 1}}}) {
        pc::biosSerial(0, c.parameter, 0);
        EXPECT_EQ(pc::inp(com1 + uart::lcr), c.lcr);
        EXPECT_EQ(remote->format(), c.format) << int(c.parameter);
        // The divisor shares its port addresses with the data and interrupt enable registers, so
        // DLAB has to be set to read it and cleared again afterwards.
        pc::outp(com1 + uart::lcr, c.lcr | uart::lcrbits::dlab);
        EXPECT_EQ(pc::inp(com1 + uart::dll) | (pc::inp(com1 + uart::dlm) << 8), c.divisor);
        pc::outp(com1 + uart::lcr, c.lcr);
    }
}

TEST_F(Machine, BiosStatusCarriesCarrierAndLineStatus) {
    uint16_t status = pc::biosSerial(3, 0, 0);
    EXPECT_EQ(status & 0x80, 0x80);                            // DCD
    // The high byte is the line status: transmitter empty, and no received byte waiting.
    EXPECT_EQ(status >> 8, uart::lsrbits::thre | uart::lsrbits::temt);
    remote->setCarrier(false);
    status = pc::biosSerial(3, 0, 0);
    EXPECT_EQ(status & 0x88, 0x08);  // carrier gone, and its delta
    // Reading the modem status clears its delta bits, so the second call no longer reports the
    // change.
    EXPECT_EQ(pc::biosSerial(3, 0, 0) & 0x88, 0x00);
    // Bit 15, the BIOS timeout bit, is the answer for a port or service that is not there.
    EXPECT_EQ(pc::biosSerial(3, 0, 2), 0x8000);  // no COM3
    EXPECT_EQ(pc::biosSerial(0, 0xE3, 3), 0x8000);
    EXPECT_EQ(pc::biosSerial(1, 'x', 0), 0x8000);  // not modelled
}

// Counts how often the opener builds a line; its other methods do nothing. The counter belongs to
// the test and is touched in the constructor alone.
struct CountingLine : line::Line {
    explicit CountingLine(int* opened) { ++*opened; }
    void start(line::Receiver*) override {}
    void stop() override {}
    bool asynchronous() const override { return false; }
    void write(uint8_t) override {}
    void setDtr(bool) override {}
    bool carrier() override { return false; }
    void setFormat(const line::Format&) override {}
};

TEST_F(Machine, PortsArePluggedInAtTheirFirstSetUp) {
    int opened = 0;
    pc::setLineOpener([&](int index) -> std::unique_ptr<line::Line> {
        return index == 1 ? std::make_unique<CountingLine>(&opened) : nullptr;
    });
    pc::biosSerial(3, 0, 1);
    // Asking for the status does not plug a line in; service 0, the set-up, does, and a second
    // set-up keeps the line it finds.
    EXPECT_EQ(opened, 0);
    pc::biosSerial(0, 0xE3, 1);
    pc::biosSerial(0, 0xE3, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(pc::attachedLine(1), nullptr);
    // COM1 has its scripted line already: the opener is not asked.
    pc::biosSerial(0, 0xE3, 0);
    EXPECT_EQ(pc::attachedLine(0), remote.get());
}

TEST_F(Machine, UnmodelledPortsReadAllOnes) {
    // This is where COM3 would be. Writes to a port without a device are dropped, as the next pair
    // shows, while the UART's scratch register keeps its value.
    EXPECT_EQ(pc::inp(0x3E8), 0xFF);
    pc::outp(0x04, 0x00);
    EXPECT_EQ(pc::inp(0x04), 0xFF);
    pc::outp(com1 + uart::scr, 0x5A);
    EXPECT_EQ(pc::inp(com1 + uart::scr), 0x5A);
}

}  // namespace
