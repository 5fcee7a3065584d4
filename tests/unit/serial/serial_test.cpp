// The UART driver on the modelled PC, driven by a scripted line on the virtual clock, and
// once over a real descriptor pair with its reader thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <atomic>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "common/dos/clock.h"
#include "common/line/stream_line.h"
#include "common/pc/pc.h"
#include "common/pc/uart.h"
#include "common/serial/line_mapping.h"
#include "common/serial/serial.h"
#include "tests/support/scripted_line.h"
#include "tests/support/support.h"

namespace {

constexpr uint16_t com1 = pc::com1Base;
constexpr uint16_t com2 = pc::com2Base;

void openPort(int port, int speed = 2400) { setupSerialPort(port, speed, 8, 1, 0, 0, 0, 1); }

std::string readAll() {
    std::string got;
    while (dataAvailable()) got.push_back(static_cast<char>(getByte()));
    return got;
}

std::string sequence(size_t count, size_t from = 0) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char>((from + i) % 251));
    return s;
}

class Serial : public ::testing::Test {
protected:
    Serial() {
        pc::resetMachine();
        resetSerialDriver();
    }
    ~Serial() override {
        pc::resetMachine();
        resetSerialDriver();
    }
    dos::VirtualClock clock;
    dos::ScopedClock useClock{clock};
};

struct SpeedCase {
    int speed;
    int expected;  // line speed the port runs at
};

TEST_F(Serial, LineSpeedTableWithThreeHundredForUnknownSpeeds) {
    line::ScriptedLine remote(clock, 1);
    for (SpeedCase c : {SpeedCase{110, 110}, {150, 150}, {300, 300}, {600, 600}, {1200, 1200},
                        {2400, 2400}, {4800, 4800}, {9600, 9600}, {19200, 300}, {0, 300}, {-1, 300}}) {
        installSerialHandler();
        openPort(1, c.speed);
        EXPECT_EQ(remote.format().speed, c.expected) << c.speed;
        restoreSerialPort();
    }
}

TEST_F(Serial, ParameterByteCarriesDataStopBitsAndParity) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    setupSerialPort(1, 9600, 8, 1, 0, 0, 0, 1);
    EXPECT_EQ(pc::inp(com1 + uart::lcr), 0x03);
    EXPECT_EQ(remote.format(), (line::Format{9600, 8, 'N', 1}));
    setupSerialPort(1, 1200, 7, 2, 1, 1, 0, 1);
    EXPECT_EQ(pc::inp(com1 + uart::lcr), 0x1E);
    EXPECT_EQ(remote.format(), (line::Format{1200, 7, 'E', 2}));
    setupSerialPort(1, 1200, 7, 1, 1, 0, 0, 1);
    EXPECT_EQ(pc::inp(com1 + uart::lcr), 0x0A);
    EXPECT_EQ(remote.format().parity, 'O');
}

TEST_F(Serial, PortArgumentChoosesUartIrqsAndBiosIndex) {
    line::ScriptedLine remote1(clock, 1);
    line::ScriptedLine remote2(clock, 2);
    struct Case {
        int port;
        uint16_t base;
        uint8_t maskedIrqBits;  // of 0x18 after set-up
        int com1Speed, com2Speed;
    };
    for (Case c : {Case{1, com1, 0x00, 1200, 0}, Case{2, com2, 0x10, 0, 1200}, Case{3, com2, 0x10, 0, 0}}) {
        pc::resetMachine();
        resetSerialDriver();
        pc::attachLine(0, &remote1);
        pc::attachLine(1, &remote2);
        remote1.setFormat({});
        remote2.setFormat({});
        installSerialHandler();
        openPort(c.port, 1200);
        EXPECT_EQ(serialLine().portBase, c.base) << c.port;
        EXPECT_EQ(pc::inp(pc::picMask) & 0x18, c.maskedIrqBits) << c.port;
        EXPECT_EQ(pc::inp(c.base + uart::mcr), 0x0B) << c.port;
        EXPECT_EQ(pc::inp(c.base + uart::ier), 0x01) << c.port;
        // Port 3 asks the BIOS for COM3, which is not fitted: no port speed is set.
        EXPECT_EQ(remote1.format().speed, c.com1Speed) << c.port;
        EXPECT_EQ(remote2.format().speed, c.com2Speed) << c.port;
        EXPECT_TRUE(pc::interruptsEnabled());
    }
}

