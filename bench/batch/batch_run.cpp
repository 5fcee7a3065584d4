// batch_run: runs one batch operation of netcall or the message base on a board, timed alone.
//
//   batch_run spool BOARD [--setup-only]      spoolNode for node 0 (after netcall's start-up reads)
//   batch_run translate BOARD [--setup-only]  translateSpoolIn of BOARD/TMP/SPOOL.IN (node 0's rooms),
//                                             with the progress mark, as after a call
//   batch_run scroll BOARD ROOM [--setup-only] scrollAndReindex of the room
//
// The operation's own console output goes to standard output as in the programs; the figures
// go to standard error as one line "seconds=S messages=M" (M: spooled, stored or kept). With
// --setup-only the reading is done and the operation is not, so that counting the system calls
// of both runs gives the operation's own share.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/config/config.h"
#include "common/config/netlist.h"
#include "common/dos/file.h"
#include "common/msgbase/msgbase.h"
#include "netcall/netcall.h"
#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"

namespace {

int usage() {
    std::fputs("usage: batch_run spool|translate BOARD [--setup-only]\n"
               "       batch_run scroll BOARD ROOM [--setup-only]\n",
               stderr);
    return 2;
}

int64_t lastNumbers(const MessageBase& base) {
    int64_t sum = 0;
    for (int r = 0; r < base.roomList.roomCount; ++r) sum += base.roomList.rooms[r].lastMessage;
    return sum;
}

// Messages in a spool file: each has exactly one S field, "\x80S0 0\x80".
long spooledMessages(const std::string& dosPath) {
    dos::File f = dos::File::open(dosPath, "rb");
    if (!f) return 0;
    const std::string mark = "\x80S0 0\x80";
    long count = 0;
    size_t matched = 0;
    for (int c = f.getc(); c != EOF; c = f.getc()) {
        if (static_cast<char>(c) == mark[matched]) {
            if (++matched == mark.size()) ++count, matched = 0;
        } else {
            matched = static_cast<char>(c) == mark[0] ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string op = argv[1];
    const bool setupOnly = std::strcmp(argv[argc - 1], "--setup-only") == 0;
    if (::chdir(argv[2]) != 0) {
        std::perror(argv[2]);
        return 2;
    }
    auto nc = std::make_unique<Netcall>();
    if (!readConfig(nc->config, ConfigReader::netcall) || !readNetworkList(nc->config, nc->netList)) {
        std::fputs("batch_run: the board has no VELMO.SYS or NET/NETLIST\n", stderr);
        return 1;
    }
    readRoomList(nc->messageBase, false);
    nc->currentNode = 0;
    readNetRooms(nc->config, nc->netList, 0, nc->netRooms, true);

    using Clock = std::chrono::steady_clock;
    long messages = 0;
    Clock::time_point start = Clock::now();
    if (op == "spool") {
        if (!setupOnly) spoolNode(*nc);
        // messagesSent is the record's 16-bit counter; the spool files count them all.
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        // Not while the system calls are counted: these reads are the benchmark's, not netcall's.
        if (!std::getenv("VELMORA_BENCH_NOCOUNT")) {
            for (int i = 0; i < nc->netRooms.netRoomCount; ++i)
                messages += spooledMessages(spoolFileName(*nc, nc->netRooms.entries[i].roomNumber, 0));
        }
        std::fflush(stdout);
        std::fprintf(stderr, "seconds=%.6f messages=%ld\n", took, messages);
        return 0;
    } else if (op == "translate") {
        const int64_t before = lastNumbers(nc->messageBase);
        start = Clock::now();
        // As the call cycle does: with the progress mark that a kill leaves for the next run.
        if (!setupOnly) {
            const SpoolMark mark{0, 0};
            writeSpoolMark(*nc, mark);
            translateSpoolIn(*nc, &mark);
        }
        // messagesReceived is the record's 16-bit counter; the rooms' numbers count them all.
        messages = long(lastNumbers(nc->messageBase) - before);
    } else if (op == "scroll" && argc >= 4) {
        const int room = std::atoi(argv[3]);
        start = Clock::now();
        if (!setupOnly) scrollAndReindex(nc->messageBase, room);
        openRoom(nc->messageBase, room);
        messages = nc->messageBase.roomList.rooms[room].messageCount;
        closeRoom(nc->messageBase);
    } else {
        return usage();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fflush(stdout);
    std::fprintf(stderr, "seconds=%.6f messages=%ld\n", seconds, messages);
    return 0;
}
