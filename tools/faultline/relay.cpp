// The relay's sockets: one caller at a time, both directions through a FaultyStream.
#include "tools/faultline/relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace faultline {
namespace {

// Listens on a loopback port and joins callers, one at a time, to the target node, passing the
// bytes of both directions through a FaultyStream. Bytes read are fed to the stream with the
// current time, and takeDue hands back those whose time has come; the nearest due time sets how
// long poll may sleep, so one loop serves both directions and their delays. Times come from the
// steady clock, which setting the system clock doesn't disturb. runRelay owns the sockets and
// closes them, and relayConnection just borrows them.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int listenOn(int port, int& portTaken) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a new run bind the same port while connections of the last one still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    // getsockname overwrites address with what was really bound, so after a request for port 0 it
    // holds the port the system picked.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    portTaken = ntohs(address.sin_port);
    return fd;
}

int connectTo(const std::string& host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Without this the system may hold back small writes to join them, which would blur the timing of
// bytes released one by one.
void noDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One direction of a connection: where its bytes come from, where they go.
struct Way {
    int from;
    int to;
    FaultyStream stream;
    bool open = true;  // its source has not ended
};

// Relays one connection until either side ends or the plan cuts the line.
void relayConnection(int caller, int node, const FaultPlan& plan, uint64_t seed, bool faulty,
                     std::ofstream& log, int number) {
    // Index 0 is caller to node and 1 node to caller, the order fds uses below. The XOR gives the
    // second direction another seed that still follows from the first, so a run can be repeated.
    Way ways[2] = {{caller, node, FaultyStream(plan, seed, faulty && actsOn(plan, true))},
                   {node, caller, FaultyStream(plan, seed ^ 0x9E3779B97F4A7C15ull, faulty && actsOn(plan, false))}};
    bool ended = false;
    while (!ended) {
        int64_t now = nowMs();
        int timeout = -1;
        for (Way& w : ways) {
            int64_t due = w.stream.nextDueMs();
            if (due >= 0) {
                // Overdue bytes give 0, since a negative timeout would make poll wait without end.
                // With now 1000 and dues 1050 and 1200 the timeout becomes 50.
                int64_t wait = due > now ? due - now : 0;
                if (timeout < 0 || wait < timeout) timeout = static_cast<int>(wait);
            }
        }
        // A side that has ended stays readable, with read giving 0, so its POLLIN is dropped;
        // otherwise the loop would spin while its last bytes are still delayed.
        pollfd fds[2] = {{caller, static_cast<short>(ways[0].open ? POLLIN : 0), 0},
                         {node, static_cast<short>(ways[1].open ? POLLIN : 0), 0}};
        int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        now = nowMs();
        for (int i = 0; i < 2; ++i) {
            Way& w = ways[i];
            if (ready > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                unsigned char buffer[4096];
                ssize_t n = read(w.from, buffer, sizeof buffer);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    w.open = false;  // this side hung up: so does the line, once its bytes are out
                } else {
                    for (ssize_t k = 0; k < n; ++k) w.stream.feed(buffer[k], now);
                }
            }
            // Runs even when nothing was read: after a poll timeout this is what lets delayed
            // bytes out.
            std::string out;
            w.stream.takeDue(now, out);
            // Written before cut is looked at, so bytes let through ahead of the cut still arrive.
            if (!out.empty() && !writeAll(w.to, out)) ended = true;
            if (w.stream.cut()) ended = true;
        }
        // The caller hanging up ends the call at once; the node hanging up ends it once the
        // bytes still on their way to the caller have arrived.
        if (!ways[0].open) ended = true;
        if (!ways[1].open && ways[1].stream.empty()) ended = true;
    }
    if (log) {
        log << "connection " << number << (faulty ? " faulty" : " clean") << ": "
            << describe("up", ways[0].stream.counts()) << "; " << describe("down", ways[1].stream.counts())
            << std::endl;
    }
}

}  // namespace

int runRelay(const RelayOptions& options) {
    int port = 0;
    int listener = listenOn(options.listenPort, port);
    if (listener < 0) {
        std::perror("faultline: listen");
        return 2;
    }
    if (!options.portFile.empty()) {
        // Written under another name and renamed, so a reader never sees half a number.
        const std::string temp = options.portFile + ".tmp";
        std::ofstream(temp) << port << "\n";
        std::rename(temp.c_str(), options.portFile.c_str());
    }
    std::ofstream log;
    if (!options.logPath.empty()) log.open(options.logPath, std::ios::app);
    // number also grows when accept fails or the node can't be reached, so such a caller uses up
    // one of the connections.
    for (int number = 1; options.connections < 0 || number <= options.connections; ++number) {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, options.acceptTimeoutS * 1000) <= 0) break;
        int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller < 0) continue;
        int node = connectTo(options.targetHost, options.targetPort);
        if (node < 0) {
            if (log) log << "connection " << number << ": node not reachable" << std::endl;
            close(caller);
            continue;
        }
        noDelay(caller);
        noDelay(node);
        const FaultPlan& plan = options.plan;
        const bool faulty = plan.faultyConnections < 0 || number <= plan.faultyConnections;
        // Each connection gets its own seed: with seed 1 the first has 7920 and the second 15839.
        relayConnection(caller, node, plan, plan.seed + static_cast<uint64_t>(number) * 7919u, faulty, log, number);
        close(caller);
        close(node);
    }
    close(listener);
    return 0;
}

}  // namespace faultline
