// Sockets and OpenSSL for the news server connection.
#include "newsfetch/connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the oldest entry off the thread's OpenSSL error queue. The queue can be empty after a
// failure, as when the peer just hangs up, hence the general text.
std::string sslError() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "the connection failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Tells a literal address from a name, which decides how the certificate is checked. The 16 bytes
// hold either family's binary form, which is not used.
bool isAddress(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

NntpConnection::~NntpConnection() { close(); }

// Frees the TLS session before the socket it runs on, as SSL_free leaves a descriptor given by
// SSL_set_fd open. The resets make a second call harmless, and emptying the buffer keeps replies
// of the old connection from being read as answers on the next. error_ is left as it was.
void NntpConnection::close() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    if (fd_ >= 0) ::close(fd_);
    ssl_ = nullptr;
    context_ = nullptr;
    fd_ = -1;
    buffer_.clear();
    start_ = 0;
}

bool NntpConnection::open(const ServerAddress& server, int timeout_s) {
    close();
    timeout_s_ = timeout_s;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(server.port);
    if (int rc = getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error_ = server.host + ": " + gai_strerror(rc);
        return false;
    }
    timeval limit{timeout_s, 0};  // a backstop: the reads wait in poll
    // Tries the resolved addresses in turn until one connects; fd_ below zero means none has yet.
    // After several refusals error_ holds the last one.
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
        fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd_ < 0) continue;
        // Set before connect, since on Linux the send timeout limits the connecting as well.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Commands go out at once; a reply never waits on a delayed acknowledgement.
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
            error_ = server.host + ":" + port + ": " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
        }
    }
    freeaddrinfo(found);
    if (fd_ < 0) return false;
    return !server.tls || startTls(server);
}

// Needs a connected fd_. Failures return without cleaning up, because context_ and ssl_ are
// members that close() frees.
bool NntpConnection::startTls(const ServerAddress& server) {
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) {
        error_ = sslError();
        return false;
    }
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    // With SSL_VERIFY_PEER a certificate that does not verify ends the handshake; without it a
    // client would carry on regardless.
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    const char* ca = std::getenv("VELMORA_NNTP_CA");
    // A file named in the variable replaces the system's certificates and does not add to them; an
    // empty value counts as unset.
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
    // An address is matched against the IP addresses in the certificate, and no server name is
    // sent, as that TLS extension carries only host names.
    if (isAddress(server.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, server.host.c_str());
    } else {
        // Sent in the handshake so that a server with several names can present the right
        // certificate; the next line is what checks the name.
        SSL_set_tlsext_host_name(ssl_, server.host.c_str());
        X509_VERIFY_PARAM_set1_host(param, server.host.c_str(), 0);
    }
    if (SSL_connect(ssl_) != 1) {
        // Separates a rejected certificate from other handshake failures, whose cause is in the
        // error queue.
        long verify = SSL_get_verify_result(ssl_);
        error_ = "TLS with " + server.host + " failed: " +
                 (verify != X509_V_OK ? std::string("certificate not trusted (") +
                                            X509_verify_cert_error_string(verify) + ")"
                                      : sslError());
        return false;
    }
    return true;
}

