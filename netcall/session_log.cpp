// The session log NET\NETCALL.LOG, written from its first byte as one message of room 2, and posted there.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/msgbase/msgbase.h"
#include "netcall/netcall.h"

namespace {

std::string logPath(const Netcall& nc) { return nc.config.homePath + "NET\\NETCALL.LOG"; }

// The log file could not be written: said once, and from here on the results are posted
// from what this run kept in memory.
void logFileUnwritable(Netcall& nc) {
    if (nc.logFileFailed) return;
    nc.logFileFailed = true;
    dos::conPrintf("\nCannot write the session log %s: the results are kept to be posted.\a\n",
                   logPath(nc).c_str());
}

// Writes text to the log file with the mode ("w" or "a"); false when it could not.
bool writeLogFile(const Netcall& nc, const char* mode, std::string_view text) {
    dos::File log = dos::File::open(logPath(nc), mode);
    if (!log) return false;
    log.write(text);
    return log.close();
}

}  // namespace

int startLog(Netcall& nc) {
    nc.logWritten = false;
    nc.logFileFailed = false;
    nc.logStarted = true;
    const RoomRecord& room = nc.messageBase.roomList.rooms[systemRoom];
    const dos::LocalTime now = dos::localTime();
    char heading[160];
    std::snprintf(heading, sizeof heading, "\x01%04ld\nVelmora\n\n%s\n", static_cast<long>(room.lastMessage) + 1,
                  dos::ctimeText(now).c_str());
    nc.logText = heading + room.name + "\n\nNet Session Results\n\n\n\n" +
                 "Here are the results from the last net session:\n  ";
    if (writeLogFile(nc, "w", nc.logText)) return 1;
    logFileUnwritable(nc);
    return 0;
}

int logLine(Netcall& nc, std::string_view text) {
    dos::conWrite(text);
    dos::conWrite("\n");
    // In answer mode a call has a log only once its caller is known (and the board is ours).
    if (nc.options.answerMode && !nc.logStarted) return 0;
    const std::string entry = "\n  " + std::string(text);
    if (nc.logStarted) {
        nc.logText += entry;
        nc.logWritten = true;
        if (nc.logFileFailed) return 0;
    }
    if (!writeLogFile(nc, "a", entry)) {
        if (nc.logStarted) logFileUnwritable(nc);
        return 0;
    }
    nc.logWritten = true;
    return 1;
}

int postSessionLog(Netcall& nc) {
    if (nc.logFileFailed) return postRecordToRoom(nc.messageBase, systemRoom, nc.logText, true);
    dos::File log = dos::File::open(logPath(nc), "r");
    if (!log) {
        dos::conPrintf("\nNet session results not posted: cannot open %s\a\n", logPath(nc).c_str());
        return 0;
    }
    // Read in text mode, the file is the record as it was laid out (posting ends it at a 0xFF).
    std::string record;
    for (int c = log.getc(); c >= 0; c = log.getc()) record += char(c);
    log.close();
    return postRecordToRoom(nc.messageBase, systemRoom, record, true);
}

std::string timeStamp() {
    const dos::LocalTime t = dos::localTime();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "(%02d:%02d)", t.hour, t.minute);
    return stamp;
}

int logTimed(Netcall& nc, const char* format, ...) {
    char text[512];
    int length = std::snprintf(text, sizeof text, "%s ", timeStamp().c_str());
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + length, sizeof text - length, format, args);
    va_end(args);
    return logLine(nc, text);
}

int showHelp(Netcall& nc) {
    dos::File help = dos::File::open(nc.config.homePath + "net\\netcall.hlp", "r");
    if (!help) {
        dos::conWrite("\nHelp file not found.\n\n");
        return 0;
    }
    std::string piece;
    // A piece that meets the end of the file is a last line without a line break: not shown.
    while (help.gets(piece, 80) && !help.eof()) dos::conWrite(piece);
    return 1;
}
