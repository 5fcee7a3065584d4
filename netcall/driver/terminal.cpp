// Terminal mode: the console as a terminal on the modem line, with keys for each protocol step.
#include "netcall/driver/terminal.h"

#include <array>
#include <string>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/serial/serial.h"
#include "netcall/itl/callsetup.h"
#include "netcall/itl/receiving.h"
#include "netcall/itl/requests.h"
#include "netcall/itl/sending.h"
#include "netcall/itl/transfer.h"
#include "netcall/port_io.h"
#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"

namespace {

// DOS line input keeps 254 characters: the input buffer holds 256 bytes.
constexpr int blockPromptLimit = 254;

namespace scan {
constexpr int altR = 0x13, altI = 0x17, altS = 0x1F, altG = 0x22, altH = 0x23, altB = 0x30, altM = 0x32;
constexpr int f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40, f7 = 0x41, f8 = 0x42, f10 = 0x44;
}  // namespace scan

constexpr int ctrlZ = 26;

// The keyboard as the block prompt reads it: Ctrl-Z ends the line as Enter does. It is also
// what a keyboard whose input has ended gives for ever, and the prompt must not wait on it.
class PromptKeys : public dos::ConsoleInput {
public:
    explicit PromptKeys(dos::ConsoleInput& keys) : keys_(keys) {}
    bool keyHit() override { return keys_.keyHit(); }
    int getKey() override {
        const int key = keys_.getKey();
        return key == ctrlZ ? '\r' : key;
    }

private:
    dos::ConsoleInput& keys_;
};

// The spool file of net room 0 of the current node, for Alt-S and F5.
dos::File openFirstRoomSpool(Netcall& nc) {
    return dos::File::open(spoolFileName(nc, nc.netRooms.entries[0].roomNumber, nc.currentNode), "r",
                           dos::CtrlZ::isData);
}

void sendTypedBlock(Netcall& nc) {
    dos::conWrite("\nXModem Block\n> ");
    bool truncated = false;
    PromptKeys keys(dos::consoleInput());
    std::string line = keys.readLine(blockPromptLimit, &truncated);
    if (truncated) dos::conPrintf("(line cut to its first %d characters)\n", blockPromptLimit);
    line.push_back(static_cast<char>(itl::textNul));
    std::array<uint8_t, 128> block{};
    for (size_t i = 0; i < block.size() && i < line.size(); ++i) block[i] = static_cast<uint8_t>(line[i]);
    sendTextBlock(nc, block.data());
}

void handleExtendedKey(Netcall& nc, int scanCode) {
    switch (scanCode) {
    case scan::altR:
    case scan::altI: sendFacilityRequest(nc, 3); break;
    case scan::altS:
        if (dos::File spool = openFirstRoomSpool(nc)) sendFile(nc, spool);
        break;
    case scan::altG: sendFacilityRequest(nc, 0); break;
    case scan::altH:
        hangUp(nc);
        openPort(nc);
        break;
    case scan::altB: sendFacilityRequest(nc, 5); break;
    case scan::altM: sendFacilityRequest(nc, 7); break;
    case scan::f1: sendFacilityRequest(nc, 1); break;
    case scan::f2: sendFacilityRequest(nc, 2); break;
    case scan::f3: sendFacilityRequest(nc, 4); break;
    case scan::f4: sendFacilityRequest(nc, 6); break;
    case scan::f5:
        if (dos::File spool = openFirstRoomSpool(nc)) sendRoom(nc, spool, 0);
        break;
    case scan::f6: getSharedRooms(nc); break;
    case scan::f7: translateSpoolIn(nc); break;
    case scan::f8: spoolNode(nc); break;
    case scan::f10: showHelp(nc); break;
    default: dos::conWrite(" ?\n"); break;
    }
}

}  // namespace

int handleKey(Netcall& nc) {
    const int key = dos::consoleInput().getKey();
    if (key == 0) {
        handleExtendedKey(nc, dos::consoleInput().getKey());
        return 0;
    }
    switch (key) {
    case 14: waitForConnection(nc); break;
    case 24: sendTypedBlock(nc); break;
    default: sendByte(static_cast<signed char>(key), nc.options.debugMode); break;
    }
    return key;
}

int terminalPass(Netcall& nc) {
    // On the PC this loop spun; here it waits briefly for a byte or a key, so an idle terminal
    // costs no processor time. Either one ends the wait at once.
    dos::waitMs(20, [] { return dataAvailable() == 1 || dos::consoleInput().keyHit(); });
    receiveByte(1);
    if (dos::consoleInput().keyHit()) return handleKey(nc);
    return -1;
}
