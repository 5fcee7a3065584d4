// Dropping the caller's line: the hang-up of the start-up failures.
#include "common/dos/clock.h"
#include "common/pc/pc.h"
#include "common/serial/serial.h"
#include "netedit/door.h"

namespace {
constexpr int modemControlRegister = 4;  // MCR, offset from the port base
}

void hangUp(DoorTerminal& term) {
    if (term.consoleMode) return;
    restoreSerialPort();
    term.portOpen = false;
    // DTR and RTS off: the modem drops the call.
    pc::outp(static_cast<uint16_t>(serialLine().portBase + modemControlRegister), 0x00);
    dos::pauseSeconds(2);
}
