// The NNTP dialogue up to the articles: greeting, MODE READER, login, GROUP; and the reply
// reading every later step shares.
#pragma once

#include <cstdint>
#include <string>

#include "newsfetch/connection.h"
#include "newsfetch/newsfetch.h"

// The three-digit code a reply starts with; 0 for a line that has none.
int replyCode(const std::string& reply);

struct Credentials {
    std::string user, password;
    bool given() const { return !user.empty(); }
};
Credentials credentialsFromEnvironment();

// The group's numbers from its 211 reply, bounded to what the Usenet log can hold.
struct GroupStatus {
    int64_t first = 0, last = 0;
};

class Session {
public:
    Session(const FetchSettings& settings, const Credentials& credentials, const std::string& newsgroup)
        : settings_(settings), credentials_(credentials), newsgroup_(newsgroup) {}

    // Connects, logs in when told to and selects the newsgroup. False with the reason printed;
    // unreachable() tells a server never reached from one that refused.
    bool start();
    bool unreachable() const { return unreachable_; }
    NntpConnection& connection() { return c_; }
    const std::string& greeting() const { return greeting_; }
    const std::string& groupReply() const { return groupReply_; }
    const GroupStatus& group() const { return group_; }
    const std::string& newsgroup() const { return newsgroup_; }

    // Sends a command and reads its reply line; false (and the reason printed) when the line broke.
    bool command(const std::string& text, std::string& reply, bool secret = false);
    // The next reply line, its clock started.
    bool reply(const std::string& what, std::string& line);
    void fail(const std::string& what, const std::string& why) const;
    void refused(const std::string& what, const std::string& reply) const;
    // QUIT, its reply awaited briefly.
    void quit();

private:
    bool authenticate();

    const FetchSettings& settings_;
    const Credentials& credentials_;
    const std::string& newsgroup_;
    NntpConnection c_;
    bool unreachable_ = false;
    std::string greeting_, groupReply_;
    GroupStatus group_;
};
