// The Usenet importer: its settings, run state and the steps of one run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/config/config.h"
#include "common/msgbase/msgbase.h"
#include "common/usenet/import_mark.h"
#include "common/usenet/usenet_log.h"

// Exit statuses of use2vel.
inline constexpr int exitNormal = 0;            // a run that reached its end, and the usage text
inline constexpr int exitBadArgument = 1;       // a command line that is refused
inline constexpr int exitIndexFailed = 2;       // an index could not be rebuilt (message base)
inline constexpr int exitNotRecorded = exitIndexFailed;  // a batch, the mark or the log could not be written
inline constexpr int exitConfigMissing = 3;     // VELMO.SYS not found
inline constexpr int exitUsenetLogMissing = 4;  // NET\USENET.LOG not found

inline constexpr int roomNameCompareLength = 20;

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

// Reads the arguments after the program name into run.messageFileDir. Prints the usage text
// (usage) or the refusal of the directory (refused) itself.
CommandLine parseCommandLine(const std::vector<std::string>& args, UsenetRun& run);

// The first room from 0 to roomCount - 1 whose name matches text over at most 20 characters,
// letter case ignored; -1 when none does.
int findTargetRoom(const MessageBase& base, const std::string& text);

// Posts the summary "<count> articles added to <room>." into the system room when count >= 1.
void postUsenetResults(MessageBase& base, const std::string& roomName, int count);

// Imports the articles of the current msgs.tmp into run.currentRoom (the newsgroup check
// and the article loop), keeping its mark msgs.pos beside it; with `resume`, the mark a cut
// import left, from where that import reached. Sets importFailed when the file is missing or
// belongs elsewhere. The mark as last written, or nullopt when the import did not begin.
std::optional<ImportMark> importArticles(UsenetRun& run, const ImportMark* resume);

// The whole run; the result is the exit status.
int runUse2vel(const std::vector<std::string>& args);