TEST_F(Serial, DtrOffLeavesRtsAndOut2) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    setupSerialPort(1, 2400, 8, 1, 0, 0, 0, 0);
    EXPECT_EQ(pc::inp(com1 + uart::mcr), 0x0A);
    EXPECT_FALSE(remote.dtr());
    // The handler raises DTR again on every interrupt.
    remote.send("x");
    EXPECT_EQ(pc::inp(com1 + uart::mcr), 0x0B);
    EXPECT_TRUE(remote.dtr());
}

TEST_F(Serial, RestorePutsBackVectorsAndQuietensTheUart) {
    line::ScriptedLine remote(clock, 1);
    pc::InterruptHandler irq4 = pc::getVector(0x0C), irq3 = pc::getVector(0x0B);
    installSerialHandler();
    EXPECT_NE(pc::getVector(0x0C), irq4);
    EXPECT_EQ(pc::getVector(0x0C), pc::getVector(0x0B));
    EXPECT_EQ(pc::getVector(0x60), irq4);
    EXPECT_EQ(pc::getVector(0x61), irq3);
    openPort(1);
    restoreSerialPort();
    EXPECT_EQ(pc::getVector(0x0C), irq4);
    EXPECT_EQ(pc::getVector(0x0B), irq3);
    EXPECT_EQ(pc::inp(com1 + uart::mcr), 0x01);
    EXPECT_EQ(pc::inp(com1 + uart::ier), 0x00);
    EXPECT_EQ(pc::inp(pc::picMask) & 0x18, 0x18);
    EXPECT_TRUE(pc::interruptsEnabled());
    EXPECT_TRUE(remote.dtr());
    // A second restore writes the same saved vectors again.
    restoreSerialPort();
    EXPECT_EQ(pc::getVector(0x0C), irq4);
    EXPECT_EQ(pc::getVector(0x0B), irq3);
}

TEST_F(Serial, SecondInstallKeepsTheVectorsOfTheFirst) {
    line::ScriptedLine remote(clock, 1);
    pc::InterruptHandler irq4 = pc::getVector(0x0C), irq3 = pc::getVector(0x0B);
    installSerialHandler();
    openPort(1);
    installSerialHandler();
    openPort(1);
    EXPECT_EQ(pc::getVector(0x60), irq4);
    EXPECT_EQ(pc::getVector(0x61), irq3);
    restoreSerialPort();
    EXPECT_EQ(pc::getVector(0x0C), irq4);
    EXPECT_EQ(pc::getVector(0x0B), irq3);
}

void otherHandler() {}

TEST_F(Serial, RestoreWithoutInstallTouchesNothing) {
    line::ScriptedLine remote(clock, 1);
    pc::setVector(0x0C, otherHandler);
    pc::setVector(0x60, nullptr);
    pc::outp(pc::picMask, 0x00);
    pc::outp(com1 + uart::mcr, 0x03);
    pc::outp(com1 + uart::ier, 0x01);
    restoreSerialPort();
    EXPECT_EQ(pc::getVector(0x0C), otherHandler);
    EXPECT_EQ(pc::inp(pc::picMask), 0x00);
    EXPECT_EQ(pc::inp(com1 + uart::mcr), 0x03);
    EXPECT_EQ(pc::inp(com1 + uart::ier), 0x01);
}

TEST_F(Serial, InterruptOnIrq3WithCom1OpenStoresNothingButAcknowledges) {
    line::ScriptedLine remote1(clock, 1);
    line::ScriptedLine remote2(clock, 2);
    installSerialHandler();
    openPort(1);
    pc::outp(com1 + uart::mcr, 0x00);  // to see the handler rewrite it
    // Something on COM2 raises IRQ 3.
    pc::outp(com2 + uart::mcr, uart::mcrbits::out2);
    pc::outp(com2 + uart::ier, uart::ierbits::rdi);
    remote2.send("z");
    EXPECT_EQ(serialBytesHeld(), 0);
    EXPECT_EQ(pc::inp(com1 + uart::mcr), 0x0B);
    EXPECT_EQ(remote1.sentBytes(), "");
    pc::outp(pc::picCommand, 0x0B);  // OCW3: read the in-service register
    EXPECT_EQ(pc::inp(pc::picCommand), 0x00);
    // COM1's own data still flows.
    remote1.send("a");
    EXPECT_EQ(readAll(), "a");
}

TEST_F(Serial, BytesReachTheForegroundAsSentXonXoffIncluded) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    openPort(1);
    std::string data = std::string("\x11\x13\x00\xff\xc1 ok", 8);
    remote.send(data);
    EXPECT_EQ(serialBytesHeld(), 8);
    EXPECT_EQ(readAll(), data);
    EXPECT_EQ(remote.sentBytes(), "");
}

