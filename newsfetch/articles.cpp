// The article numbers a run asks for, and the pipelined ARTICLE dialogue.
#include "newsfetch/articles.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "common/dos/console.h"
#include "common/dos/format.h"
#include "common/usenet/transcript_format.h"
#include "newsfetch/transcript.h"

namespace {

// Pieces of a line read at a time: an article line of any length passes in pieces.
constexpr std::size_t pieceSize = 16384;

// One number to be served: asked for by ARTICLE, or (standIn) known from the overview to
// be far over the limit and stood in for without being asked.
struct Wanted {
    int64_t number = 0;
    bool standIn = false;
    int64_t bytes = 0;
    std::string headers;  // from the overview, for a stand-in
};

struct Plan {
    std::vector<Wanted> wanted;
    int64_t coveredTo = 0;  // the last number the plan covers, wanted or known missing
    int64_t missing = 0;    // numbers in the range the server lists no article for
};

std::optional<int64_t> leadingNumber(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// Reads the lines of a multi-line reply up to its "." line, dot-stuffing undone.
template <typename OnLine>
bool readListing(Session& session, const std::string& what, OnLine onLine) {
    std::string line;
    for (;;) {
        if (!session.connection().readLine(line)) {
            session.fail(what, session.connection().error());
            return false;
        }
        if (line == ".") return true;
        if (line.starts_with(".")) line.erase(0, 1);
        onLine(line);
    }
}

std::vector<std::string_view> tabFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// An overview line (number, subject, from, date, message-id, references, bytes, lines) as the
// number it lists. An article the overview says is over twice the limit is not asked for (the
// article as written is near its size on the server; twice leaves room for any difference)
// but stood in for with the headers the overview gives.
std::optional<Wanted> overviewEntry(const std::string& line, int64_t limit) {
    std::vector<std::string_view> f = tabFields(line);
    std::optional<int64_t> number = leadingNumber(f[0]);
    if (!number) return std::nullopt;
    Wanted w{*number, false, 0, {}};
    std::optional<int64_t> bytes = f.size() > 6 ? leadingNumber(f[6]) : std::nullopt;
    if (!bytes || *bytes / 2 <= limit) return w;
    w.standIn = true;
    w.bytes = *bytes;
    auto header = [&](const char* name, std::size_t i) {
        if (i < f.size() && !f[i].empty()) w.headers += transcriptLine(std::string(name) + std::string(f[i]));
    };
    header("From: ", 2);
    header("Date: ", 3);
    header("Subject: ", 1);
    header("Message-ID: ", 4);
    return w;
}

// The numbers a server lists from `from` to the group's last, ascending, at most `max`.
class Listing {
public:
    Listing(Plan& plan, int64_t from, int64_t last, int32_t max) : plan_(plan), from_(from), last_(last), max_(max) {}
    void offer(const Wanted& w) {
        if (w.number < from_ || w.number > last_ || (!plan_.wanted.empty() && w.number <= plan_.wanted.back().number))
            return;
        if (plan_.wanted.size() < static_cast<std::size_t>(max_))
            plan_.wanted.push_back(w);
        else
            more_ = true;
    }
    void finish() {
        plan_.coveredTo = more_ ? plan_.wanted.back().number : last_;
        plan_.missing = plan_.coveredTo - from_ + 1 - static_cast<int64_t>(plan_.wanted.size());
    }

private:
    Plan& plan_;
    int64_t from_, last_;
    int32_t max_;
    bool more_ = false;
};

// The sizes of the articles LISTGROUP gave, where the server has OVER.
bool markOversized(Session& session, Plan& plan, int64_t limit) {
    if (plan.wanted.empty()) return true;
    const std::string what = "OVER " + std::to_string(plan.wanted.front().number) + "-" +
                             std::to_string(plan.wanted.back().number);
    std::string reply;
    if (!session.command(what, reply)) return false;
    if (replyCode(reply) != 224) return true;
    std::size_t at = 0;
    return readListing(session, what, [&](const std::string& line) {
        std::optional<Wanted> w = overviewEntry(line, limit);
        if (!w || !w->standIn) return;
        while (at < plan.wanted.size() && plan.wanted[at].number < w->number) ++at;
        if (at < plan.wanted.size() && plan.wanted[at].number == w->number) plan.wanted[at] = *w;
    });
}

// The numbers from `from` to the group's last that the server lists (LISTGROUP with a range,
// or else OVER), at most `max` of them; a server that lists none is walked number by number,
// `max` of them, from the first article it has after the last read.
std::optional<Plan> planFetch(Session& session, const std::string& newsgroup, int64_t from, int32_t max,
                              int64_t limit) {
    Plan plan;
    const int64_t last = session.group().last;
    plan.coveredTo = from - 1;
    if (from > last) return plan;
    const std::string range = std::to_string(from) + "-" + std::to_string(last);
    Listing listing(plan, from, last, max);
    std::string reply;
    std::string what = "LISTGROUP " + newsgroup + " " + range;
    if (!session.command(what, reply)) return std::nullopt;
    if (replyCode(reply) == 211) {
        bool read = readListing(session, what, [&](const std::string& line) {
            if (std::optional<int64_t> n = leadingNumber(line)) listing.offer(Wanted{*n, false, 0, {}});
        });
        if (!read) return std::nullopt;
        listing.finish();
        if (!markOversized(session, plan, limit)) return std::nullopt;
        return plan;
    }
    what = "OVER " + range;
    if (!session.command(what, reply)) return std::nullopt;
    if (replyCode(reply) == 224) {
        bool read = readListing(session, what, [&](const std::string& line) {
            if (std::optional<Wanted> w = overviewEntry(line, limit)) listing.offer(*w);
        });
        if (!read) return std::nullopt;
        listing.finish();
        return plan;
    }
    // No listing: the article after the last one read, found by the server (STAT, NEXT), so
    // that a gap wider than a run's walk cannot hold the group back.
    int64_t start = from;
    if (from > session.group().first) {
        what = "STAT " + std::to_string(from - 1);
        if (!session.command(what, reply)) return std::nullopt;
        if (replyCode(reply) == 223) {
            if (!session.command("NEXT", reply)) return std::nullopt;
            if (replyCode(reply) == 421) {  // nothing after it
                plan.coveredTo = last;
                plan.missing = last - from + 1;
                return plan;
            }
            const std::vector<std::string_view> words = splitWords(reply, 3);
            const int64_t next = words.size() > 1 ? leadingNumber(words[1]).value_or(-1) : -1;
            if (replyCode(reply) == 223 && next >= from && next <= last) start = next;
        }
    }
    const int64_t count = std::min<int64_t>(last - start + 1, max);
    for (int64_t n = start; n < start + count; ++n) plan.wanted.push_back(Wanted{n, false, 0, {}});
    plan.coveredTo = start + count - 1;
    plan.missing = start - from;
    return plan;
}

// One line of progress: rewritten in place on a terminal, a line each otherwise.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(static_cast<long>(total)), terminal_(isatty(STDOUT_FILENO) == 1) {}
    void fetched(int64_t number, int32_t count) {
        if (terminal_)
            dos::conPrintf("\rFetched %ld of %ld articles", static_cast<long>(count), total_);
        else
            dos::conPrintf("Fetched article %ld (%ld of %ld)\n", static_cast<long>(number), static_cast<long>(count),
                           total_);
    }
    void end() {
        if (terminal_) dos::conWrite("\n");
    }

private:
    long total_;
    bool terminal_;
};

class ArticleFetch {
public:
    ArticleFetch(Session& session, ArticleSpool& spool, int64_t limit, int64_t headBytes, int64_t from, int window,
                 std::optional<BoardCharset> readable)
        : s_(session), spool_(spool), limit_(limit), headBytes_(headBytes), window_(window) {
        if (readable) converter_.emplace(*readable);
        out_.lastCovered = from - 1;
    }

