// sockexec: runs a program whose standard input and output are a TCP connection, so that
// programs that speak on stdio (lrzsz's sx and rx) can be put on the benchmark's line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

#include "bench/relay/net.h"

namespace {

int acceptOne(int port, const std::string& portFile) {
    int listener = benchnet::listenOn(port, portFile);
    if (listener < 0) return -1;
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
            fd = benchnet::connectTo(argv[2]);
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
    benchnet::noDelay(fd);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    if (fd > 1) ::close(fd);
    ::execvp(argv[at], argv + at);
    std::perror("sockexec: exec");
    return 127;
}
