// The serial port's life: every program opens, hangs up and puts back its port here.
#include "common/serial/port.h"

#include "common/dos/clock.h"
#include "common/dos/end.h"
#include "common/serial/serial.h"

void openSerialPort(int portNumber, int speed) {
    static bool putBackAtEnd = false;
    if (!putBackAtEnd) {
        dos::atProgramEnd(putBackSerialPort);
        putBackAtEnd = true;
    }
    installSerialHandler();
    setupSerialPort(portNumber, speed, 8, 1, 0, 0, 0, 1);
}

void hangUpSerialPort() {
    putBackSerialPort();
    dropModemControl();
    dos::pauseSeconds(2);
}

void putBackSerialPort() {
    if (serialPortOpen()) restoreSerialPort();
}
