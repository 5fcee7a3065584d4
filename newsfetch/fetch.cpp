// The run of newsfetch: the board's next newsgroup, the NNTP dialogue, msgs.zip.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/config/config.h"
#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "common/dos/exit_status.h"
#include "common/dos/format.h"
#include "newsfetch/archive.h"
#include "newsfetch/connection.h"
#include "newsfetch/newsfetch.h"
#include "newsfetch/transcript.h"
#include "use2vel/article.h"
#include "use2vel/unpack.h"
#include "use2vel/usenet.h"

namespace {

int replyCode(const std::string& reply) {
    if (reply.size() < 3) return 0;
    for (int i = 0; i < 3; ++i)
        if (reply[i] < '0' || reply[i] > '9') return 0;
    return std::atoi(reply.substr(0, 3).c_str());
}

struct Credentials {
    std::string user, password;
    bool given() const { return !user.empty(); }
};

Credentials credentialsFromEnvironment() {
    Credentials c;
    if (const char* user = std::getenv("VELMORA_NNTP_USER")) c.user = user;
    if (const char* pass = std::getenv("VELMORA_NNTP_PASS")) c.password = pass;
    return c;
}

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

// The group's numbers from a 211 reply: count, first, last, name.
struct GroupStatus {
    int32_t first = 0, last = 0;
};

class Session {
public:
    Session(NntpConnection& connection, const ServerAddress& server) : c_(connection), server_(server) {}

    // Sends a command and reads its reply; false (and the reason printed) when the line broke.
    bool command(const std::string& text, std::string& reply, bool secret = false) {
        if (c_.writeLine(text) && c_.readLine(reply)) return true;
        fail(secret ? "AUTHINFO PASS" : text, c_.error());
        return false;
    }
    void fail(const std::string& what, const std::string& why) {
        dos::conPrintf("\a\nERROR -- %s:%u: %s: %s\n", server_.host.c_str(), server_.port, what.c_str(),
                       dos::visibleText(why).c_str());
    }
    void refused(const std::string& what, const std::string& reply) {
        dos::conPrintf("\a\nERROR -- %s:%u refused %s: %s\n", server_.host.c_str(), server_.port, what.c_str(),
                       dos::visibleText(reply).c_str());
    }
    // The lines of a multi-line reply up to its "." line, dot-stuffing undone.
    bool readBlock(std::vector<std::string>& lines) {
        lines.clear();
        std::string line;
        while (c_.readLine(line)) {
            if (line == ".") return true;
            if (line.starts_with(".")) line.erase(0, 1);
            lines.push_back(std::move(line));
        }
        fail("ARTICLE", c_.error());
        return false;
    }

private:
    NntpConnection& c_;
    const ServerAddress& server_;
};

bool authenticate(Session& session, const Credentials& credentials) {
    std::string reply;
    if (!session.command("AUTHINFO USER " + credentials.user, reply)) return false;
    int code = replyCode(reply);
    if (code == 381) {
        if (!session.command("AUTHINFO PASS " + credentials.password, reply, true)) return false;
        code = replyCode(reply);
    }
    if (code != 281) {
        session.refused("the login of " + credentials.user, reply);
        return false;
    }
    return true;
}

bool parseGroupReply(const std::string& reply, GroupStatus& status) {
    std::vector<std::string_view> words = splitWords(reply, 5);
    if (words.size() < 5) return false;  // the name, too, which use2vel checks
    status.first = textfields::parseInt32(words[2]);
    status.last = textfields::parseInt32(words[3]);
    return true;
}

// One line of progress: rewritten in place on a terminal, a line each otherwise.
class Progress {
public:
    explicit Progress(int32_t total) : total_(total), terminal_(isatty(STDOUT_FILENO) == 1) {}
    void fetched(int32_t number, int32_t count) {
        if (terminal_)
            dos::conPrintf("\rFetched %ld of %ld articles", static_cast<long>(count), static_cast<long>(total_));
        else
            dos::conPrintf("Fetched article %ld (%ld of %ld)\n", static_cast<long>(number),
                           static_cast<long>(count), static_cast<long>(total_));
    }
    void end() {
        if (terminal_) dos::conWrite("\n");
    }

private:
    int32_t total_;
    bool terminal_;
};

// The group status line as the transcript gives it: the server's, with the last article
// number the transcript covers in place of the group's last. use2vel pulls its last-read
// number back to that word, so a run cut short by MAX never skips the rest of the group.
std::string coveredStatusLine(const std::string& reply, int32_t lastCovered) {
    std::vector<std::string_view> words = splitWords(reply, 5);
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += ' ';
        line += i == 3 ? std::to_string(lastCovered) : std::string(words[i]);
    }
    return transcriptLine(line);
}

