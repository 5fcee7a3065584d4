// The PC as the serial driver sees it: I/O ports with two 8250 UARTs and the 8259 PIC, the
// interrupt vector table, the interrupt flag and the BIOS serial service (interrupt 0x14).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/line/line.h"

namespace pc {

inline constexpr uint16_t com1Base = 0x3F8;  // IRQ 4, vector 0x0C
inline constexpr uint16_t com2Base = 0x2F8;  // IRQ 3, vector 0x0B
inline constexpr uint16_t picCommand = 0x20;
inline constexpr uint16_t picMask = 0x21;

// An interrupt service routine as the vector table holds it.
using InterruptHandler = void (*)();

// Port I/O. Ports that are not modelled read 0xFF and ignore writes.
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);

InterruptHandler getVector(int number);
void setVector(int number, InterruptHandler handler);
// The handlers the vectors of IRQ 3 and 4 hold at power-on: they only acknowledge the PIC.
InterruptHandler powerOnVector(int number);

// The interrupt flag (CLI / STI). An interrupt held back while it is clear runs at enable().
void disable();
void enable();
bool interruptsEnabled();

// BIOS interrupt 0x14: function in AH, parameter byte in AL, port index in DX. Returns AX:
// line status in AH, modem status in AL (bit 7 carrier detect); 0x8000 for a port that is
// not there. Function 0 sets speed and character format, plugging the port's line in first
// when none is; function 3 reads the status.
uint16_t biosSerial(uint8_t function, uint8_t parameter, uint16_t portIndex);

// ---- what the ports are plugged into (port index 0 = COM1, 1 = COM2)

// Plugs a line into a port, unplugging the one there. The caller keeps ownership and must
// unplug it (attachLine(index, nullptr)) before destroying it.
void attachLine(int portIndex, line::Line* line);
// Plugs a line in that the machine owns from now on.
void attachOwnedLine(int portIndex, std::unique_ptr<line::Line> line);
line::Line* attachedLine(int portIndex);
// Opens the line of a port on its first set-up (function 0) when none is plugged in.
// May end the program with a message when the port's mapping is unusable.
using LineOpener = std::function<std::unique_ptr<line::Line>(int portIndex)>;
void setLineOpener(LineOpener opener);
// Plugs the port's line in through the opener now when none is plugged in yet.
void plugInLine(int portIndex);

// While the gate returns false (the driver's ring is full) received bytes stay on the line.
void setReceiveGate(bool (*gate)());
// The gate may have opened: lets held bytes move on.
void receiveGateOpened();

// Back to the power-on state: lines unplugged, registers, PIC, vectors and opener reset.
void resetMachine();

}  // namespace pc
