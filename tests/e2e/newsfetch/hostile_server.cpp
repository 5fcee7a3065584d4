// The misbehaving news server: one connection at a time, served on its own thread.
#include "tests/e2e/newsfetch/hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "tests/e2e/newsfetch/news_server.h"

namespace newstest {

namespace {

// Plays a news server from a script on a loopback port. The constructor opens the socket and
// starts the thread; serve() accepts a client and runs session() to its end before taking the
// next. A session collects bytes, cuts them into command lines, records them and answers from the
// script's article map, with the scripted fault in place of one article's reply. The test's thread
// shares the command list, guarded by the mutex, and the atomic stop and heal flags.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads a range as LISTGROUP and OVER give it: "5-9" is 5 to 9, "5-" is 5 to the largest number,
// and "5" is that article alone. The text must begin with a number, or std::stoll throws.
std::pair<int64_t, int64_t> range(const std::string& text) {
    std::size_t dash = text.find('-');
    int64_t from = std::stoll(text.substr(0, dash));
    if (dash == std::string::npos) return {from, from};
    return {from, dash + 1 == text.size() ? INT64_MAX : std::stoll(text.substr(dash + 1))};
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

std::string newsArticle(int64_t number, const std::string& body) {
    const std::string n = std::to_string(number);
    return "Path: hostile\nFrom: Poster <poster@hostile.test>\nNewsgroups: local.test\nSubject: Article " + n +
           "\nDate: 19 Dec 1992 14:03:22 GMT\nMessage-ID: <" + n + "@hostile.test>\n\n" + body;
}

HostileNewsServer::HostileNewsServer(NewsScript script) : script_(std::move(script)) {
    // An explicit last is kept, even far above the articles. With 0 and articles 1 and 3 it
    // becomes 3.
    if (script_.last == 0 && !script_.articles.empty()) script_.last = script_.articles.rbegin()->first;
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // The port in the address is still 0, so the system picks a free one on bind, and getsockname
    // reads back which.
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        failure_ = "the test news server could not listen on 127.0.0.1";
        return;
    }
    port_ = ntohs(a.sin_port);
    // The thread starts last, since it reads the script and the socket without a lock. After a
    // failure above there is no thread, which is why the destructor asks joinable().
    thread_ = std::thread([this] { serve(); });
}

HostileNewsServer::~HostileNewsServer() {
    // The flag comes first and the join before the close, so the thread has left its loops before
    // its listening socket goes away.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
}

std::vector<std::string> HostileNewsServer::commands() {
    std::lock_guard<std::mutex> hold(mutex_);
    return commands_;
}

int HostileNewsServer::count(const std::string& verb) {
    int n = 0;
    // Matches by prefix, so "ARTICLE 5" also counts "ARTICLE 50". commands() returns a copy, so
    // the lock isn't held during the loop.
    for (const std::string& c : commands())
        if (c.starts_with(verb)) ++n;
    return n;
}

void HostileNewsServer::serve() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit brings the loop back to look at stop_ when no client comes.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        session(fd);
        close(fd);
    }
}

