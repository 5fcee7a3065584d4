// Telnet on the TCP side of the modem: IAC escaping and the binary and suppress-go-ahead
// options, for boards that sit behind a telnet server.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace line {

class Telnet {
public:
    // The options this side asks for at the start of a connection.
    void offer(std::deque<uint8_t>& toRemote);
    // One byte from the program; with telnet on, IAC is doubled and a CR outside binary mode
    // is followed by NUL.
    void escapeOutgoing(uint8_t byte, std::deque<uint8_t>& toRemote, bool telnet);
    // One byte from the remote: data goes to toProgram, commands are answered on toRemote.
    void incoming(uint8_t byte, std::deque<uint8_t>& toProgram, std::deque<uint8_t>& toRemote, bool telnet);

    bool localBinary() const { return local_[binary]; }
    bool remoteBinary() const { return remote_[binary]; }

    static constexpr uint8_t iac = 255, dont = 254, doCommand = 253, wont = 252, will = 251, sb = 250, se = 240;
    static constexpr uint8_t binary = 0, suppressGoAhead = 3;

private:
    void negotiate(uint8_t command, uint8_t option, std::deque<uint8_t>& toRemote);
    static bool wanted(uint8_t option) { return option == binary || option == suppressGoAhead; }

    enum { data, command, option, subnegotiation, subnegotiationIac } state_ = data;
    uint8_t command_ = 0;
    bool lastWasCr_ = false;
    std::array<bool, 256> local_{};   // options this side performs (agreed WILL)
    std::array<bool, 256> remote_{};  // options the remote performs (agreed DO)
    std::array<bool, 256> askedWill_{};
    std::array<bool, 256> askedDo_{};
};

}  // namespace line