    FetchOutcome run(Plan& plan);

private:
    enum class Block { kept, leftOnServer, nextRun, broken };
    Block readArticle(const std::string& status, int64_t number);
    bool drain(bool lineStart, int64_t number);
    void standIn(const std::string& status, const std::string& headers, int64_t number, const std::string& size);
    bool tooLarge(int64_t blockStart) const { return headBytes_ + spool_.size() - blockStart > limit_; }

    Session& s_;
    ArticleSpool& spool_;
    int64_t limit_, headBytes_;
    int window_;
    std::optional<CharsetConverter> converter_;
    FetchOutcome out_;
};

void ArticleFetch::standIn(const std::string& status, const std::string& headers, int64_t number,
                           const std::string& size) {
    const std::string why = "[Article " + std::to_string(number) + " was left on the news server: " + size +
                            " bytes, more than the " + std::to_string(limit_) + " an import takes.]";
    spool_.pending() += standInBlock(status, headers, why);
    dos::conPrintf("Article %ld left on the server (%s bytes, over the limit of %lld); a stand-in says so.\n",
                   static_cast<long>(number), size.c_str(), static_cast<long long>(limit_));
    ++out_.leftOnServer;
}

// Reads the rest of an article that is not kept, holding nothing of it.
bool ArticleFetch::drain(bool lineStart, int64_t number) {
    std::string piece;
    bool ended = false;
    for (;;) {
        if (!s_.connection().readPiece(piece, pieceSize, ended)) {
            s_.fail("ARTICLE " + std::to_string(number), s_.connection().error());
            return false;
        }
        if (lineStart && ended && piece == ".") return true;
        lineStart = ended;
    }
}

ArticleFetch::Block ArticleFetch::readArticle(const std::string& status, int64_t number) {
    const int64_t blockStart = spool_.size();
    ArticleBlockWriter writer(spool_.pending(), status, converter_ ? &*converter_ : nullptr);
    std::string piece;
    bool lineStart = true, ended = false;
    for (;;) {
        if (!s_.connection().readPiece(piece, pieceSize, ended)) {
            s_.fail("ARTICLE " + std::to_string(number), s_.connection().error());
            spool_.cut(blockStart);
            return Block::broken;
        }
        if (lineStart && ended && piece == ".") break;
        if (lineStart && piece.starts_with(".")) piece.erase(0, 1);
        lineStart = ended;
        writer.piece(piece, ended);
        if (tooLarge(blockStart)) {
            const std::string headers = writer.keptHeaders();
            const std::string size = "over " + std::to_string(spool_.size() - blockStart);
            spool_.cut(blockStart);
            if (!drain(lineStart, number)) return Block::broken;
            standIn(status, headers, number, size);
            return Block::leftOnServer;
        }
        if (!spool_.flushIfLarge()) {
            out_.spoolFailed = true;
            return Block::broken;
        }
    }
    writer.end();
    if (tooLarge(blockStart)) {
        const std::string headers = writer.keptHeaders();
        const std::string size = std::to_string(spool_.size() - blockStart);
        spool_.cut(blockStart);
        standIn(status, headers, number, size);
        return Block::leftOnServer;
    }
    // It fits alone, but not with the articles before it: the next run starts with it.
    if (headBytes_ + spool_.size() > limit_) {
        spool_.cut(blockStart);
        return Block::nextRun;
    }
    return Block::kept;
}

FetchOutcome ArticleFetch::run(Plan& plan) {
    Progress progress(plan.wanted.size());
    int window = window_;
    std::size_t next = 0, sent = 0;
    int inFlight = 0;
    bool stopped = false;
    while (next < plan.wanted.size() && !stopped) {
        // Commands go out in batches while half the window is still waiting for its replies.
        if (inFlight <= window / 2) {
            std::string commands;
            for (; sent < plan.wanted.size() && inFlight < window; ++sent) {
                if (plan.wanted[sent].standIn) continue;
                commands += "ARTICLE " + std::to_string(plan.wanted[sent].number) + "\r\n";
                ++inFlight;
            }
            if (!commands.empty() && !s_.connection().send(commands)) {
                s_.fail("ARTICLE", s_.connection().error());
                out_.failed = true;
                break;
            }
        }
        const Wanted& w = plan.wanted[next];
        const std::string what = "ARTICLE " + std::to_string(w.number);
        if (w.standIn) {
            const std::string statusLine = std::string(article_status::code) + " " + std::to_string(w.number) + " article";
            standIn(statusLine, w.headers, w.number, std::to_string(w.bytes));
            out_.lastCovered = w.number;
            ++next;
            continue;
        }
        std::string status;
        s_.connection().startReply();
        bool answered = s_.connection().readLine(status);
        const int code = answered ? replyCode(status) : 0;
        const bool pipelined = window > 1 && inFlight > 1;
        if (pipelined && ((!answered && s_.connection().timedOut()) ||
                          (answered && code != 220 && code != 423 && code != 430))) {
            // RFC 3977 lets a client pipeline, but a server that answers that badly is
            // asked again, one command at a time, on a new connection.
            dos::conPrintf("The server answered pipelined commands badly (%s); one at a time from article %ld.\n",
                           dos::visibleText(answered ? status : s_.connection().error()).c_str(),
                           static_cast<long>(w.number));
            s_.connection().close();
            if (!s_.start()) {
                out_.failed = true;
                break;
            }
            window = 1;
            sent = next;
            inFlight = 0;
            continue;
        }
        if (!answered) {
            s_.fail(what, s_.connection().error());
            out_.failed = true;
            break;
        }
        --inFlight;
        if (code == 220) {
            Block block = readArticle(status, w.number);
            if (block == Block::broken) {
                out_.failed = true;
                break;
            }
            if (block == Block::nextRun) {
                stopped = true;
                continue;
            }
            if (block == Block::kept) progress.fetched(w.number, ++out_.kept);
        } else if (code != 423 && code != 430) {  // 423, 430: cancelled or expired, left out
            s_.refused(what, status);
            out_.failed = true;
            break;
        } else {
            ++plan.missing;
        }
        out_.lastCovered = w.number;
        ++next;
    }
    progress.end();
    if (plan.missing > 0)
        dos::conPrintf("%lld article numbers skipped: the server has no article under them.\n",
                       static_cast<long long>(plan.missing));
    if (next == plan.wanted.size() && !out_.failed) {
        out_.lastCovered = plan.coveredTo;
        s_.quit();
    }
    if (!out_.spoolFailed && !spool_.flush()) out_.spoolFailed = true;
    if (out_.spoolFailed) dos::conPrintf("\a\nERROR -- %s\n", spool_.error().c_str());
    return out_;
}

}  // namespace

FetchOutcome fetchArticles(Session& session, const FetchSettings& settings, int64_t lastRead, ArticleSpool& spool,
                           int64_t limit, int64_t headBytes) {
    const GroupStatus& group = session.group();
    // A group renumbered below what was read is read again from its start.
    int64_t from = group.last < lastRead ? group.first : lastRead + 1;
    if (from < group.first) from = group.first;
    std::optional<Plan> plan = planFetch(session, session.newsgroup(), from, settings.maxArticles, limit);
    FetchOutcome failed;
    failed.lastCovered = from - 1;
    if (!plan) {
        failed.failed = true;
        return failed;
    }
    return ArticleFetch(session, spool, limit, headBytes, from, settings.window, settings.decode).run(*plan);
}