void HostileNewsServer::session(int fd) {
    if (!sendAll(fd, "200 hostile news server ready\r\n")) return;
    std::string buffer;
    bool firstArticle = true;
    // NEXT looks above this number, so before a successful STAT it finds the first article after
    // script_.first.
    int64_t current = script_.first;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, 50);
        if (stop_) return;
        if (ready <= 0) continue;
        char chunk[4096];
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
        if (!script_.pipelining) {
            std::size_t first = buffer.find('\n');
            // Two line ends mean at least two commands arrived together. "STAT 1\r\nNEXT\r\n" is
            // refused whole with a single 501, while "STAT 1\r\nNE" passes: STAT is answered and
            // "NE" waits for its rest.
            if (first != std::string::npos && buffer.find('\n', first + 1) != std::string::npos) {
                // A naive server that reads one command at a time and drops what came with it.
                std::lock_guard<std::mutex> hold(mutex_);
                commands_.push_back("(several at once)");
                buffer.clear();
                if (!sendAll(fd, "501 one command at a time\r\n")) return;
                continue;
            }
        }
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            {
                std::lock_guard<std::mutex> hold(mutex_);
                // Recorded before the reply goes out, so a client that has its answer can rely on
                // the command being in the list.
                commands_.push_back(line);
            }
            std::vector<std::string> w = words(line);
            std::string verb = w.empty() ? "" : w[0];
            std::string reply;
            if (verb == "MODE") {
                reply = "200 reader mode\r\n";
            } else if (verb == "QUIT") {
                sendAll(fd, "205 bye\r\n");
                return;
            } else if (verb == "GROUP" && w.size() > 1 && w[1] == script_.group) {
                // The count is the real number of articles, while the last number comes from the
                // script, so the two may disagree widely.
                reply = "211 " + std::to_string(script_.articles.size()) + " " + std::to_string(script_.first) + " " +
                        std::to_string(script_.last) + " " + script_.group + "\r\n";
            } else if (verb == "LISTGROUP" && script_.listgroup && w.size() > 2) {
                auto [from, to] = range(w[2]);
                reply = "211 list follows\r\n";
                for (const auto& [n, text] : script_.articles)
                    if (n >= from && n <= to) reply += std::to_string(n) + "\r\n";
                reply += ".\r\n";
            } else if (verb == "OVER" && script_.over && w.size() > 1) {
                // The lines are tab-separated: number, subject, author, date, Message-ID, an empty
                // references field, size and line count. The size is that of the LF text, and the
                // line count is a fixed 1.
                auto [from, to] = range(w[1]);
                reply = "224 overview follows\r\n";
                for (const auto& [n, text] : script_.articles)
                    if (n >= from && n <= to)
                        reply += std::to_string(n) + "\tArticle " + std::to_string(n) +
                                 "\tPoster <poster@hostile.test>\t19 Dec 1992 14:03:22 GMT\t<" + std::to_string(n) +
                                 "@hostile.test>\t\t" + std::to_string(text.size()) + "\t1\r\n";
                reply += ".\r\n";
            } else if (verb == "STAT" && w.size() > 1) {
                int64_t n = std::stoll(w[1]);
                // A missing article leaves the current one where it was.
                if (script_.articles.count(n)) current = n;
                reply = script_.articles.count(n) ? "223 " + w[1] + " <" + w[1] + "@hostile.test>\r\n"
                                                  : "423 no such article\r\n";
            } else if (verb == "NEXT") {
                // Steps over gaps: with articles 1, 3 and 9 and the current one at 3, the next is
                // 9.
                auto next = script_.articles.upper_bound(current);
                if (next == script_.articles.end()) {
                    reply = "421 no next article\r\n";
                } else {
                    current = next->first;
                    reply = "223 " + std::to_string(current) + " <" + std::to_string(current) + "@hostile.test>\r\n";
                }
            } else if (verb == "ARTICLE" && w.size() > 1) {
                int64_t n = std::stoll(w[1]);
                // Runs on the server's thread and before the lookup, so it fires even when the
                // article doesn't exist. The flag belongs to the session, so a client that
                // reconnects triggers it again.
                if (firstArticle && script_.onFirstArticle) script_.onFirstArticle();
                firstArticle = false;
                auto found = script_.articles.find(n);
                if (found == script_.articles.end()) {
                    reply = "423 no such article\r\n";
                } else {
                    const std::string text = "220 " + w[1] + " <" + w[1] + "@hostile.test> article\r\n" +
                                             wireText(found->second) + ".\r\n";
                    // heal() counts when the command arrives; it doesn't end a fault already under
                    // way.
                    if (n == script_.faultAt && !healed_ && script_.fault != Fault::none) {
                        if (script_.fault == Fault::drop) {
                            // Half the reply goes out without its closing dot, then serve() closes
                            // the connection.
                            sendAll(fd, text.substr(0, text.size() / 2));
                            return;
                        }
                        // Silence, or a byte at a time, until the client gives up.
                        for (std::size_t i = 0; !stop_; ++i) {
                            if (script_.fault == Fault::trickle && i < text.size() && !sendAll(fd, text.substr(i, 1)))
                                return;
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                            char scratch[4096];
                            // A result of 0 means the client has closed. With nothing to read the
                            // call returns -1 and the loop goes on; what the client does send is
                            // thrown away.
                            if (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) == 0) return;
                        }
                        return;
                    }
                    reply = text;
                }
            } else {
                // Also the answer to LISTGROUP and OVER when the script turns them off, and to
                // commands that lack their argument.
                reply = "500 what?\r\n";
            }
            if (!sendAll(fd, reply)) return;
        }
    }
}

}  // namespace newstest
