// The UART driver: receive interrupt into a ring, XON/XOFF towards the remote, polled sending.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

inline constexpr int serialRingSlots = 1281;

// Shared by the interrupt handler and the foreground; one per program.
struct SerialLine {
    std::array<uint8_t, serialRingSlots> receiveRing{};
    std::atomic<uint16_t> head{0};  // written by the handler only
    std::atomic<uint16_t> tail{0};  // written by the foreground only
    uint16_t portBase = 0;
    uint8_t stripParity = 0;
    std::atomic<uint8_t> xoffSent{0};
};

SerialLine& serialLine();

void installSerialHandler();
void setupSerialPort(int port, int speed, int dataBits, int stopBits, int parityOn, int parityEven,
                     int stripParity, int dtrOn);
// 1 when the transmit holding register is empty.
int transmitterReady();
// 0 when the ring is empty, else 1; sends XON when the ring has drained after an XOFF.
int dataAvailable();
// Waits without limit for the transmitter, then sends the byte.
void sendRawByte(int byte);
// Waits without limit for a byte and takes it.
int getByte();
// Puts back the vectors, turns the UART's interrupts off, masks IRQ 3 and 4, MCR = 0x01.
// Touches nothing when the handler was never installed in this process.
void restoreSerialPort();
// True from setupSerialPort until restoreSerialPort.
bool serialPortOpen();
// MCR = 0: DTR and RTS off, so the modem drops the call. Touches nothing when no port was
// ever set up.
void dropModemControl();
// Interrupt 0x14 function 3 for port index portNumber - 1: 1 when carrier detect is set.
int carrierPresentOn(int portNumber);
// The numeric network address of the far end of the port's call; empty when the line is no
// network connection (or none is plugged in).
std::string callerAddressOn(int portNumber);

// Bytes held in the ring now, without the XON side effect of dataAvailable.
int serialBytesHeld();
// Back to the state at program start: ring empty, nothing installed (for tests).
void resetSerialDriver();
