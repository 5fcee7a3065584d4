// The descriptor lines: a serial device on a pty pair, and an inherited descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/line/device_line.h"
#include "common/line/stream_line.h"
#include "tests/support/collector.h"

namespace {

std::string readFrom(int fd, size_t want) {
    std::string got;
    char buffer[256];
    pollfd p{fd, POLLIN, 0};
    while (got.size() < want && ::poll(&p, 1, 5000) == 1) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

TEST(DeviceLine, PtyCarriesBytesAndTakesTheFormat) {
    int master, slave;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string error;
    auto device = line::DeviceLine::open(name, error);
    ASSERT_TRUE(device) << error;
    Collector program;
    device->start(&program);
    device->setFormat({2400, 7, 'E', 2});
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B2400);
    EXPECT_TRUE(t.c_cflag & CSTOPB);  // a pty keeps 8 data bits without parity whatever it is told
    EXPECT_FALSE(t.c_lflag & ICANON);  // raw
    // A pty has no modem-control lines: DTR changes nothing, carrier stays present.
    device->setDtr(false);
    device->setDtr(true);
    EXPECT_TRUE(device->carrier());
    for (char c : std::string("out\x00\xff\r\n", 7)) device->write(static_cast<uint8_t>(c));
    EXPECT_EQ(readFrom(master, 7), std::string("out\x00\xff\r\n", 7));
    ASSERT_EQ(::write(master, "in\x03\x1a\r", 5), 5);
    EXPECT_TRUE(program.waitFor("in\x03\x1a\r"));
    device->stop();
    device.reset();
    ::close(slave);
    ::close(master);
}

TEST(DeviceLine, MissingDeviceIsAClearError) {
    std::string error;
    EXPECT_FALSE(line::DeviceLine::open("/nonexistent/ttyS9", error));
    EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos);
    EXPECT_FALSE(line::DeviceLine::open("/dev/null", error));
    EXPECT_NE(error.find("not a serial device"), std::string::npos);
}

TEST(StreamLine, DescriptorPairBothWaysAndCarrierUntilClose) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    line::StreamLine stream(fds[0], fds[0], true);
    Collector program;
    stream.start(&program);
    EXPECT_TRUE(stream.carrier());
    for (char c : std::string("hello")) stream.write(static_cast<uint8_t>(c));
    EXPECT_EQ(readFrom(fds[1], 5), "hello");
    ASSERT_EQ(::write(fds[1], "world", 5), 5);
    EXPECT_TRUE(program.waitFor("world"));
    ::close(fds[1]);
    EXPECT_TRUE(program.waitUntil([&] { return !stream.carrier(); }));
    stream.write('x');  // nobody there: dropped, no error
    stream.stop();
}

// What the program wrote before the line stops (as at the program's end) still goes out,
// though the far end takes it only later.
TEST(StreamLine, BytesWrittenBeforeTheEndStillGoOut) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const std::string text = std::string(20000, 'z') + "end";
    std::string heard;
    std::thread farEnd([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        heard = readFrom(fds[0], text.size());
    });
    {
        line::StreamLine stream(-1, fds[1], true);
        Collector program;
        stream.start(&program);
        for (char c : text) stream.write(static_cast<uint8_t>(c));
        stream.stop();
    }
    farEnd.join();
    ::close(fds[0]);
    EXPECT_EQ(heard.size(), text.size());
    EXPECT_TRUE(heard == text);
}

}  // namespace
