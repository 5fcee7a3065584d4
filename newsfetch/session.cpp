// Opening the dialogue with the news server and reading its replies.
#include "newsfetch/session.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "common/dos/console.h"
#include "common/dos/format.h"
#include "common/usenet/transcript_format.h"

namespace {

// An article number of a reply; numbers past what a 32-bit last-read number holds are
// taken as its largest.
int64_t articleNumber(std::string_view word) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error == std::errc::result_out_of_range) return INT32_MAX;
    // from_chars stops without an error at the first character that is no digit, so "12x" is
    // caught only by the check of `end`. The -1 makes parseGroupReply turn the whole reply down.
    if (error != std::errc() || end != word.data() + word.size() || value < 0) return -1;
    // 4294967296 fits 64 bits and is lowered to 2147483647 here; 99999999999999999999 overflows
    // them and got the same value above.
    return std::min<int64_t>(value, INT32_MAX);
}

bool parseGroupReply(const std::string& reply, GroupStatus& status) {
    // The reply is the transcript's group status line.
    std::vector<std::string_view> words = splitWords(reply, group_status::words);
    if (words.size() < group_status::words) return false;  // the name, too, which use2vel checks
    status.first = articleNumber(words[group_status::firstWord]);
    status.last = articleNumber(words[group_status::lastWord]);
    // The order of the two is not checked: an empty group may report a last number below its
    // first.
    return status.first >= 0 && status.last >= 0;
}

}  // namespace

int replyCode(const std::string& reply) {
    if (reply.size() < 3) return 0;
    for (int i = 0; i < 3; ++i)
        if (reply[i] < '0' || reply[i] > '9') return 0;
    // Cut to three characters first, or atoi would read "2115" as 2115 instead of 211.
    return std::atoi(reply.substr(0, 3).c_str());
}

Credentials credentialsFromEnvironment() {
    Credentials c;
    // An unset variable gives a null pointer, which a std::string must not be assigned. A password
    // without a user counts as no login, since given() looks at the user alone.
    if (const char* user = std::getenv("VELMORA_NNTP_USER")) c.user = user;
    if (const char* pass = std::getenv("VELMORA_NNTP_PASS")) c.password = pass;
    return c;
}

// True means only that a line arrived, whatever its code; judging it with replyCode is left to the
// caller.
bool Session::reply(const std::string& what, std::string& line) {
    c_.startReply();
    if (c_.readLine(line)) return true;
    fail(what, c_.error());
    return false;
}

bool Session::command(const std::string& text, std::string& reply, bool secret) {
    // This label ends up in the printed error, so the password must not be part of it.
    const std::string what = secret ? "AUTHINFO PASS" : text;
    if (!c_.writeLine(text)) {
        fail(what, c_.error());
        return false;
    }
    // The parameter `reply` hides the method of that name, hence `this->`.
    return this->reply(what, reply);
}

// For a line that broke, with the connection's own error as the reason; refused() is for a server
// that did answer, and shows its reply.
void Session::fail(const std::string& what, const std::string& why) const {
    dos::conPrintf("\a\nERROR -- %s:%u: %s: %s\n", settings_.server.host.c_str(), settings_.server.port, what.c_str(),
                   dos::visibleText(why).c_str());
}

void Session::refused(const std::string& what, const std::string& reply) const {
    dos::conPrintf("\a\nERROR -- %s:%u refused %s: %s\n", settings_.server.host.c_str(), settings_.server.port,
                   what.c_str(), dos::visibleText(reply).c_str());
}

void Session::quit() {
    std::string reply;
    // A failure here is neither printed nor returned, so it cannot change the outcome of the run.
    if (c_.writeLine("QUIT")) {
        c_.startReply();
        c_.readLine(reply);
    }
}

bool Session::authenticate() {
    std::string reply;
    if (!command("AUTHINFO USER " + credentials_.user, reply)) return false;
    int code = replyCode(reply);
    if (code == 381) {
        if (!command("AUTHINFO PASS " + credentials_.password, reply, true)) return false;
        code = replyCode(reply);
    }
    // Judges whichever reply came last: 281 straight after the user name succeeds without the
    // password being sent, while 381 followed by 481 is refused.
    if (code != 281) {
        refused("the login of " + credentials_.user, reply);
        return false;
    }
    return true;
}

bool Session::start() {
    if (!c_.open(settings_.server, settings_.timeout_s)) {
        dos::conPrintf("\a\nERROR -- Could not reach the news server: %s\n", c_.error().c_str());
        // Set at this one place, so a bad greeting or a failed login leaves it false.
        unreachable_ = true;
        return false;
    }
    if (!reply("greeting", greeting_)) return false;
    if (replyCode(greeting_) != 200 && replyCode(greeting_) != 201) {
        refused("the connection", greeting_);
        return false;
    }
    std::string reply;
    if (!command("MODE READER", reply)) return false;
    int code = replyCode(reply);
    // 500/501: a server that knows no mode but reading.
    if (code != 200 && code != 201 && code != 480 && code != 500 && code != 501) {
        refused("MODE READER", reply);
        return false;
    }
    if (credentials_.given() && !authenticate()) return false;
    if (!command("GROUP " + newsgroup_, groupReply_)) return false;
    // The numbers are parsed only after a 211, and a 211 whose numbers cannot be read is refused
    // like any other code.
    if (replyCode(groupReply_) != 211 || !parseGroupReply(groupReply_, group_)) {
        refused("GROUP " + newsgroup_, groupReply_);
        if (replyCode(groupReply_) == 480 && !credentials_.given())
            dos::conWrite("The server wants a login: set VELMORA_NNTP_USER and VELMORA_NNTP_PASS.\n");
        return false;
    }
    return true;
}
