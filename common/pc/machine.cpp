// The modelled PC: port space, two UARTs, the PIC, vectors, the interrupt flag, and the
// delivery of received bytes from the lines into the UARTs.
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/dos/clock.h"
#include "common/pc/pc.h"
#include "common/pc/uart.h"

namespace pc {
namespace {

// Bytes a line may queue ahead of the UART before it is asked to hold the rest back.
constexpr size_t backlogLimit = 4096;
constexpr int portCount = 2;

void acknowledgePic();

struct Machine;
Machine& machine();

// One UART and the cable plugged into it.
struct Port final : line::Receiver {
    uint16_t base = 0;
    int irq = 0;

    // Registers; under the machine lock.
    uint8_t rbr = 0;
    uint8_t ier = 0;
    uint8_t lcr = 0;
    uint8_t mcr = 0;
    uint8_t scr = 0;
    uint8_t msrSeen = 0;  // modem status at the last MSR read, for the delta bits
    uint16_t divisor = 0;
    bool dataReady = false;
    line::Format format;  // as last given to the line

    line::Line* line = nullptr;
    std::unique_ptr<line::Line> owned;
    std::atomic<bool> foregroundDelivery{false};

    // Bytes that arrived and wait for the UART; the line's own thread adds to them.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<uint8_t> queue;
    bool lineHeld = false;  // the line was told to hold bytes back
    uint64_t arrivals = 0;
    bool stopping = false;
    std::thread delivery;

    bool received(const uint8_t* data, size_t size) override;
    void statusChanged() override;

    uint8_t iir() const {
        return (ier & uart::ierbits::rdi) && dataReady ? uart::iirbits::receivedData
                                                       : uart::iirbits::noInterrupt;
    }
    // The interrupt line towards the PIC: an interrupt is pending and OUT2 passes it.
    bool irqLevel() const { return iir() != uart::iirbits::noInterrupt && (mcr & uart::mcrbits::out2); }
    uint8_t modemStatus() const {
        if (!line) return 0;
        uint8_t s = uart::msrbits::cts | uart::msrbits::dsr;
        if (line->carrier()) s |= uart::msrbits::dcd;
        return s;
    }
    uint8_t lineStatus() const {
        uint8_t s = dataReady ? uart::lsrbits::dr : 0;
        if (!line || line->writable()) s |= uart::lsrbits::thre | uart::lsrbits::temt;
        return s;
    }
    void applyFormat();
};

struct Machine {
    Machine();
    ~Machine();

