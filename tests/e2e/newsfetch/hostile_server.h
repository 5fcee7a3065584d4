// A small news server on 127.0.0.1 that serves one newsgroup and misbehaves as it is told:
// a high-water mark far above its articles, no LISTGROUP or OVER, no pipelining, a
// connection dropped, silence or a trickle at a given article.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace newstest {

enum class Fault { none, drop, silence, trickle };

struct NewsScript {
    std::string group = "local.test";
    int64_t first = 1;
    int64_t last = 0;                        // 0: the highest article's number
    std::map<int64_t, std::string> articles;  // number -> article, LF line ends
    bool listgroup = true;
    bool over = true;
    bool pipelining = true;  // false: commands that come together are refused (501)
    int64_t faultAt = 0;     // the article whose ARTICLE meets the fault
    Fault fault = Fault::none;
    std::function<void()> onFirstArticle;  // called when the first ARTICLE of a run comes
};

// An article with the usual headers and the given body (LF line ends).
std::string newsArticle(int64_t number, const std::string& body);

class HostileNewsServer {
public:
    explicit HostileNewsServer(NewsScript script);
    ~HostileNewsServer();
    HostileNewsServer(const HostileNewsServer&) = delete;
    HostileNewsServer& operator=(const HostileNewsServer&) = delete;

    // Empty when it listens; else why not.
    const std::string& failure() const { return failure_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // From now on the fault no longer happens.
    void heal() { healed_ = true; }
    // The commands received so far, in order, and how many began with `verb`.
    std::vector<std::string> commands();
    int count(const std::string& verb);

private:
    void serve();
    void session(int fd);

    NewsScript script_;
    std::string failure_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> healed_{false};
    std::mutex mutex_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

}  // namespace newstest
