// answerCall: the caller's half of the exchange read from the other end, on the board's files.
#include "netcall/answer/session.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/config/netlist.h"
#include "common/config/node_addresses.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/dos/letter_case.h"
#include "common/msgbase/msgbase.h"
#include "common/serial/serial.h"
#include "netcall/itl/net_rooms.h"
#include "netcall/itl/requests.h"
#include "netcall/itl/sending.h"
#include "netcall/itl/transfer.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"
#include "netcall/spool/delivered.h"
#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"

namespace {

// How long a caller that has ended the exchange is given to hang up itself.
constexpr int hangUpGraceMs = 5000;

// TMP\SPOOL.IN holds only rooms the caller counts as delivered, and from the first of them it
// carries its progress mark, so a kill leaves them to be stored by the next call. A room in
// transfer, and Mail until its mail check is answered, wait in files of their own.
const char* const mailUncheckedName = "TMP\\SPOOL.MLP";

// Longer than the caller's longest wait for us (ten seconds for the ACK of an EOT), so that
// when that ACK is lost the caller's next request is still awaited.
constexpr int callerWaitSeconds = 20;

struct Answer {
    explicit Answer(Netcall& nc) : nc(nc) {}
    Netcall& nc;
    ItlBlock id{};
    // The request being served; requestTaken when a room's transfer has already read it.
    ItlBlock request{};
    bool requestTaken = false;
    bool mailUnchecked = false;
    // Our last reply or request block, sent again on the caller's NAK until it goes on.
    std::function<void()> resendLastBlock;
    int naks = 0;
};

std::string boardFile(const Netcall& nc, const char* name) { return nc.config.homePath + name; }

// A NAK of our last block: the block again, at most as often as the caller's block layer asks.
// False when there is none to send.
bool answerNak(Answer& c) {
    if (!c.resendLastBlock || c.naks == itl::maxBlockAttempts - 1) return false;
    ++c.naks;
    c.resendLastBlock();
    return true;
}

// The caller's next byte; a NAK of our last block is answered here. The caller has gone on
// from that block once any other byte comes.
int readByte(Answer& c) {
    for (;;) {
        const int b = timedReadFor(c.nc, callerWaitSeconds);
        if (b == itl::NAK && answerNak(c)) continue;
        if (b != itl::NAK) c.resendLastBlock = nullptr;
        return b;
    }
}
void send(Answer& c, int byte) { sendByte(byte, c.nc.options.debugMode); }

// Sends one of our reply or request blocks and keeps it for a NAK.
void sendOwnBlock(Answer& c, std::function<void()> sendBlock) {
    sendBlock();
    c.resendLastBlock = std::move(sendBlock);
    c.naks = 0;
}

// The name or I.D. of a caller as the console may show it: control bytes in caret form, so
// that none of them acts on the sysop's terminal.
std::string visible(const std::string& text) {
    std::string shown;
    for (unsigned char b : text) {
        if (b >= 0x20 && b < 0x7F) {
            shown += static_cast<char>(b);
        } else {
            shown += '^';
            shown += static_cast<char>((b & 0x7F) ^ 0x40);
        }
    }
    return shown;
}

// The complements of BEL, CR and E, each as it comes, until the caller's ACK. True when the
// caller's I.D. block began instead (its SOH is taken). An ACK before we have answered
// anything is noise (of a modem's last call), not the caller's.
bool answerStabilisation(Answer& c) {
    dos::conWrite("Answering call stabilization...\n");
    const auto& bytes = itl::stabilisationBytes;
    size_t next = 0;  // the stabilisation byte that goes on the row; the first starts one anew
    bool answered = false;
    for (;;) {
        const int b = readByte(c);
        if (b == itl::ACK && answered) return false;
        if (b == itl::SOH) return true;
        if (b == bytes[0]) next = 0;
        if (b == bytes[next]) {
            send(c, itl::stabilisationAnswer(bytes[next]));
            answered = true;
            next = (next + 1) % bytes.size();
        } else {
            next = 0;
        }
    }
}

// The caller's next request or reply block; what comes before its SOH (ACKs, SYNs, the EOT
// of the block before) is passed over. 0 when the block failed get_block.
int nextBlock(Answer& c, ItlBlock& block, bool sohTaken = false) {
    if (!sohTaken)
        while (readByte(c) != itl::SOH) {
        }
    return receiveBlockAfterSoh(c.nc, block, Dump::inDebugMode, [&c] { return readByte(c); });
}

// The letter with which the caller asks for a block: C, or W in WXMODEM.
int awaitLetter(Answer& c) {
    for (;;) {
        const int b = readByte(c);
        if (b == itl::letterC || b == itl::letterW) return b;
    }
}

// One of our text blocks (sendText), kept for a NAK.
void sendOwnText(Answer& c, std::string text) {
    sendOwnBlock(c, [&nc = c.nc, text = std::move(text)] { sendText(nc, text); });
}

// A block of code and text (code, text, NUL, spaces), as replies and our requests go.
void sendCodeBlock(Answer& c, uint8_t code, const std::string& text) {
    sendOwnText(c, static_cast<char>(code == 0 ? itl::textNul : code) + text);
}

// Once the caller asks: a caller that asks with W skips a SYN pair before the block.
void leadWhenAsked(Answer& c) {
    if (awaitLetter(c) == itl::letterW) {
        send(c, itl::SYN);
        send(c, itl::SYN);
    }
}

void reply(Answer& c, uint8_t code, const std::string& text = "") {
    leadWhenAsked(c);
    sendCodeBlock(c, code, text);
}

// Before the I.D. is acknowledged, the busy board or the unknown caller is told so, and
// nothing of the board is touched.
AnswerOutcome refuse(Answer& c, const std::string& why, const std::string& shown) {
    sendCodeBlock(c, itl::codeTerminate, why);
    dos::pauseSeconds(1);  // the block goes out before the line is dropped
    dos::conWrite(timeStamp() + " " + shown + "\n");
    return AnswerOutcome::refused;
}

std::string idField(const ItlBlock& block, size_t& at) {
    std::string text;
    while (at < block.size() && block[at] != 0) text += static_cast<char>(block[at++]);
    ++at;
    return text;
}

int findNode(const NetworkList& list, std::string_view name) {
    for (int i = 0; i < list.nodeCount; ++i)
        if (dos::equalIgnoringCase(list.nodes[i].name, name)) return i;
    return -1;
}

// The caller's protocol request: XMODEM-CRC (empty text) or WXMODEM ("2"); the mode follows it.
void answerProtocol(Answer& c, const ItlBlock& request) {
    const std::string text = replyText(request);
    const bool wx = text == "2";
    const bool known = text.empty() || wx;
    send(c, itl::ACK);
    if (known) c.nc.transferMode = wx ? wxmodem : xmodemCrc;
    reply(c, known ? itl::codeGood : itl::codeTerminate, known ? "" : "Protocol not supported");
}

// A Mail room counts as delivered once its mail check is answered, or once the caller goes
// on without one. False, logged, when SPOOL.IN could not take it.
bool keepUncheckedMail(Answer& c) {
    if (!c.mailUnchecked) return true;
    c.mailUnchecked = false;
    if (keepDeliveredRoom(c.nc, mailUncheckedName)) return true;
    logRoomNotKept(c.nc, "Mail");
    return false;
}

// The room the caller offers in c.request: a net room shared with it or the Mail room is
// received; any other is refused. False when the transfer failed. A caller that went on
// without the room's EOT leaves its next request in c.request, with requestTaken set.
bool receiveRoom(Answer& c) {
    Netcall& nc = c.nc;
    const bool mail = c.request[0] != itl::codeRoom;
    const std::string name = offeredRoomName(c.request);
    dos::conWrite("\nReceiving " + name + "\n");
    dos::File room;
    if (mail || hasNetRoom(nc.netRooms, name)) room = openRoomInTransfer(nc);
    if (!room.isOpen()) {
        reply(c, itl::codeTerminate, "No such room");
        return true;
    }
    reply(c, itl::codeGood);
    const FromCaller fromCaller{c.request, callerWaitSeconds, [&c] { answerNak(c); }};
    const int ended = receiveFile(nc, name, room, &fromCaller);
    if (!ended) return false;  // it has hung up and closed the file
    if (ended == 1) send(c, itl::ACK);
    c.requestTaken = ended == 2;
    const bool kept = closeRoomInTransfer(room) &&
                      (mail ? dos::renameFile(boardFile(nc, roomInTransferName), boardFile(nc, mailUncheckedName))
                            : keepDeliveredRoom(nc, roomInTransferName));
    if (!kept) {
        logRoomNotKept(nc, name);
        return false;
    }
    c.mailUnchecked = mail;
    dos::conWrite("\nFinished receiving " + name + ".\n");
    return true;
}

// CHECK MAIL: GOOD, then the code 0 that says the mail has arrived.
void answerMailCheck(Answer& c) {
    reply(c, itl::codeGood);
    reply(c, itl::codeTerminate);
    keepUncheckedMail(c);  // Mail that SPOOL.IN could not take is logged there; the call goes on
}

// Our CHECK MAIL after our Mail room, answered by the caller as the sending side expects.
bool askMailCheck(Answer& c) {
    leadWhenAsked(c);
    sendOwnBlock(c, [&nc = c.nc] { sendFacilityRequest(nc, requestCheckMail); });
    ItlBlock answer;
    if (!nextBlock(c, answer)) return false;  // GOOD
    send(c, itl::letterC);
    if (!nextBlock(c, answer)) return false;  // code 0: the mail has arrived
    send(c, itl::ACK);
    return true;
}

// Offers one of our rooms and, when the caller takes it, sends its spool file.
bool offerRoom(Answer& c, dos::File& file, const NetRoomRecord& room) {
    Netcall& nc = c.nc;
    dos::conWrite("\nSending " + room.roomName + "\n");
    leadWhenAsked(c);
    sendOwnBlock(c, [&nc, &room] { sendRoomRequest(nc, room); });
    ItlBlock answer;
    if (!nextBlock(c, answer)) return false;
    send(c, itl::ACK);
    if (answer[0] != itl::codeGood) return true;  // refused: the room is passed all the same
    awaitLetter(c);                               // the caller starts the transfer
    if (!sendFile(nc, file)) return false;
    if (room.roomNumber == mailRoom && !askMailCheck(c)) return false;
    dos::conWrite("\nFINISHED SENDING " + room.roomName + ".\n");
    return true;
}

// The role reversal: we send the caller's net rooms in table order, each noted as passed (it
// is counted when the caller ends the call), then say we have finished.
bool reverseRoles(Answer& c) {
    dos::conWrite("\nRole reversal requested.\n");
    send(c, itl::ACK);
    reply(c, itl::codeGood);
    const NetRoomOffer offer = [&c](dos::File& spool, int index) {
        return offerRoom(c, spool, c.nc.netRooms.entries[index]);
    };
    if (!offerNetRooms(c.nc, offer, false)) return false;
    reply(c, itl::codeTerminate);
    return true;
}

// What serving one request tells the loop of requests.
enum class Served { goOn, completed, cut };

Served finished(Answer&) { return Served::completed; }
Served offeredRoom(Answer& c) { return receiveRoom(c) ? Served::goOn : Served::cut; }
Served mailCheck(Answer& c) {
    answerMailCheck(c);
    return Served::goOn;
}
Served protocolRequest(Answer& c) {
    answerProtocol(c, c.request);
    return Served::goOn;
}
Served roleReversal(Answer& c) { return reverseRoles(c) ? Served::goOn : Served::cut; }
Served unknownRequest(Answer& c) {
    leadWhenAsked(c);
    sendOwnText(c, unknownRequestText(c.request[0]));
    return Served::goOn;
}

using Server = Served (*)(Answer&);

constexpr RequestHandler<Server> servers[] = {
    {itl::codeTerminate, finished},  {itl::codeGood, offeredRoom},        {itl::codeRoom, offeredRoom},
    {itl::codeMailAlt, offeredRoom}, {itl::codeCheckMail, mailCheck},      {itl::codeProtocol, protocolRequest},
    {itl::codeRoleReversal, roleReversal},
};

// The caller's requests, from the one in c.request (or the next) to its end block. Mail waiting
// for its mail check is kept once the caller asks for anything else.
AnswerOutcome serve(Answer& c) {
    for (;;) {
        if (!c.requestTaken && !nextBlock(c, c.request)) return AnswerOutcome::cut;
        c.requestTaken = false;
        const uint8_t code = c.request[0];
        if (code != itl::codeCheckMail && !keepUncheckedMail(c)) return AnswerOutcome::cut;
        switch (handlerFor<Server>(servers, code, unknownRequest)(c)) {
        case Served::goOn: break;
        case Served::completed: return AnswerOutcome::completed;
        case Served::cut: return AnswerOutcome::cut;
        }
    }
}

// The I.D. block, and the caller known by it (nullopt) or refused. The caller's net rooms are
// spooled before the I.D. is acknowledged, while the caller still waits for that.
std::optional<AnswerOutcome> identify(Answer& c, bool sohTaken, bool boardHeld) {
    Netcall& nc = c.nc;
    if (!nextBlock(c, c.id, sohTaken)) return AnswerOutcome::lost;
    size_t at = 0;
    const std::string id = idField(c.id, at);
    const std::string name = idField(c.id, at);
    dos::conWrite("Call from " + visible(name) + " (I.D. " + visible(id) + ").\n");
    if (!boardHeld) return refuse(c, "Board busy", "Call from " + visible(name) + " refused: the board is in use.");
    const int node = findNode(nc.netList, name);
    if (node < 0) return refuse(c, "Unknown node", "Call from unknown node " + visible(name) + " refused.");
    // A node bound to where it calls from is unknown anywhere else, whoever knows its name.
    if (const std::string from = callerAddressOn(nc.options.portNumber);
        !callMayComeFrom(nc.config, nc.netList.nodes[node].name, from))
        return refuse(c, "Unknown node",
                      "Call from " + visible(name) + " at " + (from.empty() ? "an unknown address" : from) +
                          " refused: NET\\NODEADDR binds that node to other addresses.");

    nc.currentNode = static_cast<int16_t>(node);
    nc.run = NodeRunState{};
    readNetRooms(nc.config, nc.netList, node, nc.netRooms, false);
    nc.sentInCall = SentInCall{};
    spoolNode(nc);
    startLog(nc);
    // ACK, then C: the caller reads up to the ACK and waits for the C next.
    send(c, itl::ACK);
    send(c, itl::letterC);
    return std::nullopt;
}

// The protocol request, passing over the I.D. sent again when our ACK was lost. A caller that
// goes on without one keeps XMODEM-CRC; its block is then the first request, in c.request.
bool agreeProtocol(Answer& c) {
    for (;;) {
        ItlBlock block;
        if (!nextBlock(c, block)) return false;
        if (block[0] == itl::codeProtocol) {
            answerProtocol(c, block);
            return true;
        }
        if (block == c.id) {
            send(c, itl::ACK);
            send(c, itl::letterC);
            continue;
        }
        c.request = block;
        c.requestTaken = true;
        return true;
    }
}

// The caller has ended: it is given a moment to hang up itself.
void letCallerHangUp(Answer& c) {
    const int port = c.nc.options.portNumber;
    auto gone = [port] { return !carrierPresentOn(port); };
    const int64_t deadline = dos::clock().nowMs() + hangUpGraceMs;
    while (!gone() && dos::clock().nowMs() < deadline) {
        drainInput(c.nc);
        dos::waitMs(deadline - dos::clock().nowMs(), [&gone] { return gone() || serialBytesHeld() > 0; });
    }
}

AnswerOutcome session(Answer& c, bool boardHeld) {
    Netcall& nc = c.nc;
    dos::conWrite("\nCarrier detected!\n\n");
    const bool sohTaken = answerStabilisation(c);
    if (const auto refused = identify(c, sohTaken, boardHeld)) return *refused;

    if (!agreeProtocol(c)) return AnswerOutcome::cut;
    // What an earlier call left (its delivered rooms were stored before this one began).
    for (const std::string& path : {spoolInPath(nc), spoolMarkPath(nc), boardFile(nc, roomInTransferName),
                                    boardFile(nc, mailUncheckedName)})
        dos::removeFile(path);
    const AnswerOutcome result = serve(c);
    if (result == AnswerOutcome::completed) letCallerHangUp(c);
    return result;
}

}  // namespace

AnswerOutcome answerCall(Netcall& nc, bool boardHeld) {
    Answer c(nc);
    nc.transferMode = xmodemCrc;
    nc.logStarted = false;
    nc.logWritten = false;
    AnswerOutcome result = AnswerOutcome::lost;
    // A call is cut alone, and at once by a dead line: the modem would answer the next ring into it.
    if (!runSession(nc, {SessionScope::call, true}, [&] { result = session(c, boardHeld); }))
        result = nc.logStarted ? AnswerOutcome::cut : AnswerOutcome::lost;
    return result;
}
