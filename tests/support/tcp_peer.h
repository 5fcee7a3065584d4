// The far end of TCP line tests: a listener on 127.0.0.1 and the connection it takes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class TcpPeer {
public:
    explicit TcpPeer(int backlog = 4) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, backlog);
        socklen_t size = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~TcpPeer() {
        hangUp();
        ::close(listen_);
    }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    bool accept() {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return false;
        conn_ = ::accept(listen_, nullptr, nullptr);
        return conn_ >= 0;
    }
    void send(const std::string& bytes) { ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until `want` has arrived (or a few seconds passed); returns all read.
    std::string readUntil(const std::string& want) {
        while (got_.find(want) == std::string::npos && readSome()) {
        }
        return got_;
    }
    // True when the other side closes within a few seconds.
    bool closedByOtherSide() {
        while (readSome()) {
        }
        return closed_;
    }
    std::string received() const { return got_; }
    void hangUp() {
        if (conn_ >= 0) ::close(conn_);
        conn_ = -1;
    }

private:
    bool readSome() {
        pollfd p{conn_, POLLIN, 0};
        if (conn_ < 0 || ::poll(&p, 1, 5000) != 1) return false;
        char buffer[4096];
        ssize_t n = ::recv(conn_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        got_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
    bool closed_ = false;
    std::string got_;
};

// A caller's connection to a port on 127.0.0.1; -1 when refused.
inline int dialLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
}

// A port nobody listens on: bound once, then given back.
inline int closedPort() {
    TcpPeer peer;
    return peer.port();
}
