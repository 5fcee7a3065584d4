// A private INN news server for the tests, and a TLS terminator in front of it.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/support.h"

namespace newstest {

// An article (LF line ends) as it crosses the wire: CR LF line ends, dot-stuffed, without the
// closing ".".
std::string wireText(const std::string& article);

// innd and nnrpd started by start-inn.sh in a directory of their own on free ports of
// 127.0.0.1, stopped again with the object.
class InnServer {
public:
    InnServer();
    ~InnServer();
    InnServer(const InnServer&) = delete;
    InnServer& operator=(const InnServer&) = delete;

    // Empty when the server runs; else why it could not be started.
    const std::string& failure() const { return failure_; }
    int readerPort() const { return readPort_; }
    // Feeds one article (LF line ends) by IHAVE; true when the server took it.
    bool post(const std::string& messageId, const std::string& article);

private:
    testsupport::TempDir dir_;
    std::string failure_;
    int feedPort_ = 0;
    int readPort_ = 0;
};

// socat terminating TLS on a free port of 127.0.0.1 with a certificate made for 127.0.0.1
// (its own CA), passing the connection on to a plain port.
class TlsTerminator {
public:
    explicit TlsTerminator(int plainPort);
    ~TlsTerminator();
    TlsTerminator(const TlsTerminator&) = delete;
    TlsTerminator& operator=(const TlsTerminator&) = delete;

    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    // The certificate that signs the server's: what VELMORA_NNTP_CA names.
    std::string caFile() const { return dir_.file("cert.pem"); }

private:
    testsupport::TempDir dir_;
    std::string failure_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace newstest
