// Dropping the caller's line: the hang-up of the start-up failures.
#include "common/serial/port.h"
#include "netedit/door.h"

void hangUp(DoorTerminal& term) {
    if (!term.consoleMode) hangUpSerialPort();
}
