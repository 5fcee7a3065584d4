// The serial port's life in a program: opened, hung up, put back at the end.
#pragma once

// Installs the driver and sets the port up (1 = COM1, any other number COM2) at the speed:
// 8 data bits, 1 stop bit, no parity, DTR raised. The first opening registers putting the
// port back with the program's end.
void openSerialPort(int portNumber, int speed);
// Drops the call: puts the port back, lowers DTR and RTS and pauses 2 seconds.
void hangUpSerialPort();
// Puts the port back with DTR left raised, so a caller stays connected to the board.
// Nothing when the port is not open.
void putBackSerialPort();
