// The tcp: and listen: lines: DTR makes and ends the connection; the program hears only data.
#include "common/line/tcp_line.h"

#include <unistd.h>

namespace line {

namespace {

class ConnectingLine final : public SocketDevice {
public:
    ConnectingLine(Transport& line, std::string host, int port) : line_(line), host_(std::move(host)), port_(port) {}

private:
    void dtrRaised() override {
        if (line_.state() == CallState::idle) line_.connectTo(host_, port_);
    }
    // What the program says while the connection is being made is for the far end.
    bool byteWhileDialing() override { return true; }
    void callerArrived(int fd) override { ::close(fd); }

    Transport& line_;
    std::string host_;
    int port_;
};

class ListeningLine final : public SocketDevice {
public:
    explicit ListeningLine(Transport& line) : line_(line) {}

private:
    // Callers wait in the listen queue while a call is up or DTR is down.
    bool takingCallers() const override { return line_.state() == CallState::idle && line_.dtr(); }
    void callerArrived(int fd) override {
        if (takingCallers() && !line_.callerWaiting()) {
            line_.takeCall(fd);
        } else {
            ::close(fd);  // busy
        }
    }

    Transport& line_;
};

}  // namespace

std::unique_ptr<Line> openTcpLine(const SocketSettings& settings, const std::string& host, int port) {
    return std::make_unique<TcpSocket>(
        settings, [&](Transport& line) { return std::make_unique<ConnectingLine>(line, host, port); });
}

std::unique_ptr<TcpSocket> openListenLine(const SocketSettings& settings, std::string& error) {
    auto line = std::make_unique<TcpSocket>(settings, [](Transport& t) { return std::make_unique<ListeningLine>(t); });
    if (!line->openListener(error)) return nullptr;
    return line;
}

}  // namespace line