// A server that writes a reply's status line apart from its text (Nagle's algorithm on its
// side) waits for the acknowledgement of the first part; the kernel's delayed one would cost
// each reply some 40 ms. The setting lasts only until the kernel's next decision, so it is
// set again after every receive.
void NntpConnection::quickAck() {
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// To be called before each reply is read: waitReadable measures its deadline from here, and
// without the reset a reply would inherit the time and bytes of earlier ones.
void NntpConnection::startReply() {
    timedOut_ = false;
    replyStart_ = std::chrono::steady_clock::now();
    replyBytes_ = 0;
}

// Keeps two limits: timeout_s_ of silence in one wait, and a deadline for the whole reply that
// moves out as bytes arrive. With a 30 s timeout and minReplyRate bytes received, the deadline is
// 31 s after startReply, so a long article gets its time but a trickle does not go on for ever.
bool NntpConnection::waitReadable() {
    // Bytes OpenSSL has already decrypted no longer show on the socket, and poll could wait for
    // data that is in hand.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    using namespace std::chrono;
    for (;;) {
        const auto now = steady_clock::now();
        const auto deadline = replyStart_ + seconds(timeout_s_) + milliseconds(replyBytes_ * 1000 / minReplyRate);
        const auto silence = milliseconds(timeout_s_ * 1000LL);
        const auto left = duration_cast<milliseconds>(deadline - now);
        if (left.count() <= 0) {
            timedOut_ = true;
            error_ = "timed out: the reply came too slowly (" + std::to_string(replyBytes_) + " bytes in " +
                     std::to_string(duration_cast<seconds>(now - replyStart_).count()) + " s)";
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        // Waits for the shorter limit. With 30 s of silence allowed and 100 s left, an empty wait
        // of 30 s is reported as silence below; with 20 s left, the loop comes round and finds the
        // deadline passed.
        int ready = poll(&p, 1, static_cast<int>(std::min(left, silence).count()));
        if (ready > 0) return true;
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        if (left > silence) {
            timedOut_ = true;
            error_ = "timed out: the server was silent for " + std::to_string(timeout_s_) + " s";
            return false;
        }
    }
}

// Folds an orderly close (0) and an error into -1; fill() tells a timeout from the rest by errno.
long NntpConnection::receive(char* buffer, std::size_t size) {
    if (ssl_) {
        int got = SSL_read(ssl_, buffer, static_cast<int>(size));
        quickAck();
        return got > 0 ? got : -1;
    }
    for (;;) {
        ssize_t got = recv(fd_, buffer, size, 0);
        if (got < 0 && errno == EINTR) continue;
        quickAck();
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
            // MSG_NOSIGNAL makes a write to a closed connection return an error where SIGPIPE
            // would end the program. A short send is taken up again by the loop.
            sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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

bool NntpConnection::fill() {
    // Consumed bytes are dropped here, once per receive; readPiece only moves start_, which saves
    // shifting the buffer for every line.
    buffer_.erase(0, start_);
    start_ = 0;
    if (!waitReadable()) return false;
    char chunk[65536];
    // An orderly close sets no errno, and an old EAGAIN left in it would be mistaken for a
    // timeout.
    errno = 0;
    long got = receive(chunk, sizeof chunk);
    if (got <= 0) {
        timedOut_ = errno == EAGAIN || errno == EWOULDBLOCK;
        error_ = timedOut_
                     ? "timed out: the server was silent for " + std::to_string(timeout_s_) + " s"
                     : "the server closed the connection";
        return false;
    }
    // Counted as received, TLS already removed; this is what extends the deadline in waitReadable.
    replyBytes_ += got;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

// Hands out a line without its CR LF, or the next max bytes of a longer one with lineEnded false.
// Callers need the flag to know whether the next piece begins a line, as only there does a "." end
// the text.
bool NntpConnection::readPiece(std::string& piece, std::size_t max, bool& lineEnded) {
    if (fd_ < 0) return false;
    for (;;) {
        const std::size_t held = buffer_.size() - start_;
        // The line's LF may follow max bytes and its CR.
        std::size_t end = buffer_.find('\n', start_);
        // With max 4, "abcd\r\n" has its LF at 5, just within reach, and comes out whole as
        // "abcd". A line ending in a bare LF can thus be one byte over max.
        if (end != std::string::npos && end - start_ <= max + 1) {
            piece.assign(buffer_, start_, end - start_);
            if (!piece.empty() && piece.back() == '\r') piece.pop_back();
            start_ = end + 1;
            lineEnded = true;
            return true;
        }
        // Cuts only once max + 2 bytes are held. With max 4 and "abcd\r" in the buffer the LF may
        // still be on its way, and cutting early would leave a stray empty end of line as a piece.
        if (held >= max + 2) {
            piece.assign(buffer_, start_, max);
            start_ += max;
            lineEnded = false;
            return true;
        }
        if (!fill()) return false;
    }
}

// Keeps the first max bytes of an overlong line and reads the rest away, still returning true, so
// that the next read starts at a line start.
bool NntpConnection::readLine(std::string& line, std::size_t max) {
    std::string rest;
    bool ended = false;
    if (!readPiece(line, max, ended)) return false;
    while (!ended)
        if (!readPiece(rest, max, ended)) return false;
    return true;
}

bool NntpConnection::writeLine(std::string_view text) {
    if (fd_ < 0) return false;
    // Joined with its CR LF before sending: with TCP_NODELAY set, two sends could leave as two
    // packets.
    std::string line(text);
    line += "\r\n";
    return send(line);
}

bool NntpConnection::send(std::string_view bytes) { return fd_ >= 0 && sendAll(bytes); }
