// sockexec: runs a program whose standard input and output are a TCP connection, so that
// programs that speak on stdio (lrzsz's sx and rx) can be put on the benchmark's line.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

namespace {

int connectTo(const std::string& hostPort) {
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return -1;
    const std::string host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

int acceptOne(int port, const std::string& portFile) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0)
        return -1;
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    if (!portFile.empty()) {
        const std::string partial = portFile + ".part";
        if (FILE* f = std::fopen(partial.c_str(), "w")) {
            std::fprintf(f, "%d\n", ntohs(address.sin_port));
            std::fclose(f);
            std::rename(partial.c_str(), portFile.c_str());
        }
    }
    int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    int fd = -1;
    if (argc >= 5 && std::strcmp(argv[1], "--connect") == 0 && std::strcmp(argv[3], "--") == 0) {
        // The far end may still be starting: try for a few seconds.
        for (int i = 0; i < 100 && fd < 0; ++i) {
            fd = connectTo(argv[2]);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        at = 4;
    } else if (argc >= 6 && std::strcmp(argv[1], "--listen") == 0 && std::strcmp(argv[4], "--") == 0) {
        fd = acceptOne(std::atoi(argv[2]), argv[3]);
        at = 5;
    } else {
        std::fputs("usage: sockexec --connect HOST:PORT -- PROGRAM [ARGS...]\n"
                   "       sockexec --listen PORT PORTFILE -- PROGRAM [ARGS...]\n",
                   stderr);
        return 2;
    }
    if (fd < 0) {
        std::perror("sockexec");
        return 2;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    if (fd > 1) ::close(fd);
    ::execvp(argv[at], argv + at);
    std::perror("sockexec: exec");
    return 127;
}
