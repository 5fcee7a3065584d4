// Sockets and OpenSSL for the news server connection.
#include "newsfetch/connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A server silent this long is taken as gone.
constexpr int timeout_s = 60;
// No reply or article line is anywhere near this long; a longer one is not a news server.
constexpr std::size_t lineLimit = 1 << 20;

std::string sslError() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "the connection failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool isAddress(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

NntpConnection::~NntpConnection() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    if (fd_ >= 0) close(fd_);
}

bool NntpConnection::open(const ServerAddress& server) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(server.port);
    if (int rc = getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error_ = server.host + ": " + gai_strerror(rc);
        return false;
    }
    timeval limit{timeout_s, 0};
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
        fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd_ < 0) continue;
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
            error_ = server.host + ":" + port + ": " + std::strerror(errno);
            close(fd_);
            fd_ = -1;
        }
    }
    freeaddrinfo(found);
    if (fd_ < 0) return false;
    return !server.tls || startTls(server);
}

bool NntpConnection::startTls(const ServerAddress& server) {
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) {
        error_ = sslError();
        return false;
    }
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    const char* ca = std::getenv("VELMORA_NNTP_CA");
    bool trusted = ca && *ca ? SSL_CTX_load_verify_locations(context_, ca, nullptr) == 1
                             : SSL_CTX_set_default_verify_paths(context_) == 1;
    if (!trusted) {
        error_ = std::string("cannot load the trusted certificates") + (ca && *ca ? std::string(" of ") + ca : "") +
                 ": " + sslError();
        return false;
    }
    ssl_ = SSL_new(context_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
        error_ = sslError();
        return false;
    }
    // The certificate must name the server that was asked for, not merely be signed.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (isAddress(server.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, server.host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, server.host.c_str());
        X509_VERIFY_PARAM_set1_host(param, server.host.c_str(), 0);
    }
    if (SSL_connect(ssl_) != 1) {
        long verify = SSL_get_verify_result(ssl_);
        error_ = "TLS with " + server.host + " failed: " +
                 (verify != X509_V_OK ? std::string("certificate not trusted (") +
                                            X509_verify_cert_error_string(verify) + ")"
                                      : sslError());
        return false;
    }
    return true;
}

long NntpConnection::receive(char* buffer, std::size_t size) {
    if (ssl_) {
        int got = SSL_read(ssl_, buffer, static_cast<int>(size));
        return got > 0 ? got : -1;
    }
    for (;;) {
        ssize_t got = recv(fd_, buffer, size, 0);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? got : -1;
    }
}

bool NntpConnection::sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        long sent;
        if (ssl_) {
            int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
            sent = n > 0 ? n : -1;
        } else {
            sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
        }
        if (sent <= 0) {
            error_ = "the server closed the connection";
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool NntpConnection::readLine(std::string& line) {
    if (fd_ < 0) return false;
    for (;;) {
        std::size_t end = buffer_.find('\n', start_);
        if (end != std::string::npos) {
            line.assign(buffer_, start_, end - start_);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            start_ = end + 1;
            return true;
        }
        if (buffer_.size() - start_ > lineLimit) {
            error_ = "the server sent a line longer than any reply or article line";
            return false;
        }
        buffer_.erase(0, start_);
        start_ = 0;
        char chunk[16384];
        long got = receive(chunk, sizeof chunk);
        if (got <= 0) {
            error_ = "the server closed the connection";
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool NntpConnection::writeLine(std::string_view text) {
    if (fd_ < 0) return false;
    std::string line(text);
    line += "\r\n";
    return sendAll(line);
}
