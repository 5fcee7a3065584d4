// Telnet escaping and option negotiation of the modem's TCP side.
#include "common/line/telnet.h"

namespace line {

namespace {
void put(std::deque<uint8_t>& q, uint8_t a, uint8_t b, uint8_t c) {
    q.push_back(a);
    q.push_back(b);
    q.push_back(c);
}
}  // namespace

void Telnet::offer(std::deque<uint8_t>& toRemote) {
    if (role_ == Role::answering) {
        // Character mode for the caller's client; binary is agreed when the caller asks for it.
        for (uint8_t option : {echo, suppressGoAhead}) {
            put(toRemote, iac, will, option);
            askedWill_[option] = true;
        }
        put(toRemote, iac, doCommand, suppressGoAhead);
        askedDo_[suppressGoAhead] = true;
        return;
    }
    for (uint8_t option : {binary, suppressGoAhead}) {
        put(toRemote, iac, will, option);
        put(toRemote, iac, doCommand, option);
        askedWill_[option] = askedDo_[option] = true;
    }
}

void Telnet::escapeOutgoing(uint8_t byte, std::deque<uint8_t>& toRemote, bool telnet) {
    if (!telnet) {
        toRemote.push_back(byte);
        return;
    }
    // A CR that begins a CR LF new line stays as it is; a bare one is CR NUL (RFC 854). The
    // byte after it tells which, so the CR itself goes at once.
    if (crSent_ && byte != '\n') toRemote.push_back(0);
    crSent_ = byte == '\r' && !local_[binary];
    toRemote.push_back(byte);
    if (byte == iac) toRemote.push_back(iac);
}

void Telnet::incoming(uint8_t byte, std::deque<uint8_t>& toProgram, std::deque<uint8_t>& toRemote, bool telnet) {
    if (!telnet) {
        toProgram.push_back(byte);
        return;
    }
    switch (state_) {
    case data:
        if (byte == iac) {
            state_ = command;
        } else if (endsCrPair(byte)) {
            lastWasCr_ = false;
        } else {
            toProgram.push_back(byte);
            lastWasCr_ = byte == '\r';
        }
        break;
    case command:
        if (byte == iac) {
            toProgram.push_back(iac);
            lastWasCr_ = false;
            state_ = data;
        } else if (byte >= will) {
            command_ = byte;
            state_ = option;
        } else if (byte == sb) {
            state_ = subnegotiation;
        } else {
            state_ = data;  // NOP, GA and the other one-byte commands
        }
        break;
    case option:
        negotiate(command_, byte, toRemote);
        state_ = data;
        break;
    case subnegotiation:
        if (byte == iac) state_ = subnegotiationIac;
        break;
    case subnegotiationIac:
        state_ = byte == se ? data : subnegotiation;
        break;
    }
}

// Agrees to binary and suppress-go-ahead both ways (and, answering, to echo) and refuses
// everything else, linemode among them; answers only a change of state, so two sides never loop.
void Telnet::negotiate(uint8_t cmd, uint8_t opt, std::deque<uint8_t>& toRemote) {
    switch (cmd) {
    case will:
        if (!wantedThere(opt)) {
            put(toRemote, iac, dont, opt);
        } else if (!remote_[opt]) {
            remote_[opt] = true;
            if (!askedDo_[opt]) put(toRemote, iac, doCommand, opt);
            askedDo_[opt] = true;
        }
        break;
    case wont:
        if (remote_[opt] || askedDo_[opt]) {
            if (remote_[opt]) put(toRemote, iac, dont, opt);
            remote_[opt] = false;
            askedDo_[opt] = false;
        }
        break;
    case doCommand:
        if (!wantedHere(opt)) {
            put(toRemote, iac, wont, opt);
        } else if (!local_[opt]) {
            local_[opt] = true;
            if (!askedWill_[opt]) put(toRemote, iac, will, opt);
            askedWill_[opt] = true;
        }
        break;
    case dont:
        if (local_[opt] || askedWill_[opt]) {
            if (local_[opt]) put(toRemote, iac, wont, opt);
            local_[opt] = false;
            askedWill_[opt] = false;
        }
        break;
    default:
        break;
    }
}

}  // namespace line
