// What a UART's cable is plugged into: the narrow interface every line backend offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace line {

// Character format of the port, as set through interrupt 0x14 function 0 or the UART's LCR.
struct Format {
    int speed = 0;  // bits per second; 0 while the port was never set up
    int dataBits = 8;
    char parity = 'N';  // 'N', 'O' or 'E'
    int stopBits = 1;

    bool operator==(const Format&) const = default;
};

// Where a line delivers what arrives from the far end; the modelled UART is one.
class Receiver {
public:
    virtual ~Receiver() = default;
    // Bytes from the far end, in order. Never blocks. False asks the line to hold further
    // bytes back until its resume() is called; the bytes passed are kept either way.
    virtual bool received(const uint8_t* data, size_t size) = 0;
    // Carrier or another modem-status input changed.
    virtual void statusChanged() = 0;
};

class Line {
public:
    virtual ~Line() = default;
    // True when received bytes come from a thread of the line's own; false when they come on
    // the foreground thread (a scripted line delivers from the virtual clock's events).
    virtual bool asynchronous() const { return true; }
    // Starts delivering to receiver. After stop() returns no call reaches the receiver.
    virtual void start(Receiver* receiver) = 0;
    virtual void stop() = 0;
    // The receiver has room again after received() returned false.
    virtual void resume() {}
    // True when the line takes another byte now (the transmit holding register is empty).
    // Never waits.
    virtual bool writable() { return true; }
    // One byte towards the far end. Never waits long: a slow line queues it.
    virtual void write(uint8_t byte) = 0;
    virtual void setDtr(bool on) = 0;
    // Carrier detect as the far end gives it.
    virtual bool carrier() = 0;
    // The numeric address of the far end of a call over a network; empty on any other line.
    virtual std::string peerAddress() { return {}; }
    virtual void setFormat(const Format& format) = 0;
};

}  // namespace line
