// One connection to a news server, plain or TLS: commands out, reply lines in, each read
// against a clock so that a silent or trickling server is cut off.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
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
    bool open(const ServerAddress& server, int timeout_s);
    void close();

    // Starts the clock of the next reply: it must come whole within the time-out and one more
    // second for each minReplyRate bytes it brings, and no silence may last the time-out.
    void startReply();
    // Up to `max` bytes of the current line. lineEnded: the line's end was reached (its CR LF
    // not given); otherwise the line goes on in the next piece. False at the end of the
    // connection, on an error or a time-out, with error() set.
    bool readPiece(std::string& piece, std::size_t max, bool& lineEnded);
    // A whole line, cut to `max` bytes (the rest read and dropped).
    bool readLine(std::string& line, std::size_t max = 4096);
    // Sends the bytes as they are (commands with their CR LF, several at once when pipelined).
    bool send(std::string_view bytes);
    bool writeLine(std::string_view text);
    const std::string& error() const { return error_; }
    // The last failure was the server's silence or slowness, not the connection's end.
    bool timedOut() const { return timedOut_; }

    // The slowest a reply may come once its time-out is spent, in bytes a second.
    static constexpr long minReplyRate = 1024;

private:
    bool startTls(const ServerAddress& server);
    bool fill();
    bool sendAll(std::string_view bytes);
    long receive(char* buffer, std::size_t size);
    bool waitReadable();
    void quickAck();

    int fd_ = -1;
    int timeout_s_ = defaultTimeoutSeconds;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string buffer_;
    std::size_t start_ = 0;
    std::chrono::steady_clock::time_point replyStart_{};
    long long replyBytes_ = 0;
    std::string error_;
    bool timedOut_ = false;
};
