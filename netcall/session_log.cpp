// The session log NET\NETCALL.LOG, written from its first byte as one message of room 2.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "netcall/netcall.h"

namespace {

const char* const weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string logPath(const Netcall& nc) { return nc.config.homePath + "NET\\NETCALL.LOG"; }

}  // namespace

int startLog(Netcall& nc) {
    nc.logWritten = false;
    dos::File log = dos::File::open(logPath(nc), "w");
    if (!log) return 0;
    nc.logStarted = true;
    const RoomRecord& room = nc.messageBase.roomList.rooms[systemRoom];
    const dos::LocalTime now = dos::localTime();
    log.putc(0x01);
    log.printf("%04ld\n", static_cast<long>(room.lastMessage) + 1);
    log.write("Velmora\n\n");
    log.printf("%s %s %02d %02d:%02d:%02d %4d\n", weekdayNames[now.weekday % 7],
               monthNames[(now.month + 11) % 12], now.day, now.hour, now.minute, now.second, now.year);
    log.write(room.name);
    log.write("\n\nNet Session Results\n\n\n\n");
    log.write("Here are the results from the last net session:\n  ");
    log.close();
    return 1;
}

int logLine(Netcall& nc, std::string_view text) {
    dos::conWrite(text);
    dos::conWrite("\n");
    // An answered call has a log only once its caller is known (and the board is ours).
    if (nc.options.answerMode && !nc.logStarted) return 0;
    dos::File log = dos::File::open(logPath(nc), "a");
    if (!log) return 0;
    nc.logWritten = true;
    log.write("\n  ");
    log.write(text);
    log.close();
    return 1;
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
