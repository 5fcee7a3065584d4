// pacing_relay: a serial line between two TCP endpoints, at a set speed, for the line benchmarks.
//
// Takes one connection on a listening port, connects it to a target and carries the bytes both
// ways at the line's rate (10 bits a byte), each byte handed over when its last bit would have
// arrived, plus an optional delay each way. With --trace it writes every byte it delivered with
// the time of delivery, so a benchmark can find where a transfer began and ended.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/relay/net.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;
using Nanos = std::chrono::nanoseconds;

struct Delivered {
    int64_t atUs;  // since the relay took the connection
    uint8_t byte;
};

// One direction of the line: bytes read from `from` are written to `to` at the line's pace.
struct Direction {
    int from = -1;
    int to = -1;
    Nanos byteTime{0};
    Nanos delay{0};
    Clock::time_point start;

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<Clock::time_point, uint8_t>> queue;  // arrival time, byte
    bool ended = false;
    std::vector<Delivered> trace;

    void reader() {
        uint8_t buffer[4096];
        for (;;) {
            ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex);
            if (n <= 0) {
                ended = true;
                ready.notify_one();
                return;
            }
            for (ssize_t i = 0; i < n; ++i) queue.emplace_back(now, buffer[i]);
            ready.notify_one();
        }
    }

    // A byte starts on the line when it has arrived and the previous byte is through; it is
    // handed over one byte time later, plus the delay.
    void writer() {
        Clock::time_point lineFree = Clock::now();
        std::vector<uint8_t> batch;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return !queue.empty() || ended; });
            if (queue.empty()) break;
            auto [arrival, byte] = queue.front();
            queue.pop_front();
            lock.unlock();
            if (arrival > lineFree) lineFree = arrival;
            lineFree += byteTime;
            const Clock::time_point due = lineFree + delay;
            std::this_thread::sleep_until(due);
            const int64_t at = std::chrono::duration_cast<Micros>(Clock::now() - start).count();
            trace.push_back({at, byte});
            const uint8_t* p = &byte;
            size_t left = 1;
            while (left > 0) {
                ssize_t n = ::send(to, p, left, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    left = 0;
                    break;
                }
                left -= size_t(n);
            }
        }
        ::shutdown(to, SHUT_WR);
    }
};

void usage() {
    std::fputs("usage: pacing_relay --listen PORT --to HOST:PORT --bps N [--delay-ms D]\n"
               "                    [--port-file FILE] [--trace FILE]\n"
               "Carries one connection to HOST:PORT at N bit/s (10 bits a byte), each way\n"
               "delayed by D ms more. --trace writes lines \"DIR MICROSECONDS BYTE\" (DIR a for\n"
               "bytes from the caller, b for bytes from the target).\n",
               stderr);
}

}  // namespace

int main(int argc, char** argv) {
    int listenPort = -1;
    std::string target, portFile, traceFile;
    long bps = 0;
    double delayMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--listen") listenPort = std::atoi(value().c_str());
        else if (a == "--to") target = value();
        else if (a == "--bps") bps = std::atol(value().c_str());
        else if (a == "--delay-ms") delayMs = std::atof(value().c_str());
        else if (a == "--port-file") portFile = value();
        else if (a == "--trace") traceFile = value();
        else {
            usage();
            return 2;
        }
    }
    if (listenPort < 0 || target.empty() || bps <= 0) {
        usage();
        return 2;
    }

    // A side that hangs up ends the line; it must not end the relay before the trace is out.
    ::signal(SIGPIPE, SIG_IGN);
    int listener = benchnet::listenOn(listenPort, portFile);
    if (listener < 0) {
        std::perror("pacing_relay: listen");
        return 2;
    }

    int caller = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (caller < 0) {
        std::perror("pacing_relay: accept");
        return 2;
    }
    int callee = benchnet::connectTo(target);
    if (callee < 0) {
        std::fprintf(stderr, "pacing_relay: cannot connect to %s\n", target.c_str());
        ::close(caller);
        return 2;
    }
    benchnet::noDelay(caller);
    benchnet::noDelay(callee);

    const Clock::time_point start = Clock::now();
    const Nanos byteTime(10'000'000'000LL / bps);
    const Nanos delay(static_cast<int64_t>(delayMs * 1e6));
    Direction up, down;
    up.from = caller, up.to = callee;
    down.from = callee, down.to = caller;
    for (Direction* d : {&up, &down}) d->byteTime = byteTime, d->delay = delay, d->start = start;

    std::thread upReader(&Direction::reader, &up), upWriter(&Direction::writer, &up);
    std::thread downReader(&Direction::reader, &down), downWriter(&Direction::writer, &down);
    // A hang-up on either side ends the line for both: the other side sees it as a drop.
    upWriter.join();
    ::shutdown(callee, SHUT_RDWR);
    ::shutdown(caller, SHUT_RDWR);
    downWriter.join();
    upReader.join();
    downReader.join();
    ::close(caller);
    ::close(callee);

    if (!traceFile.empty()) {
        FILE* f = std::fopen(traceFile.c_str(), "w");
        if (!f) return 1;
        size_t i = 0, j = 0;
        while (i < up.trace.size() || j < down.trace.size()) {
            const bool takeUp = j >= down.trace.size() || (i < up.trace.size() && up.trace[i].atUs <= down.trace[j].atUs);
            const Delivered& d = takeUp ? up.trace[i++] : down.trace[j++];
            std::fprintf(f, "%c %lld %u\n", takeUp ? 'a' : 'b', static_cast<long long>(d.atUs), d.byte);
        }
        std::fclose(f);
    }
    return 0;
}
