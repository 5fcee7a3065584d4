// File transfer: sendFile and receiveFile, XMODEM-CRC and this system's WXMODEM.
#include "netcall/itl/transfer.h"

#include <string>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/serial/serial.h"
#include "netcall/itl/blocks.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"
#include "netcall/spool/delivered.h"
#include "netcall/spool/outgoing.h"

namespace {

constexpr int maxTries = 10;
constexpr int64_t answerWaitMs = 5000;
// A request block's EOT follows its checksum at once; a data block's sender waits for our ACK.
constexpr int64_t requestEotWaitMs = 250;

uint8_t toWire(int b) {
    if (b == '\n') return '\r';
    if (b == citadelTerminator) return 0;
    return static_cast<uint8_t>(b);
}

uint8_t fromWire(uint8_t b) {
    if (b == 0) return citadelTerminator;
    if (b == '\r') return '\n';
    return b;
}

// The remote's answer to a block: reads until an ACK or a NAK is held, for at most five
// seconds. A stray byte (a C of a receiver still starting, line noise) neither ends the
// wait nor counts as the answer, so a block is sent again only on a NAK or on silence.
// Returns the last byte read (0 when nothing came).
int blockAnswer(Netcall& nc) {
    const bool debug = nc.options.debugMode;
    const int64_t deadline = dos::clock().nowMs() + answerWaitMs;
    int last = 0;
    for (;;) {
        while (dataAvailable()) {
            last = receiveByte(debug);
            if (last == itl::ACK || last == itl::NAK) return last;
        }
        int64_t left = deadline - dos::clock().nowMs();
        if (left <= 0) return last;
        waitForLine(nc, left);
    }
}

// A block or the end of a room that could not be written to the incoming spool file (a full
// disk): the transfer fails as after a bad block, with its own log line.
int spoolNotWritten(Netcall& nc, std::string_view name, dos::File& spool) {
    hangUp(nc);
    spool.close();
    logRoomNotKept(nc, name);
    return 0;
}

// The block written last, to know a block sent again because our ACK was lost. Only the
// whole block the same (its number with a complement that matches, and all 128 data bytes)
// is such a resend: it is acknowledged again but not stored twice. Any other block is
// written, so a number byte damaged on the line, or a remote that numbers every block
// alike, never costs a block.
struct WrittenBlock {
    int number = -1;
    ItlBlock data{};

    bool isResentAs(int resentNumber, int complement, const ItlBlock& resentData) const {
        return resentNumber == number && complement == 255 - number && resentData == data;
    }
};

// A block framed as a request (number 1, its EOT right after it) where a data block was due.
bool isRequestFrame(Netcall& nc, int number, int complement) {
    if (number != 1 || complement != 0xFE) return false;
    if (!dataAvailable()) dos::waitMs(requestEotWaitMs, [] { return serialBytesHeld() > 0; });
    return dataAvailable() && receiveByte(nc.options.debugMode) == itl::EOT;
}

}  // namespace

int sendFile(Netcall& nc, dos::File& file) {
    const bool debug = nc.options.debugMode;
    drainInput(nc);
    ItlBlock block;
    int blockCount = 0;
    int next = file.getc();  // one byte ahead, so a file of whole blocks ends with a full block
    do {
        int n = 0;
        while (n < itl::blockSize && next != EOF) {
            block[n++] = toWire(next);
            next = file.getc();
        }
        if (n < itl::blockSize) {
            block[n] = 0;
            for (int i = n + 1; i < itl::blockSize; ++i) block[i] = ' ';
        }
        uint16_t checksum = blockChecksum(block);
        if (debug) dos::conPrintf("Checksum = %u\n", static_cast<unsigned>(checksum));
        ++blockCount;
        dos::conPrintf("Sending Block #%d...\r", blockCount);

        for (int tries = 0;;) {
            if (nc.transferMode == wxmodem) {
                sendByte(itl::SYN, debug);
                sendByte(itl::SYN, debug);
            }
            sendBlockFrame(nc, static_cast<uint8_t>(blockCount & 0xFF), block, checksum, true,
                           "\nSending data... ", "\nSending checksum... ");
            if (debug) dos::conWrite("\n");
            int answer = blockAnswer(nc);
            if (answer == itl::ACK) break;
            ++tries;
            dos::conPrintf("\nTry %d:  GOT %03d NOT ACK, RESENDING BLOCK %d...\a\n\n", tries,
                           signedByte(answer), blockCount);
            if (tries == maxTries) {
                dos::conWrite("\nTOO MANY ERRORS IN TRASMISSION\a\n");
                return 0;
            }
        }
    } while (next != EOF);

    drainInput(nc);
    sendByte(itl::EOT, debug);
    if (waitForByte(nc, itl::ACK, 1000) && debug)
        dos::conWrite("\nACK received: Room file successfully transmitted!\n");
    return 1;
}

int receiveFile(Netcall& nc, std::string_view name, dos::File& spool, const FromCaller* fromCaller) {
    const bool debug = nc.options.debugMode;
    const bool wx = nc.transferMode == wxmodem;
    const int waitSeconds = fromCaller ? fromCaller->waitSeconds : 10;
    if (!fromCaller) drainInput(nc);
    sendByte(wx ? itl::letterW : itl::letterC, debug);
    dos::pauseSeconds(1);

    WrittenBlock last;
    ItlBlock block;
    for (;;) {
        int header = timedReadFor(nc, waitSeconds);
        dos::pauseMs(30);
        if (debug) dos::conPrintf("\nFirst header char was %d\n", signedByte(header));
        if (wx && header == itl::SYN) {
            waitForByte(nc, itl::SYN, 500);
            header = timedRead(nc, debug);
            dos::pauseMs(30);
            if (debug) dos::conPrintf("Second header char was %d (WXMODEM)\n", signedByte(header));
        }
        if (header == itl::EOT) {
            // The room counts as received only once it is on disk: on a full disk the call
            // fails and the remote keeps the room for the next one.
            if (!spool.flush()) return spoolNotWritten(nc, name, spool);
            return 1;
        }
        if (header == itl::NAK && fromCaller && last.number < 0) fromCaller->answerNak();
        if (header != itl::SOH) continue;

        int number = timedRead(nc, debug);
        dos::conPrintf("Receiving Block #%d...\r", signedByte(number));
        int complement = timedRead(nc, debug);
        if (!get_block(nc, block)) {
            hangUp(nc);
            spool.close();
            logTimed(nc, "Too many errors receiving %s.", std::string(name).c_str());
            return 0;
        }
        bool repeated = last.isResentAs(number, complement, block);
        if (fromCaller && last.number >= 0 && !repeated && isRequestFrame(nc, number, complement)) {
            if (!spool.flush()) return spoolNotWritten(nc, name, spool);
            fromCaller->nextRequest = block;
            return 2;
        }
        std::string shown;
        for (uint8_t b : block) {
            if (debug) shown += static_cast<char>(b);
            if (!repeated) spool.putc(fromWire(b));
        }
        if (debug) dos::conWrite(shown);
        if (spool.failed()) return spoolNotWritten(nc, name, spool);  // not acknowledged
        last = {number, block};
        sendByte(itl::ACK, debug);
        if (debug) dos::conWrite("\n");
    }
}
