// The session transcript: one line per event, to a file and to standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace citnode {

struct Transcript {
    std::FILE* file = nullptr;       // --transcript, or none
    bool echo = false;               // also show on standard output
    std::vector<std::string> lines;  // every line of this run, for tests and the exit status
};

// Records one event line (no line end in the text).
void logEvent(Transcript& transcript, const std::string& text);

}  // namespace citnode