// Fetches the articles after lastRead into transcript; the count fetched, or -1 when the
// server failed or refused.
int32_t fetchArticles(NntpConnection& connection, const FetchSettings& settings, const UsenetLogEntry& entry,
                      const Credentials& credentials, std::string& transcript) {
    Session session(connection, settings.server);
    std::string greeting, reply;
    if (!connection.readLine(greeting)) {
        session.fail("greeting", connection.error());
        return -1;
    }
    if (replyCode(greeting) != 200 && replyCode(greeting) != 201) {
        session.refused("the connection", greeting);
        return -1;
    }
    if (!session.command("MODE READER", reply)) return -1;
    int code = replyCode(reply);
    // 500/501: a server that knows no mode but reading.
    if (code != 200 && code != 201 && code != 480 && code != 500 && code != 501) {
        session.refused("MODE READER", reply);
        return -1;
    }
    if (credentials.given() && !authenticate(session, credentials)) return -1;
    std::string groupReply;
    if (!session.command("GROUP " + entry.newsgroupName, groupReply)) return -1;
    GroupStatus group;
    if (replyCode(groupReply) != 211 || !parseGroupReply(groupReply, group)) {
        session.refused("GROUP " + entry.newsgroupName, groupReply);
        if (replyCode(groupReply) == 480 && !credentials.given())
            dos::conWrite("The server wants a login: set VELMORA_NNTP_USER and VELMORA_NNTP_PASS.\n");
        return -1;
    }

    // A group renumbered below what was read is read again from its start.
    int32_t from = group.last < entry.lastRead ? group.first : entry.lastRead + 1;
    if (from < group.first) from = group.first;
    const int32_t total = group.last >= from ? std::min<int64_t>(int64_t{group.last} - from + 1, settings.maxArticles) : 0;
    const int64_t limit = unzipLimit();
    Progress progress(total);
    int32_t count = 0;
    int32_t lastCovered = from - 1;
    std::string articles;
    std::vector<std::string> lines;
    for (int64_t number = from; number <= group.last && count < settings.maxArticles; ++number) {
        if (!session.command("ARTICLE " + std::to_string(number), reply)) return -1;
        code = replyCode(reply);
        if (code != 220 && code != 423 && code != 430) {
            session.refused("ARTICLE " + std::to_string(number), reply);
            return -1;
        }
        if (code == 220) {  // 423, 430: cancelled or expired, left out
            if (!session.readBlock(lines)) return -1;
            std::string block = articleBlock(reply, lines);
            // use2vel refuses a msgs.tmp over its limit whole; the rest waits for the next run.
            if (count > 0 && static_cast<int64_t>(articles.size() + block.size()) > limit) break;
            articles += block;
            progress.fetched(static_cast<int32_t>(number), ++count);
        }
        lastCovered = static_cast<int32_t>(number);
    }
    progress.end();
    if (connection.writeLine("QUIT")) connection.readLine(reply);
    transcript = transcriptLine(greeting) + coveredStatusLine(groupReply, lastCovered) + articles;
    return count;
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
    UsenetLogEntry entry;
    if (!readUsenetLog(config, entry)) {
        dos::conWrite("Usenet log file not found.  Use '*l' in Velmora to create.\n");
        return fetchUsenetLogMissing;
    }
    if (!nntpGroupName(entry.newsgroupName)) {
        // A blank or a control byte would end the GROUP command early or start another one.
        dos::conPrintf("\a\nERROR -- The Usenet log's first entry names no newsgroup: '%s'.\n",
                       dos::visibleText(entry.newsgroupName).c_str());
        return fetchUsenetLogMissing;
    }
    const std::string zipName = settings->messageFileDir + "msgs.zip";
    switch (waitingForUse2vel(settings->messageFileDir)) {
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
    dos::conPrintf("Newsgroup %s, last read %ld, from %s:%u%s\n", entry.newsgroupName.c_str(),
                   static_cast<long>(entry.lastRead), settings->server.host.c_str(), settings->server.port,
                   settings->server.tls ? " (TLS)" : "");
    NntpConnection connection;
    if (!connection.open(settings->server)) {
        dos::conPrintf("\a\nERROR -- Could not reach the news server: %s\n", connection.error().c_str());
        return fetchServerFailed;
    }
    std::string transcript;
    int32_t count = fetchArticles(connection, *settings, entry, credentials, transcript);
    if (count < 0) return fetchServerFailed;
    if (count == 0) {
        dos::conPrintf("No new articles in %s; no archive written.\n", entry.newsgroupName.c_str());
        return fetchDone;
    }
    std::string error;
    if (!writeArchive(settings->messageFileDir, transcript, error)) {
        dos::conPrintf("\a\nERROR -- Could not write %s: %s\n", zipName.c_str(), error.c_str());
        return fetchArchiveFailed;
    }
    dos::conPrintf("%ld articles written to %s.\n", static_cast<long>(count), zipName.c_str());
    return fetchDone;
}
