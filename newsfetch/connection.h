// One connection to a news server, plain or TLS, read and written a line at a time.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>

#include "newsfetch/newsfetch.h"

class NntpConnection {
public:
    NntpConnection() = default;
    ~NntpConnection();
    NntpConnection(const NntpConnection&) = delete;
    NntpConnection& operator=(const NntpConnection&) = delete;

    // Connects (and with server.tls shakes hands, the certificate verified against the
    // system's store, or the CA file VELMORA_NNTP_CA names). False with error() set.
    bool open(const ServerAddress& server);
    // The next line without its CR LF. False at the end of the connection or on an error.
    bool readLine(std::string& line);
    // Sends text and CR LF.
    bool writeLine(std::string_view text);
    const std::string& error() const { return error_; }

private:
    bool startTls(const ServerAddress& server);
    long receive(char* buffer, std::size_t size);
    bool sendAll(std::string_view bytes);

    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string error_;
};
