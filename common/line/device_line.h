// A real serial port through termios: speed and format from the port's set-up, DTR through
// the modem-control ioctls, carrier from DCD.
#pragma once

#include <string>

#include <termios.h>

#include "common/line/stream_line.h"

namespace line {

class DeviceLine : public StreamLine {
public:
    // Opens the device and puts it into raw mode; nullptr on failure, with error set.
    static std::unique_ptr<DeviceLine> open(const std::string& path, std::string& error);
    ~DeviceLine() override;  // puts the original settings back

    // Where the device has no modem-control lines (a pty) these change nothing. DTR drops
    // only once the bytes written before are out of the port, as the modem hangs up on it.
    void setDtr(bool on) override;
    bool carrier() override;
    void setFormat(const Format& format) override;

private:
    DeviceLine(int fd, const termios& original);
    // Waits (for a limited time) until the device has sent what it was given.
    void drainOutput();

    termios original_;
    std::atomic<int> speed_{0};
};

}  // namespace line
