// Telnet on the TCP side of the modem: IAC escaping and the binary and suppress-go-ahead
// options, for boards that sit behind a telnet server, and character mode for a caller's
// telnet client.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace line {

class Telnet {
public:
    // Dialling out, this side follows the remote's telnet server. Answering a caller it leads,
    // as a board's telnet server does: it echoes and suppresses go-ahead, so that the caller's
    // client sends each key as it is typed and shows only what the door echoes.
    enum class Role { dialling, answering };
    explicit Telnet(Role role = Role::dialling) : role_(role) {}

    // The options this side asks for at the start of a connection.
    void offer(std::deque<uint8_t>& toRemote);
    // One byte from the program; with telnet on, IAC is doubled and a CR outside binary mode
    // that is not followed by LF is followed by NUL.
    void escapeOutgoing(uint8_t byte, std::deque<uint8_t>& toRemote, bool telnet);
    // One byte from the remote: data goes to toProgram, commands are answered on toRemote.
    // A CR NUL pair is one CR; so is a caller's CR LF on the answering side.
    void incoming(uint8_t byte, std::deque<uint8_t>& toProgram, std::deque<uint8_t>& toRemote, bool telnet);

    bool localBinary() const { return local_[binary]; }
    bool remoteBinary() const { return remote_[binary]; }

    static constexpr uint8_t iac = 255, dont = 254, doCommand = 253, wont = 252, will = 251, sb = 250, se = 240;
    static constexpr uint8_t binary = 0, echo = 1, suppressGoAhead = 3, linemode = 34;

private:
    void negotiate(uint8_t command, uint8_t option, std::deque<uint8_t>& toRemote);
    // Options this side agrees to perform, and to let the remote perform.
    bool wantedHere(uint8_t option) const {
        return option == binary || option == suppressGoAhead || (option == echo && role_ == Role::answering);
    }
    static bool wantedThere(uint8_t option) { return option == binary || option == suppressGoAhead; }
    // The second byte of a line end that stands for one CR.
    bool endsCrPair(uint8_t byte) const {
        return lastWasCr_ && !remote_[binary] && (byte == 0 || (byte == '\n' && role_ == Role::answering));
    }

    Role role_;
    enum { data, command, option, subnegotiation, subnegotiationIac } state_ = data;
    uint8_t command_ = 0;
    bool lastWasCr_ = false;
    bool crSent_ = false;  // the last byte to the remote was a CR outside binary mode
    std::array<bool, 256> local_{};   // options this side performs (agreed WILL)
    std::array<bool, 256> remote_{};  // options the remote performs (agreed DO)
    std::array<bool, 256> askedWill_{};
    std::array<bool, 256> askedDo_{};
};

}  // namespace line
