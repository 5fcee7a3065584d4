// The tcp: and listen: lines: DTR makes and ends the connection; the program hears only data.
#include "common/line/tcp_line.h"

#include <unistd.h>

namespace line {

namespace {

class ConnectingLine final : public TcpSocket {
public:
    ConnectingLine(const SocketSettings& settings, std::string host, int port)
        : TcpSocket(settings), host_(std::move(host)), port_(port) {}
    ~ConnectingLine() override { stop(); }

private:
    void dtrRaised() override {
        if (state() == State::idle) connectTo(host_, port_);
    }
    // What the program says while the connection is being made is for the far end.
    bool byteWhileDialing() override { return true; }
    void callerArrived(int fd) override { ::close(fd); }

    std::string host_;
    int port_;
};

class ListeningLine final : public TcpSocket {
public:
    explicit ListeningLine(const SocketSettings& settings) : TcpSocket(settings) {}
    ~ListeningLine() override { stop(); }

private:
    // Callers wait in the listen queue while a call is up or DTR is down.
    bool takingCallers() const override { return state() == State::idle && dtr(); }
    void callerArrived(int fd) override {
        if (takingCallers() && !callerWaiting()) {
            takeCall(fd);
        } else {
            ::close(fd);  // busy
        }
    }
};

}  // namespace

std::unique_ptr<Line> openTcpLine(const SocketSettings& settings, const std::string& host, int port) {
    return std::make_unique<ConnectingLine>(settings, host, port);
}

std::unique_ptr<TcpSocket> openListenLine(const SocketSettings& settings, std::string& error) {
    auto line = std::make_unique<ListeningLine>(settings);
    if (!line->openListener(error)) return nullptr;
    return line;
}

}  // namespace line
