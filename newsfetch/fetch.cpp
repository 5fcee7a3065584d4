// The run of newsfetch: the board's next newsgroup, the NNTP dialogue, msgs.zip handed over
// with the board locked.
#include <cstdlib>
#include <cstring>

#include "common/config/config.h"
#include "common/dos/board_lock.h"
#include "common/dos/console.h"
#include "common/dos/exit_status.h"
#include "common/dos/format.h"
#include "common/usenet/message_file_dir.h"
#include "common/usenet/transcript_format.h"
#include "common/usenet/usenet_log.h"
#include "newsfetch/archive.h"
#include "newsfetch/articles.h"
#include "newsfetch/newsfetch.h"
#include "newsfetch/session.h"
#include "newsfetch/spool.h"
#include "newsfetch/transcript.h"

namespace {

bool nntpGroupName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
    return true;
}

bool plainAuthAllowed() {
    const char* setting = std::getenv("VELMORA_NNTP_PLAIN_AUTH");
    return setting && std::strcmp(setting, "1") == 0;
}

// The group status line as the transcript gives it: the server's, with the last article
// number the transcript covers in place of the group's last. use2vel pulls its last-read
// number back to that word, so a run cut short by MAX never skips the rest of the group.
std::string coveredStatusLine(const std::string& reply, int64_t lastCovered) {
    std::vector<std::string_view> words = splitWords(reply, group_status::words);
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += ' ';
        line += i == group_status::lastWord ? std::to_string(lastCovered) : std::string(words[i]);
    }
    return transcriptLine(line);
}

// With the board locked: the Usenet log's first entry, and whether use2vel has yet to import
// what an earlier run fetched. Empty when the run may fetch; else the run's status, said.
std::optional<int> readNextNewsgroup(const SystemConfig& config, const FetchSettings& settings, UsenetLogEntry& entry) {
    if (!readUsenetLog(config, entry)) {
        dos::conWrite(usenetLogMissingText);
        return fetchUsenetLogMissing;
    }
    if (!nntpGroupName(entry.newsgroupName)) {
        // A blank or a control byte would end the GROUP command early or start another one.
        dos::conPrintf("\a\nERROR -- The Usenet log's first entry names no newsgroup: '%s'.\n",
                       dos::visibleText(entry.newsgroupName).c_str());
        return fetchUsenetLogMissing;
    }
    const std::string zipName = settings.messageFileDir + archiveName;
    switch (waitingForUse2vel(settings.messageFileDir)) {
    case Waiting::archive:
        dos::conPrintf("%s is still waiting for use2vel; it is left alone and nothing is fetched.\n",
                       zipName.c_str());
        return fetchDone;
    case Waiting::cutImport:
        // Fetching now would bring again what that import has stored.
        dos::conPrintf("An import of %s cut short waits for use2vel to finish it; nothing is fetched.\n",
                       entry.newsgroupName.c_str());
        return fetchDone;
    case Waiting::nothing: break;
    }
    return std::nullopt;
}

}  // namespace

int runNewsfetch(const std::vector<std::string>& args) {
    std::optional<FetchSettings> settings = parseFetchCommandLine(args);
    if (!settings) return fetchBadCommandLine;
    if (!messageFileDirMapped(settings->messageFileDir)) return dos::exit_status::unmappedDrive;
    const Credentials credentials = credentialsFromEnvironment();
    if (credentials.given() && !settings->server.tls && !plainAuthAllowed()) {
        dos::conWrite("\a\nERROR -- The password would cross the network in clear: use nntps://, "
                      "or set VELMORA_NNTP_PLAIN_AUTH=1.\n");
        return fetchBadCommandLine;
    }
    SystemConfig config;
    if (!readConfig(config, ConfigReader::use2vel)) {
        dos::conWrite(configMissingText);
        return fetchConfigMissing;
    }
    // The log and the archive are read and handed over with the board locked, so that an
    // import finishing meanwhile is never fetched again; the fetch itself holds no lock.
    UsenetLogEntry entry;
    if (!dos::lockBoard(config.homePath)) return dos::exit_status::boardBusy;
    if (std::optional<int> status = readNextNewsgroup(config, *settings, entry)) return *status;
    removeArchiveLeftovers(settings->messageFileDir);
    dos::unlockBoard();

    ArticleSpool spool;
    switch (spool.open(settings->messageFileDir)) {
    case ArticleSpool::Opened::yes: break;
    case ArticleSpool::Opened::busy:
        dos::conPrintf("Another newsfetch is fetching into %smsgs.zip; nothing is fetched.\n",
                       settings->messageFileDir.c_str());
        return fetchDone;
    case ArticleSpool::Opened::failed:
        dos::conPrintf("\a\nERROR -- Could not write %s\n", spool.error().c_str());
        return fetchArchiveFailed;
    }
    dos::conPrintf("Newsgroup %s, last read %ld, from %s:%u%s\n", entry.newsgroupName.c_str(),
                   static_cast<long>(entry.lastRead), settings->server.host.c_str(), settings->server.port,
                   settings->server.tls ? " (TLS)" : "");
    Session session(*settings, credentials, entry.newsgroupName);
    if (!session.start()) return fetchServerFailed;
    // What goes before the articles in msgs.tmp, at its longest: the covered number is at most
    // the group's last.
    const std::string longestHead =
        transcriptLine(session.greeting()) + coveredStatusLine(session.groupReply(), session.group().last);
    const auto headBytes = static_cast<int64_t>(longestHead.size());
    const int64_t limit = unzipLimit();
    FetchOutcome fetched = fetchArticles(session, *settings, entry.lastRead, spool, limit, headBytes);
    const int failedStatus = fetched.failed ? fetchServerFailed : fetchDone;
    if (fetched.spoolFailed) return fetchArchiveFailed;
    if (fetched.kept + fetched.leftOnServer == 0) {
        if (!fetched.failed)
            dos::conPrintf("No new articles in %s; no archive written.\n", entry.newsgroupName.c_str());
        return failedStatus;
    }

    if (!dos::lockBoard(config.homePath)) return dos::exit_status::boardBusy;
    UsenetLogEntry now;
    if (std::optional<int> status = readNextNewsgroup(config, *settings, now)) return *status;
    if (now.newsgroupName != entry.newsgroupName || now.lastRead != entry.lastRead) {
        // use2vel imported or moved the newsgroup while this run fetched: what it fetched may be stored already.
        dos::conPrintf("The Usenet log moved on while fetching (now %s, last read %ld); nothing is written.\n",
                       now.newsgroupName.c_str(), static_cast<long>(now.lastRead));
        return fetchDone;
    }
    const std::string head =
        transcriptLine(session.greeting()) + coveredStatusLine(session.groupReply(), fetched.lastCovered);
    const std::string zipName = settings->messageFileDir + archiveName;
    std::string error;
    if (!writeArchive(settings->messageFileDir, head, spool.fd(), spool.size(), error)) {
        dos::conPrintf("\a\nERROR -- Could not write %s: %s\n", zipName.c_str(), error.c_str());
        return fetchArchiveFailed;
    }
    dos::unlockBoard();
    dos::conPrintf("%ld articles written to %s", static_cast<long>(fetched.kept), zipName.c_str());
    if (fetched.leftOnServer > 0)
        dos::conPrintf(", and %ld stand-ins for articles left on the server", static_cast<long>(fetched.leftOnServer));
    dos::conWrite(fetched.failed ? "; the next run goes on after them.\n" : ".\n");
    return failedStatus;
}
