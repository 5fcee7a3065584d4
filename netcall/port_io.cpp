// Byte-level port operations: echoed sending and receiving, draining, waits, hang-up.
#include "netcall/port_io.h"

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/serial/port.h"
#include "common/serial/serial.h"
#include "netcall/netcall.h"

namespace {
// Moves single bytes between the open port and its callers, with an optional console echo, and
// limits how long input is awaited. The waits for input go through waitForLine, where a lost
// carrier on a watched line cuts the session. As receiveByte gives 0 both for a NUL and for
// nothing held, timedReadFor tests dataAvailable itself.
bool byteHeld() { return serialBytesHeld() > 0; }
}  // namespace

void waitForLine(Netcall& nc, int64_t ms) {
    const int port = nc.options.portNumber;
    auto lineDead = [&nc, port] { return nc.sessionEnding.carrierWatched && !carrierPresentOn(port); };
    // A held byte outranks a lost carrier, so what arrived before the line dropped can still be
    // read.
    if (!byteHeld() && lineDead()) abortNetSession(nc, 0);
    dos::waitMs(ms, [&lineDead] { return byteHeld() || lineDead(); });
    if (!byteHeld() && lineDead()) abortNetSession(nc, 0);
}

int sendByte(int value, int echo) {
    while (!transmitterReady()) dos::waitMs(10, [] { return transmitterReady() == 1; });
    if (echo) {
        if (value == 8 || value == 127) {
            dos::conPutc(value);
        } else if (value == 13) {
            dos::conWrite("\r\n");
        } else if (value >= 32) {
            dos::conPutc(value & 0xFF);
        } else {
            // Bytes held as signed characters (0x80..0xFF as negatives) land here too.
            dos::conPutc('^');
            // Value 3 shows as ^C (3 + 64 = 67); -128 gives -64, which the mask turns into 192.
            dos::conPutc((value + 64) & 0xFF);
        }
    }
    sendRawByte(value & 0xFF);
    return value;
}

int receiveByte(int echo) {
    if (!dataAvailable()) return 0;
    int byte = getByte();
    if (echo && byte != 0) dos::conPutc(byte == 8 || byte == 127 ? 8 : byte);
    return byte;
}

int drainInput(Netcall& nc) {
    while (dataAvailable()) receiveByte(nc.options.debugMode);
    return 1;
}

int waitForByte(Netcall& nc, int expected, int pauseMs) {
    int want = expected & 0xFF;
    int misses = 0;
    int last = 0;
    while (last != want && misses < 10) {
        last = receiveByte(nc.options.debugMode);
        if (last != want) {
            // The wait ends early when a byte comes in, so a burst of wrong bytes can use up the
            // ten misses quickly.
            waitForLine(nc, pauseMs);
            ++misses;
        }
    }
    return misses < 10 || last == want ? 1 : 0;
}

int timedRead(Netcall& nc, int /*echo*/) { return timedReadFor(nc, 10); }

int timedReadFor(Netcall& nc, int seconds) {
    for (int i = 0; i < seconds && !dataAvailable(); ++i) waitForLine(nc, 1000);
    // Tested again after the last one-second wait, so a byte that came during it is still
    // returned.
    if (!dataAvailable()) abortNetSession(nc, 0);
    return getByte();
}

void openPort(Netcall& nc) { openSerialPort(nc.options.portNumber, nc.options.baudRate); }

void hangUp(Netcall& nc) {
    drainInput(nc);
    hangUpSerialPort();
}
