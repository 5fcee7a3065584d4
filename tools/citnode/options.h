// Command-line options of citnode.
#pragma once

#include <string>
#include <vector>

namespace citnode {

// Points of the session where the node can fall silent or drop the line.
enum class Step {
    None,
    Stabilize,
    Id,
    Protocol,
    Reply,
    Rooms,
    File,
    CheckMail,
    Reversal,
    Requests,
    Sending
};

const char* stepName(Step step);

struct Options {
    // Where the caller comes from.
    std::string host = "127.0.0.1";
    int port = -1;        // --listen; 0 picks a free port
    std::string connect;  // --connect HOST:PORT instead of listening
    int fd = -1;          // --fd N: an inherited connected descriptor
    int calls = 1;
    int acceptTimeout_s = 0;  // 0: wait for callers without limit
    int timeout_s = 60;       // silence from the caller that ends a call
    std::string portFile;

    // What it sends and writes.
    std::string roomsDir;
    std::string outDir;
    bool append = false;
    bool dosText = false;
    std::string transcriptPath;
    std::string tracePath;
    bool quiet = false;

    // Answers.
    bool refuseProtocol = false;
    bool refuseReversal = false;
    std::vector<std::string> refuseRooms;
    std::string reason;  // refusal text; empty: a default per refusal
    bool requestCheckMail = false;
    std::vector<int> sendCodes;
    int mailCode = 1;

    // Misbehaviour, in the first faultyCalls calls (-1: every call).
    int faultyCalls = -1;
    bool noStabilize = false;
    int nakId = 0;
    bool neverAckId = false;
    int corruptBlock = 0;
    bool corruptAlways = false;
    int corruptReply = 0;
    int repeatBlock = 0;
    Step silentAt = Step::None;
    Step dropAt = Step::None;
};

enum class ParseResult { Run, Help, Error };

// Fills options from argv; on Error, error says what was wrong.
ParseResult parseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
const char* usageText();

}  // namespace citnode
