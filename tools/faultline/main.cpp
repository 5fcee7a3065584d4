// faultline: a faulty line between a network caller and a node, for reliability tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/faultline/relay.h"

namespace {

// Turns the command line into a RelayOptions, with the FaultPlan inside it, and hands it to
// runRelay, whose result becomes the exit status. Apart from the help options, arguments are read
// in pairs of name and value. Each value is tried as a number up front; options that take text are
// handled first and leave the round by continue, so what remains has to be a number of zero or
// more. A bad argument ends the program with status 2 before a socket is opened.
const char* usageText =
    "faultline - a faulty line between a network caller and a node\n"
    "\n"
    "usage: faultline --target HOST:PORT [--listen PORT] [options]\n"
    "\n"
    "Callers dial the relay's port; each is joined to the target through a line that\n"
    "spoils bytes at the chosen rates. The faults are drawn from the seed, so a run can\n"
    "be repeated.\n"
    "\n"
    "  --listen PORT         port to take callers on (default 0: any free port)\n"
    "  --port-file FILE      write the port taken to FILE\n"
    "  --target HOST:PORT    the node (an IPv4 address)\n"
    "  --connections N       serve N callers, then end (default: until none comes)\n"
    "  --accept-timeout SEC  end when no caller comes within SEC seconds (default 120)\n"
    "  --log FILE            append one line per connection with the faults done\n"
    "  --seed N              seed of the faults (default 1)\n"
    "  --flip RATE           chance per byte of one bit inverted\n"
    "  --drop RATE           chance per byte of the byte lost\n"
    "  --duplicate RATE      chance per byte of the byte arriving twice\n"
    "  --delay RATE          chance per byte of a delay of --delay-ms before it\n"
    "  --delay-ms MS         length of one delay (default 200)\n"
    "  --stall-after N       after N bytes hold the line for --stall-ms\n"
    "  --stall-ms MS         length of the stall\n"
    "  --cut-after N         drop the connection after N bytes\n"
    "  --skip N              the first N bytes of a connection pass untouched\n"
    "  --lose BYTE:N         lose the Nth passage of the byte BYTE (decimal or 0x..)\n"
    "  --direction WAY       up (caller to node), down (node to caller) or both (default)\n"
    "  --faulty N            only the first N connections are faulty (default: all)\n"
    "\n"
    "Byte counts are per direction. Exit status 0, or 2 for a usage or set-up error.\n";

// strtod has to use up the whole text: "0.01" passes, "5x" stops at the x and fails, and empty
// text fails because end stays at text. out is written in either case, so it counts only when the
// result is true.
bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    faultline::RelayOptions o;
    // A second name for o.plan, so the fault settings made below travel to runRelay inside o.
    faultline::FaultPlan& plan = o.plan;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        }
        // Tested before i moves on, so argv[++i] stays inside the arguments.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "faultline: %s needs a value\n", arg.c_str());
            return 2;
        }
        const char* value = argv[++i];
        double v = 0;
        const bool isNumber = number(value, v);
        if (arg == "--target") {
            const char* colon = std::strrchr(value, ':');
            if (!colon) {
                std::fprintf(stderr, "faultline: --target needs HOST:PORT\n");
                return 2;
            }
            o.targetHost.assign(value, colon);
            // atoi gives 0 for text without a leading number, which the port check after the loop
            // turns away.
            o.targetPort = std::atoi(colon + 1);
            continue;
        }
        if (arg == "--lose") {
            char* end = nullptr;
            // Base 0 lets strtol take decimal or 0x notation and leaves end at the colon: "0x1A:3"
            // gives byte 26 and occurrence 3.
            plan.lostByte = static_cast<int>(std::strtol(value, &end, 0));
            if (*end != ':' || plan.lostByte < 0 || plan.lostByte > 255) {
                std::fprintf(stderr, "faultline: --lose needs BYTE:N\n");
                return 2;
            }
            plan.lostOccurrence = std::atol(end + 1);
            continue;
        }
        if (arg == "--port-file") {
            o.portFile = value;
            continue;
        }
        if (arg == "--log") {
            o.logPath = value;
            continue;
        }
        if (arg == "--direction") {
            const std::string way = value;
            if (way == "up") plan.direction = faultline::Direction::up;
            else if (way == "down") plan.direction = faultline::Direction::down;
            else if (way == "both") plan.direction = faultline::Direction::both;
            else {
                std::fprintf(stderr, "faultline: --direction is up, down or both\n");
                return 2;
            }
            continue;
        }
        // Reached by the numeric options and by unknown ones. Minus values are refused, so a
        // default of -1, such as that of connections, is kept by leaving the option out.
        if (!isNumber || v < 0) {
            std::fprintf(stderr, "faultline: %s %s: not a usable number\n", arg.c_str(), value);
            return 2;
        }
        // Values arrive as double; the casts drop a fraction, so --connections 2.9 serves 2, while
        // the rates keep theirs.
        if (arg == "--listen") o.listenPort = static_cast<int>(v);
        else if (arg == "--connections") o.connections = static_cast<int>(v);
        else if (arg == "--accept-timeout") o.acceptTimeoutS = static_cast<int>(v);
        else if (arg == "--seed") plan.seed = static_cast<uint64_t>(v);
        else if (arg == "--flip") plan.flipRate = v;
        else if (arg == "--drop") plan.dropRate = v;
        else if (arg == "--duplicate") plan.duplicateRate = v;
        else if (arg == "--delay") plan.delayRate = v;
        else if (arg == "--delay-ms") plan.delayMs = static_cast<int>(v);
        else if (arg == "--stall-after") plan.stallAfter = static_cast<long>(v);
        else if (arg == "--stall-ms") plan.stallMs = static_cast<int>(v);
        else if (arg == "--cut-after") plan.cutAfter = static_cast<long>(v);
        else if (arg == "--skip") plan.skipBytes = static_cast<long>(v);
        else if (arg == "--faulty") plan.faultyConnections = static_cast<int>(v);
        else {
            std::fprintf(stderr, "faultline: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    // targetPort starts at 0, so a missing --target ends here too.
    if (o.targetPort <= 0) {
        std::fputs(usageText, stderr);
        return 2;
    }
    return faultline::runRelay(o);
}
