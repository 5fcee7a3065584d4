// The modelled PC: the I/O bus, the vectors, the interrupt flag, delivery into the UARTs.
#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "common/dos/clock.h"
#include "common/pc/pc.h"
#include "common/pc/pic.h"
#include "common/pc/uart.h"
#include "common/pc/port_attachment.h"
#include "common/pc/uart_model.h"

namespace pc {
namespace {

constexpr int portCount = 2;

void acknowledgePic();
void deliverWaitingBytes();

// One serial port: the UART's registers and what is plugged into them.
struct Port {
    UartModel uart;
    PortAttachment cable{deliverWaitingBytes};
};

struct Machine {
    Machine();
    ~Machine();

    std::recursive_mutex mutex;
    std::array<Port, portCount> ports;
    Pic pic;
    bool interruptFlag = true;
    int depth = 0;  // interrupt handlers running
    std::array<InterruptHandler, 256> vectors{};
    std::atomic<bool (*)()> gate{nullptr};
    LineOpener opener;

    void powerOn();
    void recompute();
    void dispatch();
    void pump();
    void detach(int index);
    void attach(int index, line::Line* line, std::unique_ptr<line::Line> owned);
};

using Lock = std::lock_guard<std::recursive_mutex>;

void defaultIrq3() { acknowledgePic(); }
void defaultIrq4() { acknowledgePic(); }
void acknowledgePic() { outp(picCommand, pic::nonSpecificEoi); }

Machine::Machine() {
    dos::clock();  // the clock outlives the machine, whose threads notify it
    ports[0].uart.base = com1Base;
    ports[0].uart.irq = 4;
    ports[1].uart.base = com2Base;
    ports[1].uart.irq = 3;
    powerOn();
}

Machine::~Machine() {
    for (int i = 0; i < portCount; ++i) detach(i);
}

void Machine::powerOn() {
    pic.powerOn();
    interruptFlag = true;
    vectors.fill(nullptr);
    vectors[0x0B] = defaultIrq3;
    vectors[0x0C] = defaultIrq4;
    gate = nullptr;
    opener = nullptr;
    for (Port& p : ports) p.uart.powerOn();
}

Machine& machine() {
    static Machine m;
    return m;
}

void deliverWaitingBytes() {
    Machine& m = machine();
    Lock lock(m.mutex);
    m.pump();
}

// The one place that recomputes the interrupt lines and the PIC's requests, then runs
// whatever can run now.
void Machine::recompute() {
    for (const Port& p : ports) pic.setLevel(p.uart.irq, p.uart.irqLevel());
    dispatch();
}

void Machine::dispatch() {
    while (interruptFlag) {
        int irq = pic.acknowledge();
        if (irq < 0) return;
        InterruptHandler handler = vectors[0x08 + irq];
        // The CPU clears IF on entry; IRET brings back the IF of the interrupted code.
        interruptFlag = false;
        ++depth;
        struct Exit {
            Machine& m;
            ~Exit() {
                --m.depth;
                m.interruptFlag = true;
            }
        } exit{*this};
        if (handler) handler();
        dos::clock().notify();
    }
}

// Moves waiting bytes into the UARTs while they can take them. Only outside a handler, so a
// burst is served one interrupt after the other, never nested inside the last one.
void Machine::pump() {
    if (depth > 0) return;
    bool (*open)() = gate.load();
    for (Port& p : ports) {
        bool resume = false;
        uint8_t byte;
        while (!p.uart.dataReady && (!open || open()) && p.cable.takeNextByte(byte, resume)) {
            p.uart.receive(byte);
            recompute();
        }
        if (resume && p.cable.line()) p.cable.line()->resume();
    }
}

void Machine::detach(int index) {
    Port& p = ports[index];
    line::Line* old;
    {
        Lock lock(mutex);
        old = p.cable.line();
    }
    if (!old) return;
    old->stop();
    p.cable.stopDelivery();
    std::unique_ptr<line::Line> owned;
    {
        Lock lock(mutex);
        owned = p.cable.unplug();
        recompute();
    }
    // owned is destroyed here, outside the lock, as its threads are joined
}

void Machine::attach(int index, line::Line* l, std::unique_ptr<line::Line> own) {
    detach(index);
    if (!l) return;
    Port& p = ports[index];
    {
        Lock lock(mutex);
        p.cable.plug(l, std::move(own));
        p.uart.plugged(*l);
    }
    l->start(&p.cable);
}

Port* portAt(Machine& m, uint16_t address) {
    for (Port& p : m.ports) {
        if (address >= p.uart.base && address < p.uart.base + 8) return &p;
    }
    return nullptr;
}

}  // namespace

uint8_t inp(uint16_t port) {
    Machine& m = machine();
    Lock lock(m.mutex);
    uint8_t value = 0xFF;
    if (Port* p = portAt(m, port)) {
        value = p->uart.read(static_cast<uint16_t>(port - p->uart.base), p->cable.line());
    } else if (port == picMask || port == picCommand) {
        value = m.pic.read(port);
    }
    m.recompute();
    m.pump();
    return value;
}

void outp(uint16_t port, uint8_t value) {
    Machine& m = machine();
    Lock lock(m.mutex);
    if (Port* p = portAt(m, port)) {
        p->uart.write(static_cast<uint16_t>(port - p->uart.base), value, p->cable.line());
    } else if (port == picMask || port == picCommand) {
        m.pic.write(port, value);
    }
    m.recompute();
    m.pump();
}

InterruptHandler getVector(int number) {
    Machine& m = machine();
    Lock lock(m.mutex);
    return m.vectors[static_cast<size_t>(number & 0xFF)];
}

void setVector(int number, InterruptHandler handler) {
    Machine& m = machine();
    Lock lock(m.mutex);
    m.vectors[static_cast<size_t>(number & 0xFF)] = handler;
}

InterruptHandler powerOnVector(int number) {
    if (number == 0x0B) return defaultIrq3;
    if (number == 0x0C) return defaultIrq4;
    return nullptr;
}

void disable() {
    Machine& m = machine();
    Lock lock(m.mutex);
    m.interruptFlag = false;
}

void enable() {
    Machine& m = machine();
    Lock lock(m.mutex);
    m.interruptFlag = true;
    m.recompute();
    m.pump();
}

bool interruptsEnabled() {
    Machine& m = machine();
    Lock lock(m.mutex);
    return m.interruptFlag;
}

void attachLine(int portIndex, line::Line* l) {
    if (portIndex < 0 || portIndex >= portCount) return;
    machine().attach(portIndex, l, nullptr);
}

void attachOwnedLine(int portIndex, std::unique_ptr<line::Line> l) {
    if (portIndex < 0 || portIndex >= portCount) return;
    line::Line* raw = l.get();
    machine().attach(portIndex, raw, std::move(l));
}

line::Line* attachedLine(int portIndex) {
    if (portIndex < 0 || portIndex >= portCount) return nullptr;
    Machine& m = machine();
    Lock lock(m.mutex);
    return m.ports[portIndex].cable.line();
}

void setLineOpener(LineOpener opener) {
    Machine& m = machine();
    Lock lock(m.mutex);
    m.opener = std::move(opener);
}

void plugInLine(int portIndex) {
    if (portIndex < 0 || portIndex >= portCount) return;
    Machine& m = machine();
    LineOpener opener;
    {
        Lock lock(m.mutex);
        if (m.ports[portIndex].cable.line() || !m.opener) return;
        opener = m.opener;
    }
    // Outside the lock: opening may take a while, or end the program with a message.
    if (auto l = opener(portIndex)) attachOwnedLine(portIndex, std::move(l));
}

void setReceiveGate(bool (*gate)()) { machine().gate = gate; }

void receiveGateOpened() {
    Machine& m = machine();
    Lock lock(m.mutex);
    m.pump();
}

void resetMachine() {
    Machine& m = machine();
    for (int i = 0; i < portCount; ++i) m.detach(i);
    Lock lock(m.mutex);
    m.powerOn();
}

}  // namespace pc
