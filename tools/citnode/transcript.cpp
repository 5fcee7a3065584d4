// Writing transcript lines as they happen, so a killed run still leaves them.
#include "tools/citnode/transcript.h"

namespace citnode {

void logEvent(Transcript& transcript, const std::string& text) {
    transcript.lines.push_back(text);
    if (transcript.file) {
        std::fprintf(transcript.file, "%s\n", text.c_str());
        std::fflush(transcript.file);
    }
    if (transcript.echo) {
        std::fprintf(stdout, "citnode: %s\n", text.c_str());
        std::fflush(stdout);
    }
}

}  // namespace citnode
