// ITL block layer: checksum, get_block with its NAK retries, the debug dump, the block frame.
#include "netcall/itl/blocks.h"

#include <string>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/serial/serial.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"

// Bitwise CRC-16 with polynomial 0x1021, starting at 0 and taking the high bit first. A single
// byte 0x01 enters as 0x0100, reaches 0x8000 after seven shifts, and the eighth drops that bit and
// leaves 0x1021.
uint16_t blockChecksum(const uint8_t* bytes, int count) {
    uint16_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

namespace {

constexpr int bytePauses = 10;
constexpr int bytePauseMs = 500;

// Waits for one data byte: up to ten pauses of 500 ms, each ended early by a byte. Returns
// the pauses taken; the tenth fails the byte even when it was ended by one arriving.
int pausesForByte(Netcall& nc) {
    int pauses = 0;
    while (!dataAvailable() && pauses < bytePauses) {
        waitForLine(nc, bytePauseMs);
        ++pauses;
    }
    return pauses;
}

}  // namespace

// Starts at the first data byte, so SOH and the two header bytes must already be read. Each retry
// overwrites the buffer from the start; after a return of 0 its contents must not be used.
int get_block(Netcall& nc, ItlBlock& buffer) {
    const bool debug = nc.options.debugMode;
    for (int attempts = 0;;) {
        for (int i = 0; i < itl::blockSize; ++i) {
            const int pauses = pausesForByte(nc);
            buffer[i] = static_cast<uint8_t>(receiveByte(debug));  // 0 when nothing came
            // Ten pauses, about five seconds of silence, give up the whole block at once: silence
            // is not answered with a NAK, only a bad checksum is.
            if (pauses == bytePauses) {
                const char* text = "get_block(): Remote system not responding.";
                dos::conPrintf("\n%s\a\n", text);
                logLine(nc, text);
                return 0;
            }
        }
        int high = timedRead(nc, debug);
        int low = timedRead(nc, debug);
        // High byte first, the order sendBlockFrame uses: 0x10 then 0x21 gives 4129.
        unsigned received = static_cast<unsigned>(high * 256 + low);
        unsigned computed = blockChecksum(buffer);
        bool good = received == computed;
        if (debug) dos::conPrintf("\nChecksum: %u/%u (%d)\n", received, computed, good ? 1 : 0);
        ++attempts;
        if (good) return 1;
        // Tested before the NAK, so no retransmission is requested that nobody would read.
        if (attempts == itl::maxBlockAttempts) return 0;

        if (attempts == 1) dos::conWrite("\n");
        dos::conPrintf("Checksum failed, retry#%d...\n", attempts);
        sendByte(itl::NAK, debug);
        // The repeat comes as a full frame; its SOH and header must be consumed here, or they
        // would be stored as data.
        waitForByte(nc, itl::SOH, 1000);
        timedRead(nc, debug);  // block number and complement of the retransmission, not checked
        timedRead(nc, debug);
    }
}

void dumpBlock(const ItlBlock& buffer) {
    dos::conPrintf("\nITL BLOCK Code %d  Data=\n", signedByte(buffer[0]));
    std::string shown;
    for (int i = 1; i < itl::blockSize; ++i) {
        uint8_t b = buffer[i];
        if (b >= 32 && b <= 127) {
            shown += static_cast<char>(b);
        } else {
            shown += '^';
            // Caret form, wrapping at 8 bits: 13 shows as ^M, 255 as ^?.
            shown += static_cast<char>(static_cast<uint8_t>(b + 64));
        }
    }
    dos::conWrite(shown);
    dos::conWrite("\n");
}

// The caller has already consumed the SOH. The header bytes are read only to reach the data; a
// caller that needs them supplies readHeader, called once for each.
int receiveBlockAfterSoh(Netcall& nc, ItlBlock& block, Dump dump, const HeaderReader& readHeader) {
    for (int i = 0; i < 2; ++i) readHeader ? readHeader() : timedRead(nc, nc.options.debugMode);
    if (!get_block(nc, block)) return 0;
    if (dump == Dump::inDebugMode && nc.options.debugMode) dumpBlock(block);
    return 1;
}

// Sends the checksum as given, so the caller must compute it over this same block. It does not
// wait for the receiver's reply.
void sendBlockFrame(Netcall& nc, uint8_t number, const ItlBlock& block, uint16_t checksum,
                    bool signedData, const char* dataText, const char* checksumText) {
    const bool debug = nc.options.debugMode;
    sendByte(itl::SOH, debug);
    sendByte(number, debug);
    sendByte(255 - number, debug);
    if (debug) dos::conWrite(dataText);
    for (uint8_t b : block) sendByte(signedData ? signedByte(b) : b, debug);
    if (debug) dos::conWrite(checksumText);
    sendByte(checksum >> 8, debug);
    sendByte(checksum & 0xFF, debug);
}
