// TCP sockets for citnode; plain POSIX, IPv4 and IPv6 through getaddrinfo.
#include "tools/citnode/net.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace citnode {

// Calls reach the node by two routes: openListener followed by acceptCaller, or connectTo for an
// outgoing line. Both resolve the host with getaddrinfo and try the addresses in turn until one
// works, closing the socket of each failed attempt. The returned descriptors are close-on-exec and
// belong to the caller; -1 means failure. Connected sockets pass through noDelay, because small
// answers such as a lone ACK could otherwise be held back by Nagle's algorithm while earlier data
// is unacknowledged.
static void noDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int openListener(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4) == 0) break;
        // The text is built before close, which may change errno. It stays in error even when a
        // later address works, so only the return value tells success.
        error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

int boundPort(int listener) {
    // sockaddr_storage has room for either family; the port lies in network byte order, hence
    // ntohs.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

int acceptCaller(int listener, int timeout_s, std::string& error) {
    pollfd p{listener, POLLIN, 0};
    int ready;
    do {
        // poll takes milliseconds, and -1 makes it wait without limit when timeout_s is 0.
        ready = ::poll(&p, 1, timeout_s > 0 ? timeout_s * 1000 : -1);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        error = "no caller within " + std::to_string(timeout_s) + " seconds";
        return -1;
    }
    int fd;
    do {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::string("accept failed: ") + std::strerror(errno);
        return -1;
    }
    noDelay(fd);
    return fd;
}

int connectTo(const std::string& hostPort, std::string& error) {
    // The last colon splits the text, so an IPv6 address keeps its own: "[::1]:2300" gives host
    // "[::1]" and service "2300".
    std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size()) {
        error = "--connect wants HOST:PORT, not " + hostPort;
        return -1;
    }
    std::string host = hostPort.substr(0, colon);
    // getaddrinfo does not accept the brackets, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // As AI_NUMERICSERV is not set here, the service may also be a name such as telnet.
    std::string service = hostPort.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve " + hostPort + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        error = "cannot connect to " + hostPort + ": " + std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd >= 0) noDelay(fd);
    return fd;
}

}  // namespace citnode