TEST_F(Serial, StripParityClearsBitSeven) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    setupSerialPort(1, 2400, 8, 1, 0, 0, 1, 1);
    remote.send("\xc1\x41\xff");
    EXPECT_EQ(readAll(), "\x41\x41\x7f");
}

TEST_F(Serial, RingWrapsAt1281SlotsAndHolds1280) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    openPort(1);
    remote.send(sequence(1000));
    EXPECT_EQ(readAll(), sequence(1000));
    remote.send(sequence(500, 1000));
    EXPECT_EQ(serialLine().head.load(), 219);  // 1500 - 1281
    EXPECT_EQ(serialLine().tail.load(), 1000);
    EXPECT_EQ(readAll(), sequence(500, 1000));
    EXPECT_EQ(serialLine().tail.load(), 219);

    // A full ring holds 1280 bytes; the rest wait on the line, none is lost.
    remote.send(sequence(1300));
    EXPECT_EQ(serialBytesHeld(), 1280);
    EXPECT_EQ(getByte(), 0);
    EXPECT_EQ(serialBytesHeld(), 1280);  // the next waiting byte moved in
    EXPECT_EQ(readAll(), sequence(1299, 1));
}

TEST_F(Serial, XoffFromThe944thByteAndXonWhen336AreLeft) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    openPort(1);
    remote.send(sequence(943));
    EXPECT_EQ(remote.sentBytes(), "");
    EXPECT_EQ(serialLine().xoffSent.load(), 0);
    remote.send("A");
    EXPECT_EQ(remote.sentBytes(), "\x13");
    remote.send("BC");  // every interrupt at 944 or more sends XOFF again
    EXPECT_EQ(remote.sentBytes(), "\x13\x13\x13");
    EXPECT_EQ(serialLine().xoffSent.load(), 1);

    for (int i = 0; i < 946 - 337; ++i) getByte();
    EXPECT_EQ(serialBytesHeld(), 337);
    EXPECT_EQ(remote.sentBytes(), "\x13\x13\x13");
    EXPECT_EQ(dataAvailable(), 1);  // still 337 held
    EXPECT_EQ(remote.sentBytes(), "\x13\x13\x13");
    getByte();  // its dataAvailable finds 337; 336 are left
    EXPECT_EQ(dataAvailable(), 1);
    EXPECT_EQ(remote.sentBytes(), "\x13\x13\x13\x11");
    EXPECT_EQ(serialLine().xoffSent.load(), 0);
    readAll();
    EXPECT_EQ(remote.sentBytes(), "\x13\x13\x13\x11");
}

TEST_F(Serial, EmptyRingSendsNoXon) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    openPort(1);
    serialLine().xoffSent = 1;
    EXPECT_EQ(dataAvailable(), 0);
    EXPECT_EQ(remote.sentBytes(), "");
}

TEST_F(Serial, SendRawByteWritesTheTransmitRegister) {
    line::ScriptedLine remote(clock, 2);
    installSerialHandler();
    openPort(2);
    EXPECT_EQ(transmitterReady(), 1);
    sendRawByte('A');
    sendRawByte(0x1FF);
    EXPECT_EQ(remote.sentBytes(), "A\xff");
}

TEST_F(Serial, GetByteWaitsForALateByte) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    openPort(1);
    remote.send("L", 2500);
    EXPECT_EQ(getByte(), 'L');
    EXPECT_EQ(clock.nowMs(), 2500);
}

TEST_F(Serial, CarrierFromBiosStatus) {
    line::ScriptedLine remote(clock, 1);
    installSerialHandler();
    openPort(1);
    EXPECT_EQ(carrierPresentOn(1), 1);
    remote.setCarrier(false);
    EXPECT_EQ(carrierPresentOn(1), 0);
    EXPECT_EQ(carrierPresentOn(2), 0);  // nothing plugged into COM2
    EXPECT_EQ(carrierPresentOn(3), 0);  // no COM3
    EXPECT_EQ(carrierPresentOn(0), 0);
}

