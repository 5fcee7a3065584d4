// The UART driver: the receive interrupt fills the ring, XOFF/XON hold the remote back,
// sending is polled.
#include "common/serial/serial.h"

#include <array>
#include <thread>

#include "common/dos/clock.h"
#include "common/pc/pc.h"
#include "common/pc/uart.h"

namespace {

constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;
constexpr int xoffThreshold = 944;
constexpr int xonThreshold = 336;
constexpr int ringCapacity = serialRingSlots - 1;
constexpr uint8_t irq3Bit = 0x08;
constexpr uint8_t irq4Bit = 0x10;
// How long one wait for a received byte or a free transmitter lasts before it is tried
// again; the waits end early when the machine reports a change.
constexpr int waitSliceMs = 100;

SerialLine state;
// Set by the first install: restoring before that would put back vectors never saved.
std::atomic<bool> installed{false};
// Set up and not yet put back.
std::atomic<bool> portOpen{false};

uint16_t advance(uint16_t index) { return index == serialRingSlots - 1 ? 0 : static_cast<uint16_t>(index + 1); }

int held() {
    int h = state.head.load(std::memory_order_acquire);
    int t = state.tail.load(std::memory_order_acquire);
    return (h - t + serialRingSlots) % serialRingSlots;
}

// Bytes stay on the line while the ring is full, so nothing is overwritten.
bool ringHasRoom() { return held() < ringCapacity; }

constexpr std::array<int, 8> speeds = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

int speedCode(int speed) {
    for (size_t code = 0; code < speeds.size(); ++code) {
        if (speeds[code] == speed) return static_cast<int>(code);
    }
    return 2;  // 300
}

void waitForTransmitter() {
    while (!transmitterReady()) dos::waitMs(waitSliceMs, [] { return transmitterReady() == 1; });
}

// The receive interrupt, on both vectors 0x0C and 0x0B.
void serialHandler() {
    pc::enable();
    if (pc::inp(state.portBase + uart::iir) == uart::iirbits::receivedData) {
        uint8_t byte = pc::inp(state.portBase + uart::rbr);
        if (state.stripParity == 1) byte &= 0x7F;
        uint16_t h = state.head.load(std::memory_order_relaxed);
        state.receiveRing[h] = byte;
        state.head.store(advance(h), std::memory_order_release);
    }
    if (held() >= xoffThreshold) {
        while (!transmitterReady()) std::this_thread::yield();
        state.xoffSent = 1;
        pc::outp(state.portBase + uart::thr, xoff);
    }
    pc::outp(state.portBase + uart::mcr, uart::mcrbits::dtr | uart::mcrbits::rts | uart::mcrbits::out2);
    pc::outp(pc::picCommand, pic::nonSpecificEoi);
}

}  // namespace

SerialLine& serialLine() { return state; }

void installSerialHandler() {
    pc::disable();
    // A second install finds the handler in place and keeps what the first one saved.
    if (pc::getVector(0x0C) != serialHandler) pc::setVector(0x60, pc::getVector(0x0C));
    if (pc::getVector(0x0B) != serialHandler) pc::setVector(0x61, pc::getVector(0x0B));
    pc::setVector(0x0C, serialHandler);
    pc::setVector(0x0B, serialHandler);
    pc::setReceiveGate(ringHasRoom);
    installed = true;
    pc::enable();
}

void setupSerialPort(int port, int speed, int dataBits, int stopBits, int parityOn, int parityEven,
                     int stripParity, int dtrOn) {
    // The line is plugged in before interrupts go off, so an unusable mapping ends the
    // program with its message from an ordinary state.
    pc::plugInLine(port - 1);
    pc::disable();
    pc::outp(pc::picMask, pc::inp(pc::picMask) | irq3Bit | irq4Bit);
    int parameter = speedCode(speed) << 5;
    parameter |= (dataBits - 5) & 0x03;
    parameter |= ((stopBits - 1) & 0x01) << 2;
    if (parityOn) parameter |= parityEven ? 0x18 : 0x08;
    state.portBase = port == 1 ? pc::com1Base : pc::com2Base;
    state.stripParity = static_cast<uint8_t>(stripParity);
    pc::biosSerial(0, static_cast<uint8_t>(parameter), static_cast<uint16_t>(port - 1));
    if (state.portBase == pc::com1Base) {
        pc::outp(pc::picMask, pc::inp(pc::picMask) & ~irq4Bit);
        pc::outp(pc::picCommand, pic::specificEoi | 4);
    }
    pc::outp(pc::picMask, pc::inp(pc::picMask) & ~irq3Bit);
    pc::outp(pc::picCommand, pic::specificEoi | 3);
    uint8_t mcr = uart::mcrbits::rts | uart::mcrbits::out2;
    if (dtrOn & 1) mcr |= uart::mcrbits::dtr;
    pc::outp(state.portBase + uart::mcr, mcr);
    pc::outp(state.portBase + uart::ier, uart::ierbits::rdi);
    portOpen = true;
    pc::enable();
}

int transmitterReady() { return (pc::inp(state.portBase + uart::lsr) & uart::lsrbits::thre) ? 1 : 0; }

int dataAvailable() {
    int h = state.head.load(std::memory_order_acquire);
    int t = state.tail.load(std::memory_order_relaxed);
    if (h == t) return 0;
    if (state.xoffSent == 1 && held() <= xonThreshold) {
        waitForTransmitter();
        state.xoffSent = 0;
        pc::outp(state.portBase + uart::thr, xon);
    }
    return 1;
}

void sendRawByte(int byte) {
    waitForTransmitter();
    pc::outp(state.portBase + uart::thr, static_cast<uint8_t>(byte));
}

int getByte() {
    while (!dataAvailable()) dos::waitMs(waitSliceMs, [] { return held() > 0; });
    bool wasFull = held() == ringCapacity;
    uint16_t t = state.tail.load(std::memory_order_relaxed);
    int byte = state.receiveRing[t];
    state.tail.store(advance(t), std::memory_order_release);
    if (wasFull) pc::receiveGateOpened();
    return byte;
}

void restoreSerialPort() {
    if (!installed) return;
    pc::disable();
    pc::setVector(0x0C, pc::getVector(0x60));
    pc::setVector(0x0B, pc::getVector(0x61));
    // Installed but never set up: portBase names no UART, and ports 1 and 4 are not ours.
    if (state.portBase) {
        pc::outp(state.portBase + uart::ier, 0x00);
        pc::outp(state.portBase + uart::mcr, uart::mcrbits::dtr);
    }
    pc::outp(pc::picMask, pc::inp(pc::picMask) | irq3Bit | irq4Bit);
    portOpen = false;
    pc::enable();
}

bool serialPortOpen() { return portOpen; }

void dropModemControl() {
    if (state.portBase) pc::outp(state.portBase + uart::mcr, 0x00);
}

int carrierPresentOn(int portNumber) {
    return (pc::biosSerial(3, 0, static_cast<uint16_t>(portNumber - 1)) & uart::msrbits::dcd) ? 1 : 0;
}

std::string callerAddressOn(int portNumber) {
    line::Line* plugged = pc::attachedLine(portNumber - 1);
    return plugged ? plugged->peerAddress() : std::string();
}

int serialBytesHeld() { return held(); }

void resetSerialDriver() {
    state.head = 0;
    state.tail = 0;
    state.portBase = 0;
    state.stripParity = 0;
    state.xoffSent = 0;
    state.receiveRing.fill(0);
    installed = false;
    portOpen = false;
}
