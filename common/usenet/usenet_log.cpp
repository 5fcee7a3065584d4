// NET\USENET.LOG: the first entry is served, then moved to the end with its new number.
#include "common/usenet/usenet_log.h"

#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "common/dos/file.h"

namespace {

// Passes over the rest of a line that did not fit the buffer.
void skipRestOfLine(dos::File& log) {
    std::string piece;
    while (log.gets(piece, usenetLogLineBuffer) && piece.back() != '\n') {
    }
}

// One line of the log without its line end; empty at the end of the file. A line too long for
// the buffer is held to the field's length and the rest of it passed over: an entry is always
// three whole lines, or the rotation would shift every entry after it by a line.
std::string readLogLine(dos::File& log) {
    std::string line;
    if (!log.gets(line, usenetLogLineBuffer)) return {};
    if (line.back() == '\n') {
        line.pop_back();
    } else if (!log.eof()) {
        skipRestOfLine(log);
        line.resize(usenetLogFieldLength);
    }
    return line;
}

// Passes over one whole line; false when the log had already ended.
bool skipLogLine(dos::File& log) {
    std::string piece;
    if (!log.gets(piece, usenetLogLineBuffer)) return false;
    if (piece.back() != '\n') skipRestOfLine(log);
    return true;
}

}  // namespace

std::string usenetLogPath(const SystemConfig& config) { return config.homePath + "NET\\USENET.LOG"; }

bool readUsenetLog(const SystemConfig& config, UsenetLogEntry& entry) {
    dos::File log = dos::File::open(usenetLogPath(config), "r");
    if (!log) return false;
    entry = UsenetLogEntry{};
    entry.newsgroupName = readLogLine(log);
    entry.targetRoomName = readLogLine(log);
    if (!log.eof()) entry.lastRead = textfields::parseInt32(readLogLine(log));
    return true;
}

bool updateUsenetLog(const SystemConfig& config, const std::string& newsgroupName,
                     const std::string& roomName, int32_t lastRead) {
    dos::conWrite("Updating Usenet log file...");
    const std::string name = usenetLogPath(config);
    dos::File log = dos::File::open(name, "r");
    bool rewritten = false;
    if (log) {
        // Written beside the log and renamed over it, so the log is never left half written.
        dos::ReplaceFile out = dos::ReplaceFile::create(name, "w");
        if (out) {
            // The served entry's three lines are dropped whole, however long.
            for (int i = 0; i < 3; ++i) skipLogLine(log);
            std::string line;
            if (!log.gets(line, usenetLogLineBuffer)) line.clear();
            // A last line without a line end is read together with the end and not kept.
            while (!log.eof()) {
                out.file().write(line);
                if (!log.gets(line, usenetLogLineBuffer)) line.clear();
            }
            out.file().printf("%s\n%s\n%ld\n", newsgroupName.c_str(), roomName.c_str(),
                              static_cast<long>(lastRead));
            log.close();
            rewritten = out.commit();
            if (!rewritten)
                dos::conPrintf("\a\nERROR -- Could not rewrite %s; it is left as it was.\n", name.c_str());
        }
    }
    dos::conWrite(" done\n");
    return rewritten;
}
