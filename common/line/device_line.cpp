// The termios serial device line.
#include "common/line/device_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "common/dos/terminal_settings.h"

namespace line {

namespace {
// A speed outside this list gives B0, which setFormat() takes as "leave the speed alone"; set on a
// terminal, B0 would mean hang up.
speed_t speedConstant(int speed) {
    switch (speed) {
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}
}  // namespace

std::unique_ptr<DeviceLine> DeviceLine::open(const std::string& path, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for carrier, since CLOCAL is not set yet; O_NOCTTY
    // keeps the port from becoming the program's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    termios original{};
    if (::tcgetattr(fd, &original) != 0) {
        error = path + " is not a serial device: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    termios raw = original;
    ::cfmakeraw(&raw);
    // Modem lines are read by hand (DCD through TIOCMGET), so reads never wait for them;
    // closing the device drops DTR.
    raw.c_cflag |= CLOCAL | CREAD | HUPCL;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    dos::setTerminal(fd, TCSANOW, raw);
    return std::unique_ptr<DeviceLine>(new DeviceLine(fd, original));
}

DeviceLine::DeviceLine(int fd, const termios& original) : StreamLine(fd, fd, true), original_(original) {}

DeviceLine::~DeviceLine() {
    // The line stops before the settings go back, and readFd_ must still be open for the call
    // after it.
    stop();
    dos::setTerminal(readFd_, TCSANOW, original_);
}

void DeviceLine::drainOutput() {
    // A far end holding the line up by flow control may delay the hang-up, not stop it.
    using std::chrono::milliseconds;
    // Milliseconds for one byte, counted as 10 bits and rounded up: 10000 / 9600 + 1 = 2. The
    // floor of 300 gives 34, and keeps a speed still at 0 from dividing by zero.
    const auto byteTime = milliseconds(10'000 / std::max(300, speed_.load()) + 1);
    waitUntilSent(sendGrace + byteTime * static_cast<int>(queueLimit));
    int queued = 0;
    if (::ioctl(readFd_, TIOCOUTQ, &queued) != 0) return;
    // The second wait gets its own deadline from the bytes the driver still holds: 100 bytes at
    // 9600 allow 5000 + 200 ms.
    const auto deadline = std::chrono::steady_clock::now() + sendGrace + byteTime * queued;
    while (queued > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
        if (::ioctl(readFd_, TIOCOUTQ, &queued) != 0) return;
    }
}

void DeviceLine::setDtr(bool on) {
    if (!on) drainOutput();
    // TIOCMBIS and TIOCMBIC touch just the bits named here, so RTS keeps its state.
    int bits = TIOCM_DTR;
    ::ioctl(readFd_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

bool DeviceLine::carrier() {
    int bits = 0;
    // A device without modem lines fails this request, so the base class answers instead.
    if (::ioctl(readFd_, TIOCMGET, &bits) != 0) return StreamLine::carrier();
    return bits & TIOCM_CAR;
}

void DeviceLine::setFormat(const Format& format) {
    speed_ = format.speed;
    termios t{};
    if (::tcgetattr(readFd_, &t) != 0) return;
    speed_t s = speedConstant(format.speed);
    if (s != B0) {
        ::cfsetispeed(&t, s);
        ::cfsetospeed(&t, s);
    }
    // CSIZE is a field of several bits, so the old size must be cleared before a new one is ORed
    // in.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    switch (format.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    // Even parity is PARENB alone, odd adds PARODD: 7E1 ends as CS7 | PARENB.
    if (format.parity != 'N') t.c_cflag |= PARENB;
    if (format.parity == 'O') t.c_cflag |= PARODD;
    if (format.stopBits == 2) t.c_cflag |= CSTOPB;
    dos::setTerminal(readFd_, TCSANOW, t);
}

}  // namespace line
