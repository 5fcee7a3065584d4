// The Usenet importer: its settings, run state and the steps of one run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/config/config.h"
#include "common/msgbase/msgbase.h"
#include "use2vel/import_mark.h"

// Exit statuses of use2vel.
inline constexpr int exitNormal = 0;            // a run that reached its end, and the usage text
inline constexpr int exitBadArgument = 1;       // a command line that is refused
inline constexpr int exitIndexFailed = 2;       // an index could not be rebuilt (message base)
inline constexpr int exitNotRecorded = exitIndexFailed;  // a batch of articles could not be written
inline constexpr int exitConfigMissing = 3;     // VELMO.SYS not found
inline constexpr int exitUsenetLogMissing = 4;  // NET\USENET.LOG not found

// messageFileDir holds 80 characters, its closing backslash included.
inline constexpr std::size_t messageFileDirLength = 80;
// Lines of USENET.LOG are read with room for 79 characters, the line end included.
inline constexpr int usenetLogLineBuffer = 80;
// The fields read from those lines: newsgroup and room names of at most 78 characters.
inline constexpr std::size_t usenetLogFieldLength = 78;
inline constexpr int roomNameCompareLength = 20;

// The first entry of NET\USENET.LOG.
struct UsenetLogEntry {
    std::string newsgroupName;   // at most 78 characters
    std::string targetRoomName;  // at most 78 characters
    int32_t lastRead = 0;        // 0 when the entry has no third line
};

// One run of the importer. The message base refers to the configuration, so the run is
// neither copied nor moved.
struct UsenetRun {
    UsenetRun() = default;
    UsenetRun(const UsenetRun&) = delete;
    UsenetRun& operator=(const UsenetRun&) = delete;

    SystemConfig config;
    MessageBase base{config};
    std::string messageFileDir;  // directory of msgs.zip and msgs.tmp; empty: the current one
    UsenetLogEntry entry;
    int16_t currentRoom = -1;
    int32_t articlesAdded = 0;  // 16 bits would wrap past 32767 articles and lose the summary
    int32_t groupLastArticle = 0;
    bool importFailed = false;
    bool notRecorded = false;  // a batch could not be written: the import is left for the next run
};

enum class CommandLine { run, usage, refused };

// The directory a "-p" argument names, with a backslash appended when it lacks one. An empty
// or absent one (it would name the file system's root) and one over 80 characters with its
// backslash are refused: message printed, nullopt.
std::optional<std::string> messageFileDirArgument(const std::string* argument);

// False (message printed) when the directory names a drive no VELMORA_DRIVE_<LETTER> maps.
bool messageFileDirMapped(const std::string& dir);

// Reads the arguments after the program name into run.messageFileDir. Prints the usage text
// (usage) or the refusal of the directory (refused) itself.
CommandLine parseCommandLine(const std::vector<std::string>& args, UsenetRun& run);

// The first room from 0 to roomCount - 1 whose name matches text over at most 20 characters,
// letter case ignored; -1 when none does.
int findTargetRoom(const MessageBase& base, const std::string& text);

// Reads the first entry of homePath's NET\USENET.LOG. False when the log cannot be opened.
bool readUsenetLog(const SystemConfig& config, UsenetLogEntry& entry);

// Rewrites the log with its first entry dropped and the served entry written at the end.
// An unreadable log is left as it was; " done" is printed either way. True when rewritten.
bool updateUsenetLog(const SystemConfig& config, const std::string& newsgroupName,
                     const std::string& roomName, int32_t lastRead);

// Posts the summary "<count> articles added to <room>." into the system room when count >= 1.
void postUsenetResults(MessageBase& base, const std::string& roomName, int count);

// Imports the articles of the current msgs.tmp into run.currentRoom (the newsgroup check
// and the article loop), keeping its mark msgs.pos beside it; with `resume`, the mark a cut
// import left, from where that import reached. Sets importFailed when the file is missing or
// belongs elsewhere. The mark as last written, or nullopt when the import did not begin.
std::optional<ImportMark> importArticles(UsenetRun& run, const ImportMark* resume);

// The whole run; the result is the exit status.
int runUse2vel(const std::vector<std::string>& args);
