// The network caller's run state, owned by main and passed to every part of the program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/config.h"
#include "common/config/netlist.h"
#include "common/msgbase/msgbase.h"

struct RunOptions {
    int16_t portNumber = 1;  // 1 selects COM1, any other value COM2
    int16_t baudRate = 1200;
    bool debugMode = false;
    bool terminalMode = false;  // sets debugMode too
    bool answerMode = false;    // -a: waits for callers and answers them instead of calling
    std::vector<int> callTimes{};  // --call-at with -a: minutes after midnight of the call passes
};

inline constexpr int maxAttempts = 5;
// Exit status of netcall -a when VELMO.SYS is missing: a service that never started.
inline constexpr int answerConfigMissingStatus = 3;
// Exit status of a refused --call-at (a bad time, or given without -a): nothing was done.
inline constexpr int refusedCallTimesStatus = 15;

struct NodeRunState {
    std::array<int16_t, maxNodes> attempts{};
    std::array<int16_t, maxNodes> connected{};  // the node answered the I.D. and protocol handshake
    std::array<int16_t, maxNodes> completed{};
    // Net rooms whose spool file could not be written (a full disk): their messages were not
    // sent, so their last-sent numbers must stay.
    std::array<std::array<bool, maxNetRooms>, maxNodes> spoolFailed{};
};

// The net rooms this call has passed (sent whole, refused by the remote, or with nothing to
// send), with the last-sent number each gets once the call completes.
struct SentInCall {
    std::array<bool, maxNetRooms> passed{};
    std::array<int32_t, maxNetRooms> lastMessageSent{};
};

enum TransferMode : int16_t { xmodemCrc = 0, wxmodem = 1 };

// Ten silent seconds where a byte is awaited, a break, or on a watched line a lost carrier cut
// a session short (abortNetSession). How far that reaches is set by whoever runs the session.
enum class SessionScope {
    run,     // the whole run: the abort's ending, then the program ends with the exit code
    passes,  // the abort's ending, then SessionCut back to the runner: the program goes on
    call,    // SessionCut back to the runner at once: it ends the call in order
};
struct SessionEnding {
    SessionScope scope = SessionScope::run;
    bool carrierWatched = false;  // a lost carrier cuts the session at once, not only silence
};
// Thrown by abortNetSession when the session's scope is less than the run.
struct SessionCut {};

struct Netcall {
    Netcall() : messageBase(config) {}
    Netcall(const Netcall&) = delete;
    Netcall& operator=(const Netcall&) = delete;

    RunOptions options;
    SystemConfig config;
    NetworkList netList;
    NetRoomTable netRooms;  // always the rooms of currentNode while a call is made
    MessageBase messageBase;
    NodeRunState run;
    SentInCall sentInCall;  // of the call being made or answered
    int16_t currentNode = 0;
    bool logWritten = false;
    bool logStarted = false;  // this run's log was begun afresh (in the file, or in memory only)
    std::string logText;         // this run's log as written to the file, kept for posting
    bool logFileFailed = false;  // the file could not be written: logText is what is posted
    int16_t transferMode = xmodemCrc;
    int16_t messagesReceived = 0;  // by the last translation of SPOOL.IN
    int16_t messagesRepeated = 0;  // passed over by it: stored from the node before
    SessionEnding sessionEnding;   // how far a session cut short reaches: set by runSession

    NodeRecord& node() { return netList.nodes[currentNode]; }
};

// Session log NET\NETCALL.LOG, laid out as a message of room 2. 1, or 0 when the file could
// not be written (the log is then kept in memory only).
int startLog(Netcall& nc);
// Shows text as a line and appends "\n  %s" to the log. 1, or 0 when the log cannot be opened.
// This run's log is kept in memory as well: a file that cannot be written is said once on the
// console and the results are still posted.
int logLine(Netcall& nc, std::string_view text);
// Posts this run's log into room 2: the file, or what was kept when the file failed. 1 when
// posted; 0 when the file cannot be read (said on the console) or the posting failed.
int postSessionLog(Netcall& nc);
// "(%02d:%02d)": the hour and minute of the time of day, as logged lines begin.
std::string timeStamp();
// Like logLine with the "(%02d:%02d) " time of day in front of the formatted text.
int logTimed(Netcall& nc, const char* format, ...) __attribute__((format(printf, 2, 3)));
int showHelp(Netcall& nc);

// Runs session with ending in force, and the ending before it again afterwards. True when the
// session returned, false when it was cut short (SessionCut).
bool runSession(Netcall& nc, SessionEnding ending, const std::function<void()>& session);
// Cuts the session short as far as nc.sessionEnding.scope reaches. Beyond a call: hangs up,
// logs the abort, posts the log and deletes the spool files; then, for the run, ends the
// program with exitCode (through dos::endProgram). Returns never: the program ends or
// SessionCut is thrown.
[[noreturn]] void abortNetSession(Netcall& nc, int exitCode);
// Logs the line of a net session cut short (before this run's log exists: shows it only).
void logSessionAborted(Netcall& nc);
// Deletes %sTMP\SPOOL???.??? (which also matches SPOOL.IN).
void deleteSpoolFiles(Netcall& nc);
