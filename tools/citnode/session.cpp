// The answering side of the ITL protocol, as a network caller expects it of a remote board.
#include "tools/citnode/session.h"

#include <strings.h>

#include "tools/citnode/crc.h"
#include "tools/citnode/frame.h"
#include "tools/citnode/line.h"

namespace citnode {

namespace {

constexpr int kByteTimeout_ms = 5000;    // between the bytes of one block
constexpr int kAnswerTimeout_ms = 5000;  // for the ACK of a data block we sent
constexpr int kLinger_ms = 3000;         // after the end block, for the caller to hang up
constexpr int kPurgeQuiet_ms = 500;      // silence that ends a damaged block
constexpr int kMaxTries = 10;            // sendings of one block

enum class Mode { XmodemCrc, Wxmodem };

// Thrown to leave the call from wherever it ends.
struct CallEnd {
    int normal;
    std::string reason;
};

struct ReceivedBlock {
    bool complete = false;  // all 132 bytes after the SOH arrived
    bool good = false;      // checksum right
    std::uint8_t number = 0;
    std::uint8_t complement = 0;
    Block data{};
};

enum class EventKind { Letter, Block, Closed, TimedOut };

struct Event {
    EventKind kind = EventKind::TimedOut;
    std::uint8_t letter = 0;
    ReceivedBlock block;
};

// What citnode offers the caller after role reversal.
struct Offer {
    std::uint8_t code = 0;
    std::string text;
    std::string label;            // for the transcript
    const Bytes* file = nullptr;  // room content for codes 1, 5 and 9
    bool hasFile = false;
};

struct Session {
    Line line;
    const Options& opt;
    const std::vector<OwnRoom>& rooms;
    bool faulty = false;
    Transcript& log;
    Mode mode = Mode::XmodemCrc;
    Bytes lastItl{};  // last request or reply sent, for the caller's NAK
    int lastItlResends = 0;
    int itlSent = 0;
    int dataSent = 0;
    int nakIdLeft = 0;
    Block idBlock{};
    bool pendingSet = false;
    Event pending{};
    bool roomSeen = false;
    bool requestsSeen = false;
    bool sendingSeen = false;
    const Bytes emptyFile{};
};

const char* modeName(Mode mode) {
    return mode == Mode::Wxmodem ? "WXMODEM" : "XMODEM-CRC";
}
std::uint8_t startLetter(Mode mode) {
    return mode == Mode::Wxmodem ? itl::LETTER_W : itl::LETTER_C;
}

void say(Session& s, const std::string& text) {
    logEvent(s.log, text);
}

[[noreturn]] void endCall(int normal, const std::string& reason) {
    throw CallEnd{normal, reason};
}

std::string silence(Session& s) {
    return "caller silent for " + std::to_string(s.opt.timeout_s) + " seconds";
}

int readOrEnd(Session& s, int timeout_ms, const char* where) {
    int b = readByte(s.line, timeout_ms);
    if (b == kClosed) endCall(0, std::string("caller hung up ") + where);
    if (b == kTimedOut) endCall(0, silence(s) + " " + where);
    return b;
}

std::string reasonOr(Session& s, const char* fallback) {
    return s.opt.reason.empty() ? fallback : s.opt.reason;
}

// A faulty call falls silent or hangs up where the options say.
void misbehave(Session& s, Step step) {
    if (!s.faulty || step == Step::None) return;
    if (s.opt.dropAt == step) {
        say(s, std::string("dropped the line at ") + stepName(step));
        endCall(0, std::string("dropped the line at ") + stepName(step));
    }
    if (s.opt.silentAt == step) {
        say(s, std::string("fell silent at ") + stepName(step));
        for (;;) {
            int b = readByte(s.line, s.opt.timeout_s * 1000);
            if (b == kClosed || b == kTimedOut) break;
        }
        endCall(0, std::string("fell silent at ") + stepName(step));
    }
}

// Reads what follows an SOH: number, complement, 128 data bytes, checksum.
ReceivedBlock readBlockBody(Session& s) {
    ReceivedBlock rb;
    std::uint8_t bytes[kBlockSize + 4];
    for (auto& byte : bytes) {
        int b = readByte(s.line, kByteTimeout_ms);
        if (b < 0) return rb;
        byte = static_cast<std::uint8_t>(b);
    }
    rb.complete = true;
    rb.number = bytes[0];
    rb.complement = bytes[1];
    for (std::size_t i = 0; i < kBlockSize; ++i) rb.data[i] = bytes[2 + i];
    std::uint16_t sent =
        static_cast<std::uint16_t>(bytes[kBlockSize + 2] << 8 | bytes[kBlockSize + 3]);
    rb.good = crc16(rb.data.data(), kBlockSize) == sent;
    return rb;
}

// A request or reply block: a good checksum and block number 1.
bool requestValid(const ReceivedBlock& rb) {
    return rb.complete && rb.good && rb.number == 0x01 && rb.complement == 0xFE;
}

// Before a NAK: lets the rest of a damaged block go by, so that its bytes are not taken for
// the start of the next one.
void purge(Session& s) {
    for (int count = 0; count < 1024; ++count) {  // a few blocks' worth at the most
        int b = readByte(s.line, kPurgeQuiet_ms);
        if (b == kTimedOut || b == kClosed) return;
    }
}

void rejectBlock(Session& s, const ReceivedBlock& rb) {
    purge(s);
    if (!rb.complete)
        say(s, "recv short block, sent NAK");
    else if (!rb.good)
        say(s, "recv bad checksum, sent NAK");
    else
        say(s, "recv bad block header, sent NAK");
    sendByte(s.line, itl::NAK);
}

// The next letter or block from the caller. Stray bytes are skipped; a NAK asks for our last
// request or reply again.
Event nextEvent(Session& s) {
    if (s.pendingSet) {
        s.pendingSet = false;
        return s.pending;
    }
    Event ev;
    for (;;) {
        int b = readByte(s.line, s.opt.timeout_s * 1000);
        if (b == kClosed) {
            ev.kind = EventKind::Closed;
            return ev;
        }
        if (b == kTimedOut) {
            ev.kind = EventKind::TimedOut;
            return ev;
        }
        if (b == itl::LETTER_C || b == itl::LETTER_W) {
            ev.kind = EventKind::Letter;
            ev.letter = static_cast<std::uint8_t>(b);
            return ev;
        }
        if (b == itl::SOH) {
            ev.block = readBlockBody(s);
            if (!ev.block.complete && s.line.closed) {
                ev.kind = EventKind::Closed;
                return ev;
            }
            ev.kind = EventKind::Block;
            if (requestValid(ev.block)) s.lastItl.clear();  // the caller has moved on
            return ev;
        }
        if (b == itl::NAK) {
            if (!s.lastItl.empty() && s.lastItlResends < kMaxTries - 1) {
                ++s.lastItlResends;
                say(s, "recv NAK, sent the block again");
                sendBytes(s.line, s.lastItl);
            } else {
                say(s, "recv NAK");
            }
        }
    }
}

void endOnLoss(Session& s, const Event& ev, const char* where) {
    if (ev.kind == EventKind::Closed) endCall(0, std::string("caller hung up ") + where);
    if (ev.kind == EventKind::TimedOut) endCall(0, silence(s) + " " + where);
}

// The next valid request or reply block; letters are skipped, damaged blocks NAKed.
Block nextRequest(Session& s, const char* where) {
    for (;;) {
        Event ev = nextEvent(s);
        endOnLoss(s, ev, where);
        if (ev.kind != EventKind::Block) continue;
        if (requestValid(ev.block)) return ev.block.data;
        rejectBlock(s, ev.block);
    }
}

// Keeps a valid block to be taken again by the next nextEvent.
void keepBlock(Session& s, const Block& data) {
    s.pending = Event{};
    s.pending.kind = EventKind::Block;
    s.pending.block.complete = s.pending.block.good = true;
    s.pending.block.number = 0x01;
    s.pending.block.complement = 0xFE;
    s.pending.block.data = data;
    s.pendingSet = true;
}

// Sends a request or reply; extra (a start letter) goes out right behind it.
void sendItl(Session& s, const Block& block, bool synLead, std::uint8_t extra = 0) {
    ++s.itlSent;
    bool corrupt = s.faulty && s.opt.corruptReply == s.itlSent;
    Bytes good = frameItlBlock(block, synLead, false);
    Bytes sent = corrupt ? frameItlBlock(block, synLead, true) : good;
    if (extra) {
        good.push_back(extra);
        sent.push_back(extra);
    }
    sendBytes(s.line, sent);
    s.lastItl = corrupt && s.opt.corruptAlways ? sent : good;
    s.lastItlResends = 0;
}

// Waits for the caller to ask (C or W) for a block. 0 when a block came instead; it is kept.
std::uint8_t awaitLetter(Session& s, Step step, const char* where) {
    Event ev = nextEvent(s);
    endOnLoss(s, ev, where);
    if (ev.kind == EventKind::Block) {
        s.pending = ev;
        s.pendingSet = true;
        return 0;
    }
    misbehave(s, step);
    return ev.letter;
}

// Answers with a reply block once the caller asks for it. 0 when it did not ask.
int reply(Session& s, const Block& block, const std::string& label, Step step = Step::None,
          std::uint8_t extra = 0) {
    std::uint8_t letter = awaitLetter(s, step, "before a reply");
    if (!letter) {
        say(s, "note: caller did not ask for the reply (" + label + ")");
        return 0;
    }
    if ((letter == itl::LETTER_W) != (s.mode == Mode::Wxmodem)) {
        say(s, std::string("note: reply asked with ") + static_cast<char>(letter) + " in " +
                   modeName(s.mode) + " mode");
    }
    // A caller that asks with W skips a SYN pair before the reply.
    sendItl(s, block, letter == itl::LETTER_W, extra);
    say(s, "sent " + label);
    return 1;
}

void sayEnd(Session& s, const Block& data) {
    std::string text = blockText(data);
    say(s, text.empty() ? "recv end" : "recv end " + printable(text));
}

// After the end block: records what else the caller sends until it hangs up (or is quiet,
// or has sent more than any ending sends).
void linger(Session& s) {
    for (int count = 0; count < 4096; ++count) {
        int b = readByte(s.line, kLinger_ms);
        if (b < 0) return;
        if (b != itl::SOH) continue;
        ReceivedBlock rb = readBlockBody(s);
        if (requestValid(rb) && rb.data[0] == 0) sayEnd(s, rb.data);
    }
}

[[noreturn]] void callerEnded(Session& s, const Block& data) {
    sayEnd(s, data);
    linger(s);
    endCall(1, "");
}

// Stabilisation: each BEL CR E answered with the complements, until the caller's ACK.
void stabilize(Session& s) {
    int state = 0;
    bool seen = false;
    for (;;) {
        int b = readOrEnd(s, s.opt.timeout_s * 1000, "during stabilization");
        if (b == itl::ACK) {
            say(s, "recv stabilization ACK");
            return;
        }
        if (b == itl::SOH) {
            unreadByte(s.line, itl::SOH);
            say(s, "note: I.D. block without a stabilization ACK");
            return;
        }
        if (b == 0x07 && !seen) {
            seen = true;
            misbehave(s, Step::Stabilize);
        }
        if (s.faulty && s.opt.noStabilize) continue;
        if (b == 0x07) {
            sendByte(s.line, 0xF8);
            state = 1;
        } else if (state == 1 && b == 0x0D) {
            sendByte(s.line, 0xF2);
            state = 2;
        } else if (state == 2 && b == 0x45) {
            sendByte(s.line, 0xBA);
            state = 0;
            say(s, "answered stabilization");
        } else {
            state = 0;
        }
    }
}

void receiveId(Session& s) {
    for (;;) {
        Block data = nextRequest(s, "before its I.D. was taken");
        std::string id, name;
        std::size_t i = 0;
        for (; i < kBlockSize && data[i] != 0; ++i) id += static_cast<char>(data[i]);
        for (++i; i < kBlockSize && data[i] != 0; ++i) name += static_cast<char>(data[i]);
        say(s, "recv I.D. " + printable(id) + " " + printable(name));
        misbehave(s, Step::Id);
        if (s.faulty && s.opt.neverAckId) {
            say(s, "ignored I.D.");
            continue;
        }
        if (s.faulty && s.nakIdLeft > 0) {
            --s.nakIdLeft;
            sendByte(s.line, itl::NAK);
            say(s, "sent NAK for I.D.");
            continue;
        }
        s.idBlock = data;
        // ACK, then C: the caller stops reading at the ACK and waits for the C next.
        sendBytes(s.line, Bytes{itl::ACK, itl::LETTER_C});
        return;
    }
}

void protocolRequest(Session& s, const Block& data) {
    std::string text = blockText(data);
    bool wx = text == "2";
    bool known = text.empty() || wx;
    say(s, known ? std::string("recv protocol ") + (wx ? "WXMODEM" : "XMODEM-CRC")
                 : "recv protocol request " + printable(text));
    misbehave(s, Step::Protocol);
    sendByte(s.line, itl::ACK);
    // The caller keeps the mode it asked for even when refused, so the node follows it.
    if (known) s.mode = wx ? Mode::Wxmodem : Mode::XmodemCrc;
    if (s.opt.refuseProtocol || !known) {
        std::string why = reasonOr(s, "Protocol not supported");
        reply(s, textBlock(0, why), "refusal " + printable(why), Step::Reply);
    } else {
        reply(s, textBlock(1, ""), "GOOD", Step::Reply);
    }
}

void protocolPhase(Session& s) {
    for (;;) {
        Block data = nextRequest(s, "before the protocol request");
        if (data[0] == 100) {
            protocolRequest(s, data);
            return;
        }
        if (data == s.idBlock) {  // our ACK was lost on the way
            say(s, "recv I.D. again");
            sendBytes(s.line, Bytes{itl::ACK, itl::LETTER_C});
            continue;
        }
        say(s, "note: no protocol request, XMODEM-CRC assumed");
        keepBlock(s, data);
        return;
    }
}

// Receives one room file sent by the caller, after our GOOD.
void receiveFile(Session& s, const std::string& name) {
    std::vector<Block> blocks;
    unsigned expected = 1;
    int syn = 0;
    std::string where = "during room " + printable(name);
    for (;;) {
        int b = readOrEnd(s, s.opt.timeout_s * 1000, where.c_str());
        if (b == itl::SYN) {
            ++syn;
            continue;
        }
        if (b == itl::NAK && blocks.empty() && !s.lastItl.empty() &&
            s.lastItlResends < kMaxTries - 1) {
            ++s.lastItlResends;
            say(s, "recv NAK, sent the block again");
            sendBytes(s.line, s.lastItl);
            syn = 0;
            continue;
        }
        if (b == itl::EOT) {
            sendByte(s.line, itl::ACK);
            break;
        }
        if (b != itl::SOH) {
            syn = 0;
            continue;
        }
        ReceivedBlock rb = readBlockBody(s);
        if (!rb.complete) {
            if (s.line.closed) endCall(0, "caller hung up " + where);
            rejectBlock(s, rb);
            syn = 0;
            continue;
        }
        std::string number = std::to_string(rb.number);
        if (s.mode == Mode::Wxmodem && syn < 2)
            say(s, "note: data block " + number + " without SYN SYN");
        if (s.mode == Mode::XmodemCrc && syn > 0) say(s, "note: SYN before data block " + number);
        syn = 0;
        if (!rb.good || rb.complement != static_cast<std::uint8_t>(255 - rb.number)) {
            say(s, "recv bad block " + number + ", sent NAK");
            purge(s);
            sendByte(s.line, itl::NAK);
            continue;
        }
        s.lastItl.clear();
        if (rb.number == (expected & 0xFF)) {
            if (blocks.empty()) misbehave(s, Step::File);
            blocks.push_back(rb.data);
            ++expected;
            sendByte(s.line, itl::ACK);
        } else if (!blocks.empty() && rb.number == ((expected - 1) & 0xFF)) {
            // The caller missed our ACK and sent the block again: it is not stored twice.
            say(s, "recv repeated block " + number +
                       (rb.data == blocks.back() ? "" : " with other data"));
            sendByte(s.line, itl::ACK);
        } else {
            say(s, "recv block " + number + " out of sequence, expected " +
                       std::to_string(expected & 0xFF));
            sendByte(s.line, itl::NAK);
        }
    }
    say(s, "recv room " + printable(name) + " " + std::to_string(blocks.size()) + " blocks");
    if (!s.opt.outDir.empty()) {
        std::string error;
        if (!writeReceivedRoom(s.opt.outDir, name, blocks, s.opt.append, s.opt.dosText, error)) {
            say(s, "error: " + error);
        }
    }
}

void room(Session& s, const std::string& name) {
    say(s, "recv room request " + printable(name));
    if (!s.roomSeen) {
        s.roomSeen = true;
        misbehave(s, Step::Rooms);
    }
    for (const auto& refused : s.opt.refuseRooms) {
        if (::strcasecmp(refused.c_str(), name.c_str()) == 0) {
            std::string why = reasonOr(s, "No such room");
            if (reply(s, textBlock(0, why), "refusal " + printable(why)))
                say(s, "refused room " + printable(name));
            return;
        }
    }
    // The start letter rides right behind the GOOD, so that it arrives while the caller
    // still pauses before its transfer and is discarded there, like every XMODEM start.
    if (!reply(s, textBlock(1, ""), "GOOD", Step::None, startLetter(s.mode))) return;
    receiveFile(s, name);
}

void checkMail(Session& s) {
    say(s, "recv check mail");
    misbehave(s, Step::CheckMail);
    if (!reply(s, textBlock(1, ""), "GOOD")) return;
    reply(s, textBlock(0, ""), "mail confirmation");  // code 0: the mail has been received
}

// Waits for the caller's ACK or NAK of a data block or EOT; 0 for a NAK or silence.
int awaitAnswer(Session& s, const std::string& where) {
    for (;;) {
        int b = readByte(s.line, kAnswerTimeout_ms);
        if (b == kClosed) endCall(0, "caller hung up " + where);
        if (b == kTimedOut || b == itl::NAK) return 0;
        if (b == itl::ACK) return 1;
    }
}

void sendFile(Session& s, const Offer& offer) {
    std::vector<Block> blocks = fileBlocks(spoolToWire(*offer.file));
    bool wx = s.mode == Mode::Wxmodem;
    std::string where = "during room " + printable(offer.label);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto number = static_cast<std::uint8_t>((i + 1) & 0xFF);
        int k = ++s.dataSent;
        if (!s.sendingSeen) {
            s.sendingSeen = true;
            misbehave(s, Step::Sending);
        }
        bool corrupt = s.faulty && s.opt.corruptBlock == k;
        int tries = 0;
        for (;;) {
            sendBytes(s.line, frameDataBlock(blocks[i], number, wx,
                                             corrupt && (tries == 0 || s.opt.corruptAlways)));
            if (awaitAnswer(s, where)) break;
            say(s, "no ACK for block " + std::to_string(number));
            if (++tries >= kMaxTries) {
                say(s, "too many errors sending room " + printable(offer.label));
                endCall(0, "too many errors sending room " + printable(offer.label));
            }
        }
        if (s.faulty && s.opt.repeatBlock == k) {
            sendBytes(s.line, frameDataBlock(blocks[i], number, wx, false));
            say(s, "sent block " + std::to_string(number) + " again");
            if (!awaitAnswer(s, where))
                say(s, "no ACK for the repeated block " + std::to_string(number));
        }
    }
    sendByte(s.line, itl::EOT);
    if (!awaitAnswer(s, where))
        say(s, "note: no ACK for the end of room " + printable(offer.label));
    say(s, "sent room " + printable(offer.label) + " " + std::to_string(blocks.size()) + " blocks");
}

// After our last request (code 0): the caller's end block.
[[noreturn]] void awaitEnd(Session& s) {
    for (;;) {
        Block data = nextRequest(s, "without its end block");
        if (data[0] == 0) callerEnded(s, data);
        say(s, "note: unexpected block code " + std::to_string(data[0]));
    }
}

// true with the next valid block from the caller in ev, or false with its letter there.
bool nextAnswer(Session& s, Event& ev, const char* where) {
    for (;;) {
        ev = nextEvent(s);
        endOnLoss(s, ev, where);
        if (ev.kind == EventKind::Letter) return false;
        if (requestValid(ev.block)) return true;
        rejectBlock(s, ev.block);
    }
}

// Offers one room or request once the caller asks, and deals with its answer.
void offer(Session& s, const Offer& item) {
    const char* where = "during role reversal";
    Event ev;
    while (nextAnswer(s, ev, where)) {
        if (ev.block.data[0] == 0) callerEnded(s, ev.block.data);
        say(s, "note: unexpected block code " + std::to_string(ev.block.data[0]));
    }
    std::uint8_t letter = ev.letter;
    if (!s.requestsSeen) {
        s.requestsSeen = true;
        misbehave(s, Step::Requests);
    }
    sendItl(s, textBlock(item.code, item.text), letter == itl::LETTER_W);
    say(s, "sent request " + item.label);
    if (item.code == 0) awaitEnd(s);

    if (!nextAnswer(s, ev, where)) {
        s.pending = ev;
        s.pendingSet = true;
        say(s, "note: no answer to request " + item.label);
        return;
    }
    std::uint8_t code = ev.block.data[0];
    std::string text = blockText(ev.block.data);
    if (item.hasFile && code == 1) {
        sendByte(s.line, itl::ACK);
        say(s, "recv GOOD");
        if (!awaitLetter(s, Step::None, where)) {
            say(s, "note: caller did not start the transfer of " + item.label);
            return;
        }
        sendFile(s, item);
        return;
    }
    if (item.code == 6 && code == 1) {
        say(s, "recv mail check answer");
        sendByte(s.line, itl::LETTER_C);
        if (!nextAnswer(s, ev, where)) {
            s.pending = ev;
            s.pendingSet = true;
            say(s, "note: no mail confirmation");
            return;
        }
        if (ev.block.data[0] == 0) {
            sendByte(s.line, itl::ACK);
            say(s, "recv mail confirmation");
        } else {
            say(s, "note: mail confirmation with code " + std::to_string(ev.block.data[0]));
        }
        return;
    }
    if (code == 0) {
        sendByte(s.line, itl::ACK);
        say(s, text.empty() ? "recv refusal" : "recv refusal " + printable(text));
        return;
    }
    say(s, "note: answer with code " + std::to_string(code) + " to request " + item.label);
}

std::vector<Offer> offers(Session& s) {
    std::vector<Offer> list;
    auto add = [&](std::uint8_t code, std::string text, std::string label, const Bytes* file) {
        Offer o;
        o.code = code;
        o.text = std::move(text);
        o.label = std::move(label);
        o.file = file;
        o.hasFile = file != nullptr;
        list.push_back(std::move(o));
    };
    std::size_t next = 0;
    if (next < s.rooms.size() && ::strcasecmp(s.rooms[next].name.c_str(), "Mail") == 0) {
        add(static_cast<std::uint8_t>(s.opt.mailCode), "", "Mail", &s.rooms[next].content);
        ++next;
    }
    if (s.opt.requestCheckMail) add(6, "", "check mail", nullptr);
    for (; next < s.rooms.size(); ++next) {
        add(5, s.rooms[next].name, s.rooms[next].name, &s.rooms[next].content);
    }
    for (int code : s.opt.sendCodes) {
        bool room = code == 1 || code == 5 || code == 9;
        add(static_cast<std::uint8_t>(code), "", "code " + std::to_string(code),
            room ? &s.emptyFile : nullptr);
    }
    add(0, "", "end", nullptr);
    return list;
}

void reversal(Session& s) {
    say(s, "recv role reversal");
    misbehave(s, Step::Reversal);
    sendByte(s.line, itl::ACK);
    if (s.opt.refuseReversal) {
        std::string why = reasonOr(s, "Role reversal refused");
        reply(s, textBlock(0, why), "refusal " + printable(why));
        return;
    }
    if (!reply(s, textBlock(1, ""), "GOOD")) return;
    for (const auto& item : offers(s)) offer(s, item);
}

// Serves the caller's requests until its end block.
void serve(Session& s) {
    for (;;) {
        Block data = nextRequest(s, "without its end block");
        switch (data[0]) {
            case 0:
                callerEnded(s, data);
            case 1:
                room(s, "Mail");
                break;
            case 5:
                room(s, blockText(data));
                break;
            case 6:
                checkMail(s);
                break;
            case 100:
                protocolRequest(s, data);
                break;
            case 201:
                reversal(s);
                break;
            default: {
                std::string code = std::to_string(data[0]);
                say(s, "recv request code " + code);
                std::string why = "<" + code + "> Unknown request";
                reply(s, textBlock(0, why), "refusal " + why);
            }
        }
    }
}

}  // namespace

SessionResult runSession(int fd, const Options& options, const std::vector<OwnRoom>& rooms,
                         bool faulty, Transcript& transcript, std::FILE* trace) {
    Session s{.line = {}, .opt = options, .rooms = rooms, .faulty = faulty, .log = transcript};
    s.line.fd = fd;
    s.line.trace = trace;
    s.nakIdLeft = options.nakId;
    SessionResult result;
    try {
        stabilize(s);
        receiveId(s);
        protocolPhase(s);
        serve(s);
    } catch (const CallEnd& end) {
        result.normal = end.normal;
        result.reason = end.reason;
    }
    flushTrace(s.line);
    return result;
}

}  // namespace citnode
