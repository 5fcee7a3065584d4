// Parsing citnode's command line, and its help text.
#include "tools/citnode/options.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace citnode {

namespace {

// The command line is turned into an Options by one pass over argv, followed by checks that need
// the whole line. In the pass, a flag sets its field directly or goes through one of three
// lambdas, value, number and step, which take the next argument and report failure through ok and
// error. kSteps serves both directions, from text to Step in parseStep and back in stepName, which
// the session uses in its messages. Options not given keep their defaults, and after an error the
// structure may be partly filled.
struct StepEntry {
    Step step;
    const char* name;
};

// Step::None has no row, so it cannot be chosen on the command line and stepName falls through to
// "none" for it. A new Step needs a row here, and its name in the help text, which is written by
// hand.
constexpr StepEntry kSteps[] = {
    {Step::Stabilize, "stabilize"}, {Step::Id, "id"},
    {Step::Protocol, "protocol"},   {Step::Reply, "reply"},
    {Step::Rooms, "rooms"},         {Step::File, "file"},
    {Step::CheckMail, "checkmail"}, {Step::Reversal, "reversal"},
    {Step::Requests, "requests"},   {Step::Sending, "sending"},
};

bool parseStep(std::string_view text, Step& step) {
    // The singular works as an alias; otherwise the text must match a name exactly, including
    // case.
    if (text == "room") text = "rooms";
    for (const auto& entry : kSteps) {
        if (text == entry.name) {
            step = entry.step;
            return true;
        }
    }
    return false;
}

// Reads a whole decimal number from low to high, both included. value is written only on success,
// so a rejected argument leaves the option as it was.
bool parseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // end equal to text means no digits, as for an empty argument; a non-zero *end means trailing
    // characters, so "23x" fails. On overflow strtol returns LONG_MAX or LONG_MIN, which lies
    // outside each range used here.
    if (end == text || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

const char* stepName(Step step) {
    for (const auto& entry : kSteps) {
        if (entry.step == step) return entry.name;
    }
    return "none";
}

const char* usageText() {
    return "citnode - a simulated Citadel node that answers a network call\n"
           "\n"
           "Use it to test a link: point a network caller at it and watch what the\n"
           "call does. citnode plays the answering board of the ITL protocol: it answers\n"
           "call stabilisation, takes the caller's I.D. and transfer protocol (XMODEM-CRC\n"
           "or WXMODEM), accepts the rooms the caller sends and stores them, answers the\n"
           "mail check, and on role reversal sends rooms and requests of its own. It can\n"
           "be told to misbehave, so that the caller's handling of faults can be seen.\n"
           "\n"
           "usage: citnode --listen PORT [options]\n"
           "       citnode --connect HOST:PORT [options]\n"
           "       citnode --fd N [options]\n"
           "\n"
           "Connection:\n"
           "  --listen PORT          wait for callers on this TCP port (0: any free port)\n"
           "  --host ADDRESS         address to listen on (default 127.0.0.1)\n"
           "  --connect HOST:PORT    connect out to a caller that waits for a line\n"
           "  --fd N                 use the already connected descriptor N\n"
           "  --calls N              take N calls in turn, then exit (default 1)\n"
           "  --accept-timeout SEC   give up when no caller comes within SEC seconds\n"
           "  --timeout SEC          end a call after SEC seconds of silence (default 60)\n"
           "  --port-file FILE       write the listening port number to FILE\n"
           "\n"
           "Rooms and records:\n"
           "  --rooms DIR            rooms to send on role reversal: each file of DIR is a\n"
           "                         Citadel message file named after its room; \"Mail\" is\n"
           "                         the mail room (files starting with '.' or ending in\n"
           "                         .raw are skipped)\n"
           "  --out DIR              write each room received to DIR/NAME in spool form\n"
           "                         (field ends 0x80, line ends LF, padding removed) and\n"
           "                         its blocks as received to DIR/NAME.raw\n"
           "  --append               append to those files instead of replacing them\n"
           "  --dos-text             write the spool form with CR LF line ends\n"
           "  --transcript FILE      write one line per event of each call to FILE\n"
           "  --trace FILE           write every byte of the line, in hex, to FILE\n"
           "  --quiet                do not show the events on standard output\n"
           "\n"
           "Answers:\n"
           "  --refuse-protocol      refuse the caller's transfer protocol request\n"
           "  --refuse-room NAME     refuse the room NAME (may be repeated; case ignored)\n"
           "  --refuse-reversal      refuse the role reversal\n"
           "  --reason TEXT          the text given with refusals\n"
           "  --request-check-mail   on role reversal, ask the caller to check mail\n"
           "  --send-code N          on role reversal, also send a request with code N\n"
           "                         (10 compaction, 100 protocol change, any other; may\n"
           "                         be repeated)\n"
           "  --mail-code N          the code that offers the mail room (1 or 9, default 1)\n"
           "\n"
           "Misbehaviour:\n"
           "  --no-stabilize         never answer the stabilisation bytes\n"
           "  --nak-id N             reject the I.D. block N times\n"
           "  --never-ack-id         never answer the I.D. block\n"
           "  --corrupt-block N      spoil the checksum of the Nth file data block sent\n"
           "                         (counted over the call, from 1), first sending only\n"
           "  --corrupt-always       spoil it on every sending\n"
           "  --corrupt-reply N      spoil the checksum of the Nth reply or request block\n"
           "                         sent, first sending only\n"
           "  --repeat-block N       send the Nth file data block twice, as after a lost ACK\n"
           "  --silent-at STEP       stop answering at STEP, keep the line up\n"
           "  --drop-at STEP         hang up at STEP\n"
           "  --faulty-calls N       misbehave in the first N calls only (default: all)\n"
           "  STEP is one of: stabilize, id, protocol, reply (the protocol reply), rooms\n"
           "  (a room offered by the caller), file (its first data block), checkmail,\n"
           "  reversal, requests (the first request citnode is asked for), sending (the\n"
           "  first data block citnode sends)\n"
           "\n"
           "Exit status: 0 when the (last) call ended with the caller's end block, 1 when\n"
           "it did not, 2 for a usage or connection error.\n";
}

// Works from left to right and stops at the first error or at --help, so what follows is not
// looked at. A repeated option overwrites its earlier value, except --refuse-room and --send-code,
// which collect. error must come in empty, since an empty text is how the code below recognises an
// empty argument.
ParseResult parseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the argument after the current one and moves i onto it, so that the loop does not
        // see it as an option. Its look does not matter: "--reason --quiet" sets the reason to
        // "--quiet" and leaves quiet off. out points into argv; the string options copy the text.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto number = [&](int low, int high, int& out) {
            const char* text = nullptr;
            if (!value(text)) return false;
            if (!parseInt(text, low, high, out)) {
                // arg was taken before i moved on, so the message names the option and then the
                // rejected value: "--calls: not a number in range: 0".
                error = std::string(arg) + ": not a number in range: " + text;
                return false;
            }
            return true;
        };
        auto step = [&](Step& out) {
            const char* text = nullptr;
            if (!value(text)) return false;
            if (!parseStep(text, out)) {
                error = std::string(arg) + ": unknown step: " + text;
                return false;
            }
            return true;
        };
        const char* text = nullptr;
        // Branches that take a value leave ok false when it is missing or bad. Those that test
        // empty() also refuse an empty argument, while --reason accepts one, its comma expression
        // yielding true whatever the text is.
        bool ok = true;
        if (arg == "--help" || arg == "-h")
            return ParseResult::Help;
        else if (arg == "--listen")
            ok = number(0, 65535, o.port);
        else if (arg == "--host")
            ok = value(text) && !(o.host = text).empty();
        else if (arg == "--connect")
            ok = value(text) && !(o.connect = text).empty();
        else if (arg == "--fd")
            ok = number(0, 1 << 20, o.fd);
        else if (arg == "--calls")
            ok = number(1, 1000000, o.calls);
        else if (arg == "--accept-timeout")
            ok = number(0, 1 << 24, o.acceptTimeout_s);
        else if (arg == "--timeout")
            ok = number(1, 1 << 24, o.timeout_s);
        else if (arg == "--port-file")
            ok = value(text) && !(o.portFile = text).empty();
        else if (arg == "--rooms")
            ok = value(text) && !(o.roomsDir = text).empty();
        else if (arg == "--out")
            ok = value(text) && !(o.outDir = text).empty();
        else if (arg == "--append")
            o.append = true;
        else if (arg == "--dos-text")
            o.dosText = true;
        else if (arg == "--transcript")
            ok = value(text) && !(o.transcriptPath = text).empty();
        else if (arg == "--trace")
            ok = value(text) && !(o.tracePath = text).empty();
        else if (arg == "--quiet")
            o.quiet = true;
        else if (arg == "--refuse-protocol")
            o.refuseProtocol = true;
        else if (arg == "--refuse-reversal")
            o.refuseReversal = true;
        else if (arg == "--refuse-room") {
            ok = value(text);
            if (ok) o.refuseRooms.emplace_back(text);
        } else if (arg == "--reason")
            ok = value(text) && ((o.reason = text), true);
        else if (arg == "--request-check-mail")
            o.requestCheckMail = true;
        else if (arg == "--send-code") {
            // A local takes the number because sendCodes grows only on success. The limit of 255
            // matters: the session narrows each code to one byte.
            int code = 0;
            ok = number(0, 255, code);
            if (ok) o.sendCodes.push_back(code);
        } else if (arg == "--mail-code")
            ok = number(0, 255, o.mailCode);
        else if (arg == "--no-stabilize")
            o.noStabilize = true;
        else if (arg == "--nak-id")
            ok = number(0, 1000, o.nakId);
        else if (arg == "--never-ack-id")
            o.neverAckId = true;
        else if (arg == "--corrupt-block")
            ok = number(1, 1 << 24, o.corruptBlock);
        else if (arg == "--corrupt-always")
            o.corruptAlways = true;
        else if (arg == "--corrupt-reply")
            ok = number(1, 1 << 24, o.corruptReply);
        else if (arg == "--repeat-block")
            ok = number(1, 1 << 24, o.repeatBlock);
        else if (arg == "--silent-at")
            ok = step(o.silentAt);
        else if (arg == "--drop-at")
            ok = step(o.dropAt);
        else if (arg == "--faulty-calls")
            ok = number(0, 1000000, o.faultyCalls);
        else {
            error = "unknown option: " + std::string(arg);
            return ParseResult::Error;
        }
        if (!ok) {
            // The lambdas have set error already if they failed; it is still empty when an option
            // was given an empty argument, as in --host "".
            if (error.empty()) error = std::string(arg) + " needs a value";
            return ParseResult::Error;
        }
    }
    // Each comparison counts as 0 or 1. Both numbers start at -1, so 0 counts as given: --listen 0
    // with --fd 3 makes 1 + 0 + 1 = 2 and is refused, as is a line with no source, which makes 0.
    int sources = (o.port >= 0) + !o.connect.empty() + (o.fd >= 0);
    if (sources != 1) {
        error = "give exactly one of --listen, --connect and --fd";
        return ParseResult::Error;
    }
    // number has let through 0 to 255, so a code such as 5 passes there and is refused here.
    if (o.mailCode != 1 && o.mailCode != 9) {
        error = "--mail-code must be 1 or 9";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

}  // namespace citnode
