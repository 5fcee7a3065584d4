// newsfetch: the new articles of one newsgroup, read from a news server by NNTP, written as
// the msgs.zip that use2vel imports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "newsfetch/decode.h"

// Exit statuses of newsfetch.
inline constexpr int fetchDone = 0;              // articles written, nothing new, or an archive waiting
inline constexpr int fetchBadCommandLine = 1;    // refused arguments, or a password that would go out in clear
inline constexpr int fetchConfigMissing = 3;     // VELMO.SYS not found
inline constexpr int fetchUsenetLogMissing = 4;  // NET\USENET.LOG not found, or no newsgroup in it
inline constexpr int fetchServerFailed = 6;      // the server could not be reached, refused, or failed mid-run
inline constexpr int fetchArchiveFailed = 7;     // msgs.zip could not be written

inline constexpr int32_t defaultMaxArticles = 500;
// How long the server may stay silent, and the time a reply has before it must keep a pace.
inline constexpr int defaultTimeoutSeconds = 60;
// How many ARTICLE commands may wait for their replies at once, by default and at most.
inline constexpr int32_t defaultPipelineWindow = 32;
inline constexpr int32_t maxPipelineWindow = 100;
inline constexpr uint16_t nntpPort = 119;
inline constexpr uint16_t nntpsPort = 563;

struct ServerAddress {
    std::string host;
    uint16_t port = nntpPort;
    bool tls = false;
};

// host, host:port, [v6]:port, nntp://host[:port] or nntps://host[:port] (TLS, port 563 by default).
std::optional<ServerAddress> parseServer(const std::string& text);

struct FetchSettings {
    std::string messageFileDir;  // where msgs.zip goes; empty: the current directory
    int32_t maxArticles = defaultMaxArticles;  // articles asked for (or skipped by their size) in one run
    int32_t timeout_s = defaultTimeoutSeconds;
    int32_t window = defaultPipelineWindow;  // 1: one command at a time
    std::optional<BoardCharset> decode;       // readable news in this character set
    ServerAddress server;
};

// Reads `[-p <message_file_dir>\] [-m MAX] [-t SECONDS] [-w WINDOW] [--decode CHARSET] SERVER`; prints what it refuses.
std::optional<FetchSettings> parseFetchCommandLine(const std::vector<std::string>& args);

// The whole run; the result is the exit status.
int runNewsfetch(const std::vector<std::string>& args);