// The far end of a descriptor pair: writes its data and hears what comes back, at once.
class PairRemote {
public:
    PairRemote(int fd, std::string data) : fd_(fd), data_(std::move(data)), thread_([this] { run(); }) {}
    // Waits for the far end to finish and the line to fall quiet; what it heard.
    std::string finish() {
        done_ = true;
        thread_.join();
        return heard_;
    }

private:
    void run() {
        size_t sent = 0;
        char buffer[4096];
        while (!done_) {
            pollfd p{fd_, static_cast<short>(POLLIN | (sent < data_.size() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            if (p.revents & POLLIN) {
                ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) heard_.append(buffer, static_cast<size_t>(n));
            }
            if ((p.revents & POLLOUT) && sent < data_.size()) {
                ssize_t n = ::send(fd_, data_.data() + sent, std::min<size_t>(997, data_.size() - sent), MSG_DONTWAIT);
                if (n > 0) sent += static_cast<size_t>(n);
            }
        }
        // What the driver sent last (an XON once the reader caught up) may still be on its
        // way: hear the line until it has been quiet for a while.
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 250) > 0) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            heard_.append(buffer, static_cast<size_t>(n));
        }
    }
    int fd_;
    std::string data_;
    std::string heard_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class SerialThreaded : public ::testing::Test {
protected:
    SerialThreaded() {
        pc::resetMachine();
        resetSerialDriver();
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        pc::attachOwnedLine(0, std::make_unique<line::StreamLine>(fds[0], fds[0], true));
        installSerialHandler();
        openPort(1, 9600);
    }
    ~SerialThreaded() override {
        restoreSerialPort();
        pc::resetMachine();
        ::close(fds[1]);
        resetSerialDriver();
    }
    int fds[2] = {-1, -1};
};

// The reader thread of a real line runs the handler while the foreground reads: every byte
// arrives once and in order, and the remote is told to hold off while the ring fills.
TEST_F(SerialThreaded, RealLineDeliversEverythingInOrder) {
    const std::string data = sequence(20000);
    PairRemote remote(fds[1], data);
    std::string got;
    while (got.size() < data.size()) got.push_back(static_cast<char>(getByte()));
    std::string heard = remote.finish();
    EXPECT_EQ(got, data);
    // Whatever flow control went out is XOFF and XON only.
    EXPECT_EQ(heard.find_first_not_of("\x11\x13"), std::string::npos);
}

// A reader that falls behind: the ring fills, the line is held back and resumed, and every
// byte still arrives once and in order.
TEST_F(SerialThreaded, SlowReaderLosesNothing) {
    const std::string data = sequence(30000, 7);
    PairRemote remote(fds[1], data);
    EXPECT_TRUE(dos::waitMs(5000, [] { return serialBytesHeld() == 1280; }));
    std::string got;
    while (got.size() < data.size()) got.push_back(static_cast<char>(getByte()));
    std::string heard = remote.finish();
    EXPECT_EQ(got, data);
    EXPECT_NE(heard.find('\x13'), std::string::npos);
    EXPECT_NE(heard.find('\x11'), std::string::npos);
}

// The whole stack on the real clock: the default mapping plugs the emulated modem in at
// set-up, which dials a listener on 127.0.0.1; carrier through the BIOS, data both ways,
// and DTR dropped by MCR = 0 ends the call.
TEST(SerialOverModem, ConfiguredModemDialsThroughTheDriver) {
    pc::resetMachine();
    resetSerialDriver();
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(server, 1);
    socklen_t size = sizeof a;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &size);
    testsupport::ScopedEnv mapping("VELMORA_COM2", std::nullopt);
    testsupport::ScopedEnv listen("VELMORA_MODEM_LISTEN", std::nullopt);
    serial::useConfiguredLines();  // as a program does once at its start
    installSerialHandler();
    openPort(2, 1200);
    ASSERT_NE(pc::attachedLine(1), nullptr);
    std::string dial = "ATDT127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\r";
    for (char c : dial) sendRawByte(c);
    int call = ::accept(server, nullptr, nullptr);
    ASSERT_GE(call, 0);
    auto readUntil = [](const std::string& want) {
        std::string got;
        while (got.find(want) == std::string::npos) {
            if (!dos::waitMs(5000, [] { return serialBytesHeld() > 0; })) break;
            got.push_back(static_cast<char>(getByte()));
        }
        return got;
    };
    EXPECT_EQ(readUntil("CONNECT 1200\r\n"), dial + "\r\nCONNECT 1200\r\n");
    EXPECT_EQ(carrierPresentOn(2), 1);
    ASSERT_EQ(::send(call, "\x01\x02\x80", 3, 0), 3);
    EXPECT_EQ(readUntil("\x80"), "\x01\x02\x80");
    sendRawByte(0x06);
    char reply = 0;
    ASSERT_EQ(::recv(call, &reply, 1, 0), 1);
    EXPECT_EQ(reply, 0x06);
    restoreSerialPort();
    pc::outp(com2 + uart::mcr, 0x00);
    EXPECT_EQ(::recv(call, &reply, 1, 0), 0);  // the modem hung up
    EXPECT_TRUE(dos::waitMs(5000, [] { return carrierPresentOn(2) == 0; }));
    ::close(call);
    ::close(server);
    pc::resetMachine();
    resetSerialDriver();
}

}  // namespace