    std::recursive_mutex mutex;
    std::array<Port, portCount> ports;
    uint8_t imr = 0xB8;  // as the BIOS leaves it: IRQ 3, 4, 5 and 7 masked
    uint8_t isr = 0;
    uint8_t irr = 0;
    uint8_t levels = 0;
    bool readIsr = false;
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
    ports[0].base = com1Base;
    ports[0].irq = 4;
    ports[1].base = com2Base;
    ports[1].irq = 3;
    powerOn();
}

Machine::~Machine() {
    for (int i = 0; i < portCount; ++i) detach(i);
}

void Machine::powerOn() {
    imr = 0xB8;
    isr = irr = levels = 0;
    readIsr = false;
    interruptFlag = true;
    vectors.fill(nullptr);
    vectors[0x0B] = defaultIrq3;
    vectors[0x0C] = defaultIrq4;
    gate = nullptr;
    opener = nullptr;
    for (Port& p : ports) {
        p.rbr = p.ier = p.lcr = p.mcr = p.scr = p.msrSeen = 0;
        p.divisor = 0;
        p.dataReady = false;
        p.format = line::Format{};
    }
}

Machine& machine() {
    static Machine m;
    return m;
}

// The one place that recomputes the interrupt lines and the PIC's requests, then runs
// whatever can run now. The 8259 latches a rising edge; a request whose line has dropped
// again before it is served is withdrawn.
void Machine::recompute() {
    for (Port& p : ports) {
        uint8_t bit = static_cast<uint8_t>(1u << p.irq);
        bool level = p.irqLevel();
        if (level && !(levels & bit)) irr |= bit;
        if (!level) irr &= static_cast<uint8_t>(~bit);
        levels = static_cast<uint8_t>(level ? (levels | bit) : (levels & ~bit));
    }
    dispatch();
}

void Machine::dispatch() {
    while (interruptFlag) {
        // Requests of higher priority (lower number) than the highest one in service.
        int limit = 8;
        for (int i = 0; i < 8; ++i) {
            if (isr & (1u << i)) {
                limit = i;
                break;
            }
        }
        int irq = -1;
        for (int i = 0; i < limit; ++i) {
            if ((irr & ~imr) & (1u << i)) {
                irq = i;
                break;
            }
        }
        if (irq < 0) return;
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        irr &= static_cast<uint8_t>(~bit);
        isr |= bit;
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
        while (!p.dataReady && (!open || open())) {
            {
                std::lock_guard<std::mutex> q(p.queueMutex);
                if (p.queue.empty()) break;
                p.rbr = p.queue.front();
                p.queue.pop_front();
                if (p.lineHeld && p.queue.size() < backlogLimit / 2) {
                    p.lineHeld = false;
                    resume = true;
                }
            }
            p.dataReady = true;
            recompute();
        }
        if (resume && p.line) p.line->resume();
    }
}

bool Port::received(const uint8_t* data, size_t size) {
    bool more;
    {
        std::lock_guard<std::mutex> q(queueMutex);
        queue.insert(queue.end(), data, data + size);
        ++arrivals;
        more = queue.size() < backlogLimit;
        if (!more) lineHeld = true;
    }
    if (foregroundDelivery) {
        Machine& m = machine();
        Lock lock(m.mutex);
        m.pump();
    } else {
        queueChanged.notify_one();
    }
    return more;
}

void Port::statusChanged() { dos::clock().notify(); }

void Port::applyFormat() {
    line::Format f;
    f.speed = divisor ? (uart::baseSpeed + divisor / 2) / divisor : 0;
    f.dataBits = (lcr & uart::lcrbits::wordLength) + 5;
    f.parity = !(lcr & uart::lcrbits::parityOn) ? 'N' : (lcr & uart::lcrbits::parityEven) ? 'E' : 'O';
    f.stopBits = (lcr & uart::lcrbits::stopBits) ? 2 : 1;
    if (f == format) return;
    format = f;
    if (line) line->setFormat(f);
}

void Machine::detach(int index) {
    Port& p = ports[index];
    line::Line* old;
    {
        Lock lock(mutex);
        old = p.line;
    }
    if (!old) return;
    old->stop();
    {
        std::lock_guard<std::mutex> q(p.queueMutex);
        p.stopping = true;
    }
    p.queueChanged.notify_all();
    if (p.delivery.joinable()) p.delivery.join();
    std::unique_ptr<line::Line> owned;
    {
        Lock lock(mutex);
        std::lock_guard<std::mutex> q(p.queueMutex);
        p.stopping = false;
        p.queue.clear();
        p.lineHeld = false;
        p.line = nullptr;
        owned = std::move(p.owned);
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
        p.line = l;
        p.owned = std::move(own);
        p.foregroundDelivery = !l->asynchronous();
        p.msrSeen = p.modemStatus();
        if (p.format.speed) l->setFormat(p.format);
        l->setDtr(p.mcr & uart::mcrbits::dtr);
    }
    if (l->asynchronous()) {
        p.delivery = std::thread([this, &p] {
            uint64_t seen = 0;
            for (;;) {
                {
                    std::unique_lock<std::mutex> q(p.queueMutex);
                    p.queueChanged.wait(q, [&] { return p.stopping || p.arrivals != seen; });
                    if (p.stopping) return;
                    seen = p.arrivals;
                }
                Lock lock(mutex);
                pump();
            }
        });
    }
    l->start(&p);
}

Port* portAt(Machine& m, uint16_t address) {
    for (Port& p : m.ports) {
        if (address >= p.base && address < p.base + 8) return &p;
    }
    return nullptr;
}

uint8_t readUart(Port& p, uint16_t reg) {
    bool dlab = p.lcr & uart::lcrbits::dlab;
    switch (reg) {
    case uart::rbr:
        if (dlab) return static_cast<uint8_t>(p.divisor & 0xFF);
        p.dataReady = false;
        return p.rbr;
    case uart::ier:
        return dlab ? static_cast<uint8_t>(p.divisor >> 8) : p.ier;
    case uart::iir:
        return p.iir();
    case uart::lcr:
        return p.lcr;
    case uart::mcr:
        return p.mcr;
    case uart::lsr:
        return p.lineStatus();
    case uart::msr: {
        uint8_t now = p.modemStatus();
        uint8_t changed = now ^ p.msrSeen;
        uint8_t deltas = 0;
        if (changed & uart::msrbits::cts) deltas |= uart::msrbits::dcts;
        if (changed & uart::msrbits::dsr) deltas |= uart::msrbits::ddsr;
        if ((p.msrSeen & uart::msrbits::ri) && !(now & uart::msrbits::ri)) deltas |= uart::msrbits::teri;
        if (changed & uart::msrbits::dcd) deltas |= uart::msrbits::ddcd;
        p.msrSeen = now;
        return now | deltas;
    }
    default:
        return p.scr;
    }
}

void writeUart(Port& p, uint16_t reg, uint8_t value) {
    bool dlab = p.lcr & uart::lcrbits::dlab;
    switch (reg) {
    case uart::thr:
        if (dlab) {
            p.divisor = static_cast<uint16_t>((p.divisor & 0xFF00) | value);
        } else if (p.line) {
            p.line->write(value);
        }
        break;
    case uart::ier:
        if (dlab) {
            p.divisor = static_cast<uint16_t>((p.divisor & 0x00FF) | (value << 8));
        } else {
            p.ier = value & 0x0F;
        }
        break;
    case uart::lcr:
        p.lcr = value;
        if (!(value & uart::lcrbits::dlab)) p.applyFormat();
        break;
    case uart::mcr: {
        uint8_t old = p.mcr;
        p.mcr = value & 0x1F;
        if (((old ^ p.mcr) & uart::mcrbits::dtr) && p.line) p.line->setDtr(p.mcr & uart::mcrbits::dtr);
        break;
    }
    case uart::scr:
        p.scr = value;
        break;
    default:  // LSR and MSR are read-only here
        break;
    }
}

}  // namespace

uint8_t inp(uint16_t port) {
    Machine& m = machine();
    Lock lock(m.mutex);
    uint8_t value = 0xFF;
    if (Port* p = portAt(m, port)) {
        value = readUart(*p, static_cast<uint16_t>(port - p->base));
    } else if (port == picMask) {
        value = m.imr;
    } else if (port == picCommand) {
        value = m.readIsr ? m.isr : m.irr;
    }
    m.recompute();
    m.pump();
    return value;
}

void outp(uint16_t port, uint8_t value) {
    Machine& m = machine();
    Lock lock(m.mutex);
    if (Port* p = portAt(m, port)) {
        writeUart(*p, static_cast<uint16_t>(port - p->base), value);
    } else if (port == picMask) {
        m.imr = value;
    } else if (port == picCommand) {
        if ((value & 0x18) == 0x00) {  // OCW2
            uint8_t command = value & 0xE0;
            if (command == pic::nonSpecificEoi) {
                for (int i = 0; i < 8; ++i) {
                    if (m.isr & (1u << i)) {
                        m.isr &= static_cast<uint8_t>(~(1u << i));
                        break;
                    }
                }
            } else if (command == pic::specificEoi) {
                m.isr &= static_cast<uint8_t>(~(1u << (value & 0x07)));
            }
        } else if ((value & 0x18) == 0x08) {  // OCW3: which register port 0x20 reads
            if (value & 0x02) m.readIsr = value & 0x01;
        }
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
    return m.ports[portIndex].line;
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
        if (m.ports[portIndex].line || !m.opener) return;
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
