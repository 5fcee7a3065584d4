// NET\USENET.LOG, the board's list of newsgroups: each entry three lines (newsgroup, room,
// last article read); the first entry is the one served next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config/config.h"

// Lines of USENET.LOG are read with room for 79 characters, the line end included.
inline constexpr int usenetLogLineBuffer = 80;
// The fields read from those lines: newsgroup and room names of at most 78 characters.
inline constexpr std::size_t usenetLogFieldLength = 78;

inline constexpr const char* usenetLogMissingText = "Usenet log file not found.  Use '*l' in Velmora to create.\n";

// The first entry of NET\USENET.LOG.
struct UsenetLogEntry {
    std::string newsgroupName;   // at most 78 characters
    std::string targetRoomName;  // at most 78 characters
    int32_t lastRead = 0;        // 0 when the entry has no third line
};

// The log's DOS path on the board.
std::string usenetLogPath(const SystemConfig& config);

// Reads the first entry of homePath's NET\USENET.LOG. False when the log cannot be opened.
bool readUsenetLog(const SystemConfig& config, UsenetLogEntry& entry);

// Rewrites the log with its first entry dropped and the served entry written at the end.
// An unreadable log is left as it was; " done" is printed either way. True when rewritten.
bool updateUsenetLog(const SystemConfig& config, const std::string& newsgroupName,
                     const std::string& roomName, int32_t lastRead);
