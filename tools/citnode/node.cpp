// Taking the calls one after another and recording how each ended.
#include "tools/citnode/node.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/citnode/net.h"
#include "tools/citnode/rooms.h"
#include "tools/citnode/session.h"
#include "tools/citnode/transcript.h"

namespace citnode {

namespace {

// A run goes through set-up, then one of three sources of calls: an inherited descriptor, an
// outgoing connection, or a listener that serves callers one at a time. runNode opens the record
// files, loads the rooms and prepares the output directory first, so a failure there is reported
// before a connection is made or accepted. oneCall runs a session and closes its descriptor. Files
// closes the record files on every return, and is declared before the Transcript that borrows its
// handle, so it is destroyed later.
struct Files {
    std::FILE* transcript = nullptr;
    std::FILE* trace = nullptr;
    ~Files() {
        if (transcript) std::fclose(transcript);
        if (trace) std::fclose(trace);
    }
};

void complain(const std::string& text) {
    std::fprintf(stderr, "citnode: %s\n", text.c_str());
}

int oneCall(int fd, int number, const Options& o, const std::vector<OwnRoom>& rooms,
            Transcript& transcript, std::FILE* trace) {
    // Calls count from 1: with faultyCalls 2, calls 1 and 2 misbehave and call 3 does not; 0 makes
    // none misbehave, and a negative value all of them.
    bool faulty = o.faultyCalls < 0 || number <= o.faultyCalls;
    logEvent(transcript, "call " + std::to_string(number) + " connected");
    SessionResult result = runSession(fd, o, rooms, faulty, transcript, trace);
    ::close(fd);
    logEvent(transcript, "call " + std::to_string(number) +
                             (result.normal ? " ended normally" : " failed: " + result.reason));
    return result.normal ? 0 : 1;
}

}  // namespace

int runNode(const Options& o) {
    Files files;
    Transcript transcript;
    transcript.echo = !o.quiet;
    if (!o.transcriptPath.empty()) {
        files.transcript = std::fopen(o.transcriptPath.c_str(), "w");
        if (!files.transcript) {
            complain("cannot write " + o.transcriptPath + ": " + std::strerror(errno));
            return 2;
        }
        transcript.file = files.transcript;
    }
    if (!o.tracePath.empty()) {
        files.trace = std::fopen(o.tracePath.c_str(), "w");
        if (!files.trace) {
            complain("cannot write " + o.tracePath + ": " + std::strerror(errno));
            return 2;
        }
    }
    std::vector<OwnRoom> rooms;
    std::string error;
    if (!o.roomsDir.empty() && !loadRooms(o.roomsDir, rooms, error)) {
        complain(error);
        return 2;
    }
    if (!o.outDir.empty()) {
        struct stat st {};
        // mkdir runs only when stat fails, and makes just the last component of the path.
        if (::stat(o.outDir.c_str(), &st) != 0 && ::mkdir(o.outDir.c_str(), 0777) != 0) {
            complain("cannot create " + o.outDir + ": " + std::strerror(errno));
            return 2;
        }
    }

    if (o.fd >= 0) return oneCall(o.fd, 1, o, rooms, transcript, files.trace);
    if (!o.connect.empty()) {
        int fd = connectTo(o.connect, error);
        if (fd < 0) {
            complain(error);
            return 2;
        }
        return oneCall(fd, 1, o, rooms, transcript, files.trace);
    }

    int listener = openListener(o.host, o.port, error);
    if (listener < 0) {
        complain(error);
        return 2;
    }
    int port = boundPort(listener);
    // The file is written once the socket is listening, so whoever reads the number can already
    // connect; for port 0 it is the port the system chose.
    if (!o.portFile.empty()) {
        std::FILE* f = std::fopen(o.portFile.c_str(), "w");
        if (!f) {
            complain("cannot write " + o.portFile);
            ::close(listener);
            return 2;
        }
        std::fprintf(f, "%d\n", port);
        std::fclose(f);
    }
    logEvent(transcript, "listening on " + o.host + " port " + std::to_string(port));
    // Each call replaces the status, so the last one decides; a failed or timed-out accept gives 1
    // even after normal calls.
    int status = 1;
    for (int number = 1; number <= o.calls; ++number) {
        int fd = acceptCaller(listener, o.acceptTimeout_s, error);
        if (fd < 0) {
            logEvent(transcript, error);
            status = 1;
            break;
        }
        status = oneCall(fd, number, o, rooms, transcript, files.trace);
    }
    ::close(listener);
    return status;
}

}  // namespace citnode
