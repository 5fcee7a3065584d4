// dialNode and waitForConnection: carrier, stabilisation, I.D., protocol, rooms both ways.
#include "netcall/itl/callsetup.h"

#include <cstdio>
#include <string>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/serial/serial.h"
#include "netcall/itl/net_rooms.h"
#include "netcall/itl/receiving.h"
#include "netcall/itl/requests.h"
#include "netcall/itl/sending.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"

namespace {

constexpr int carrierWaitSeconds = 30;
constexpr int stabiliseAttempts = 15;
constexpr int idTries = 10;

bool keyPressed() { return dos::consoleInput().keyHit(); }

// Takes one whole key, an extended key with its scan code.
void consumeKey() {
    if (dos::consoleInput().getKey() == 0 && keyPressed()) dos::consoleInput().getKey();
}

bool waitForCarrier(Netcall& nc) {
    const int port = nc.options.portNumber;
    auto ready = [port] { return carrierPresentOn(port) || keyPressed(); };
    dos::conWrite("\nWaiting for connection...");
    drainInput(nc);
    for (int i = 0; i < carrierWaitSeconds && !ready(); ++i) dos::waitMs(1000, ready);
    if (carrierPresentOn(port)) return true;
    if (keyPressed()) consumeKey();
    dos::conWrite("\nNo carrier!\n");
    return false;
}

// Takes held bytes up to the first that breaks the answer to the stabilisation bytes: true
// when the whole answer came in a row. The first byte is one held; those after it are awaited.
bool answersInARow(Netcall& nc) {
    const bool debug = nc.options.debugMode;
    for (size_t i = 0; i < itl::stabilisationBytes.size(); ++i) {
        const int b = i == 0 ? receiveByte(debug) : timedRead(nc, debug);
        if (b != itl::stabilisationAnswer(itl::stabilisationBytes[i])) return false;
    }
    return true;
}

// The remote answers BEL, CR, E with their complements, in a row.
bool stabilise(Netcall& nc) {
    const bool debug = nc.options.debugMode;
    dos::conWrite("\nCarrier detected!\n\n");
    dos::pauseSeconds(1);
    drainInput(nc);
    dos::conWrite("Waiting for call stabilization...");
    bool stable = false;
    for (int attempt = 0; !stable && !keyPressed() && attempt < stabiliseAttempts; ++attempt) {
        if (attempt > 0) dos::pauseSeconds(3);
        if (debug) dos::conWrite("\nTransmitting...");
        for (uint8_t b : itl::stabilisationBytes) sendByte(b, debug);
        dos::pauseSeconds(1);
        if (debug) dos::conWrite("\nResponse: ");
        while (dataAvailable() && !stable) stable = answersInARow(nc);
    }
    return stable;
}

// Sends the I.D. in try 0 and again after every NAK, until an ACK or ten tries.
bool sendIdentity(Netcall& nc) {
    const bool debug = nc.options.debugMode;
    int last = itl::NAK;
    for (int attempt = 0; attempt < idTries && last != itl::ACK; ++attempt) {
        dos::pauseSeconds(1);
        if (last == itl::NAK) {
            if (attempt > 0) dos::conPrintf("NAK received -- resending ID (try %d).\n", attempt);
            sendFacilityRequest(nc, requestId);
        }
        last = 0;
        while (dataAvailable()) {
            int b = receiveByte(debug);
            if (b == itl::ACK || b == itl::NAK) {
                last = b;
                break;
            }
        }
    }
    return last == itl::ACK;
}

int failWithBell(Netcall& nc, const char* format) {
    logTimed(nc, format, nc.node().name.c_str());
    dos::conWrite("\a\n");
    hangUp(nc);
    return 0;
}

// Agrees the transfer protocol of transferMode with the remote; false after its failure lines.
bool agreeProtocol(Netcall& nc) {
    const bool debug = nc.options.debugMode;
    const bool wx = nc.transferMode == wxmodem;
    const char* protocol = wx ? "WXMODEM" : "XMODEM-CRC";
    const char* noResponse = "No response from %s, call terminated.";
    if (!waitForByte(nc, itl::letterC, 1000)) return failWithBell(nc, noResponse);
    sendFacilityRequest(nc, wx ? requestWxmodem : requestXmodemCrc);
    if (!waitForByte(nc, itl::ACK, 1000)) return failWithBell(nc, noResponse);
    nc.run.connected[nc.currentNode] = 1;

    drainInput(nc);
    sendByte(wx ? itl::letterW : itl::letterC, debug);
    waitForByte(nc, itl::SOH, 500);
    ItlBlock reply;
    const int good = receiveBlockAfterSoh(nc, reply, Dump::inDebugMode);
    if (debug) dos::conPrintf("Checksum is %s\n", good ? "GOOD" : "NOT GOOD");
    if (!good || (reply[0] != itl::codeTerminate && reply[0] != itl::codeGood)) {
        logTimed(nc, "Could not send %s request to %s.", protocol, nc.node().name.c_str());
        hangUp(nc);
        return false;
    }
    if (reply[0] == itl::codeTerminate) {
        // A refusal leaves the mode as asked; the remote has been told and the call goes on.
        std::string says = "\n  " + timeStamp() + " " + protocol + ": " + nc.node().name + " says, '" +
                           replyText(reply) + ".'";
        dos::conWrite(says);
    }
    dos::conWrite("ITL Request OKAY!\n");
    sendByte(itl::ACK, debug);
    sendByte(itl::ACK, debug);
    if (wx) {
        sendByte(itl::SYN, debug);
        sendByte(itl::SYN, debug);
    }
    return true;
}

}  // namespace

int dialNode(Netcall& nc) {
    const bool debug = nc.options.debugMode;
    drainInput(nc);
    dos::conWrite("Dialing ");
    dos::conWrite(nc.node().name);
    dos::conPrintf(" (try #%d):\n", nc.run.attempts[nc.currentNode] + 1);
    for (char c : std::string("ATDT") + nc.node().phone) sendByte(static_cast<uint8_t>(c), debug);
    sendByte(0x0D, debug);
    return waitForConnection(nc);
}

int waitForConnection(Netcall& nc) {
    if (!waitForCarrier(nc)) return 0;

    bool stable = stabilise(nc);
    drainInput(nc);
    sendByte(itl::ACK, nc.options.debugMode);
    std::string line = timeStamp() + " " + nc.node().name + ": Call " + (stable ? "" : "NOT ") + "Stabilized.";
    dos::conWrite("\n");
    if (!stable) {
        logLine(nc, line);
        hangUp(nc);
        return 0;
    }
    dos::conWrite(line);
    dos::conWrite("\n");

    if (!sendIdentity(nc)) return failWithBell(nc, "Could not send I.D. to %s.");
    if (!agreeProtocol(nc)) return 0;
    if (nc.options.terminalMode) return 1;

    const NetRoomOffer send = [&nc](dos::File& spool, int index) { return sendRoom(nc, spool, index) != 0; };
    if (!offerNetRooms(nc, send, true)) return 0;
    if (!getSharedRooms(nc)) return 0;
    sendFacilityRequest(nc, requestTerminate);
    dos::pauseSeconds(1);
    hangUp(nc);
    return 1;
}
