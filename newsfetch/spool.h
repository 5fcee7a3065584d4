// The articles of a run as they arrive, on disk beside msgs.zip until the archive is written,
// so that memory stays flat whatever the article.
#pragma once

#include <cstdint>
#include <string>

class ArticleSpool {
public:
    ArticleSpool() = default;
    ~ArticleSpool();
    ArticleSpool(const ArticleSpool&) = delete;
    ArticleSpool& operator=(const ArticleSpool&) = delete;

    enum class Opened { yes, busy, failed };
    // Opens (empty) messageFileDir's spool, locked for this run: busy when another run of
    // newsfetch is fetching into the same directory; what a killed run left is reused.
    Opened open(const std::string& messageFileDir);
    // Where pieces are put; written out by flush() or once it is large.
    std::string& pending() { return pending_; }
    bool flushIfLarge() { return pending_.size() < flushSize || flush(); }
    bool flush();
    // Bytes spooled, pending ones included.
    int64_t size() const { return written_ + static_cast<int64_t>(pending_.size()); }
    // Drops everything from `offset` on (an article not kept).
    bool cut(int64_t offset);
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }

private:
    static constexpr std::size_t flushSize = 1 << 16;
    int fd_ = -1;
    std::string path_;
    int64_t written_ = 0;
    std::string pending_;
    std::string error_;
};
