// Facility requests: building and sending the request blocks, text blocks, asking for a reply.
#include "netcall/itl/requests.h"

#include <algorithm>
#include <string>

#include "common/dos/console.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"

namespace {

// Outgoing requests and texts are laid out in a 128-byte block and go through sendRequestFrame,
// which adds the checksum and sends them as block 1 with an EOT. Standard blocks come from a
// table, free text through sendText and sendTextBlock. In the other direction askForBlock signals
// readiness, receiveReply takes the block and replyText extracts its text. sendFacilityRequest
// also sets nc.transferMode, which askForBlock and the file transfers follow, so a protocol
// request must come before them.
struct RequestLayout {
    const char* label;
    const char* head;  // the leading bytes, the rest is spaces
    int headLength;
};

// Indexed by RequestType, so the rows must stay in the order of that enum. The lengths are given
// by hand because the heads contain NULs: strlen would measure the one-byte head of
// requestTerminate as 0.
constexpr RequestLayout requestLayouts[8] = {
    {"GOOD\n", "\x01\x00", 2},
    {"I.D.\n", "", 0},  // built from the network list
    {"XMODEM-CRC XFer\n", "d\x00\x00", 3},
    {"Role Reversal\n", "\xC9\x00", 2},
    {"(All blank)\n", "", 0},
    {"BAD/TERMINATE/HANGUP\n", "\x00", 1},
    {"WXMODEM XFer\n", "d2\x00\x00", 4},
    {"CHECK MAIL\n", "\x06\x00", 2},
};

// I.D., NUL, name, NUL. When the two do not fit, the I.D. stays whole and the name is cut,
// so the remote always finds both fields.
void putIdentity(const NetworkList& list, ItlBlock& block) {
    // Two bytes are reserved for the NULs. An I.D. of 20 characters leaves 106 for the name: the
    // NULs then fall at index 20 and, with a full name, at index 127, the last byte.
    const int room = itl::blockSize - 2;
    std::string id = list.localNodeId.substr(0, room);
    std::string name = list.localNodeName.substr(0, room - id.size());
    size_t at = 0;
    for (char c : id) block[at++] = static_cast<uint8_t>(c);
    block[at++] = 0;
    for (char c : name) block[at++] = static_cast<uint8_t>(c);
    block[at] = 0;
}

void sendRequestFrame(Netcall& nc, const ItlBlock& block, bool signedData, const char* headerText,
                      const char* dataText, const char* checksumText, const char* checksumFormat) {
    const bool debug = nc.options.debugMode;
    uint16_t checksum = blockChecksum(block);
    if (debug) {
        dos::conPrintf(checksumFormat, static_cast<unsigned>(checksum));
        dos::conWrite(headerText);
    }
    sendBlockFrame(nc, 1, block, checksum, signedData, dataText, checksumText);
    // Number 1 with an EOT right behind the checksum is what isRequestFrame relies on to tell a
    // request from a data block.
    sendByte(itl::EOT, debug);
    if (debug) dos::conWrite("\n");
}

}  // namespace

void buildRequestBlock(const Netcall& nc, int type, ItlBlock& block) {
    block.fill(' ');
    const RequestLayout& layout = requestLayouts[type];
    std::copy_n(reinterpret_cast<const uint8_t*>(layout.head), layout.headLength, block.begin());
    if (type == requestId) putIdentity(nc.netList, block);
}

int sendFacilityRequest(Netcall& nc, int type) {
    dos::conWrite("\nSending Facility Request: ");
    dos::conWrite(requestLayouts[type].label);
    ItlBlock block;
    buildRequestBlock(nc, type, block);
    // The mode changes before the remote has answered, so the next askForBlock already uses the
    // letter of the new protocol.
    if (type == requestXmodemCrc) nc.transferMode = xmodemCrc;
    if (type == requestWxmodem) nc.transferMode = wxmodem;
    sendRequestFrame(nc, block, true, "Sending ITL header... ", "\nSending ITL data block... ",
                     "\nSending ITL checksum... ", "Checksum = %u\n");
    return 1;
}

int sendTextBlock(Netcall& nc, uint8_t* buffer) {
    ItlBlock text;
    std::copy_n(buffer, itl::blockSize, text.begin());
    int n = 0;
    while (n < itl::blockSize && text[n] != 0) ++n;
    // n, the index of the terminating NUL, must be found before markers are replaced, or a leading
    // marker would end the text at once. The bytes 5, 'A', 'B', 0x80, 0 give n = 4 and become 5,
    // 'A', 'B', 0, 0, then spaces.
    for (int i = 0; i < itl::blockSize; ++i) {
        if (i > n) text[i] = ' ';
        else if (i < n && text[i] == itl::textNul) text[i] = 0;
    }
    sendRequestFrame(nc, text, false, "Sending header...", "\nSending data...", "\nSending checksum...",
                     "Sending single XMODEM block (Checksum = %u)\n");
    // The buffer now holds the wire form and is not fit for a second call: a leading marker has
    // become a NUL, at which the text would end.
    std::copy_n(text.begin(), itl::blockSize, buffer);
    return 1;
}

int sendText(Netcall& nc, const std::string& text) {
    ItlBlock block{};
    // At most 127 bytes are copied into the zeroed block, so the NUL that sendTextBlock searches
    // for is there.
    size_t n = std::min(text.size(), static_cast<size_t>(itl::blockSize - 1));
    std::copy_n(reinterpret_cast<const uint8_t*>(text.data()), n, block.begin());
    return sendTextBlock(nc, block);
}

void askForBlock(Netcall& nc) {
    const bool debug = nc.options.debugMode;
    if (nc.transferMode == wxmodem) {
        sendByte(itl::letterW, debug);
        // Takes the SYN pair so that the caller meets the SOH next. A missing SYN costs only the
        // wait.
        waitForByte(nc, itl::SYN, 500);
        waitForByte(nc, itl::SYN, 500);
    } else {
        sendByte(itl::letterC, debug);
    }
}

int receiveReply(Netcall& nc, ItlBlock& buffer, Dump dump) {
    askForBlock(nc);
    waitForByte(nc, itl::SOH, 500);
    return receiveBlockAfterSoh(nc, buffer, dump);
}

std::string replyText(const ItlBlock& block, int max) {
    std::string text;
    for (int i = 1; i < itl::blockSize && block[i] != 0 && static_cast<int>(text.size()) < max; ++i)
        text += static_cast<char>(block[i]);
    return text;
}

std::string offeredRoomName(const ItlBlock& request) {
    return request[0] == itl::codeRoom ? replyText(request, itl::maxRoomName) : "Mail";
}

std::string unknownRequestText(uint8_t code) {
    // A real NUL at the front would end the text in sendTextBlock, so the marker stands in for it.
    // Code 200 gives "<-56> Unknown FR request." between two markers.
    const char nul = static_cast<char>(itl::textNul);
    return nul + ("<" + std::to_string(signedByte(code)) + "> Unknown FR request.") + nul;
}
