// The spool file: written as the articles come, locked against a second run, removed at the end.
#include "newsfetch/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/dos/path.h"

ArticleSpool::~ArticleSpool() {
    if (fd_ < 0) return;
    // Removed while still locked, so that no other run takes it over half written.
    unlink(path_.c_str());
    close(fd_);
}

ArticleSpool::Opened ArticleSpool::open(const std::string& messageFileDir) {
    path_ = dos::hostPath(messageFileDir + "msgs.fetch");
    for (;;) {
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error_ = path_ + ": " + std::strerror(errno);
            return Opened::failed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return Opened::busy;
        }
        // A run that ended meanwhile removed the file this one locked: take the new one.
        struct stat held {}, named {};
        if (fstat(fd, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            fd_ = fd;
            break;
        }
        close(fd);
    }
    if (ftruncate(fd_, 0) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        return Opened::failed;
    }
    return Opened::yes;
}

bool ArticleSpool::flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
        ssize_t n = pwrite(fd_, pending_.data() + done, pending_.size() - done, written_ + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += static_cast<int64_t>(done);
    pending_.clear();
    return true;
}

bool ArticleSpool::cut(int64_t offset) {
    if (offset >= written_) {
        pending_.resize(static_cast<std::size_t>(offset - written_));
        return true;
    }
    pending_.clear();
    written_ = offset;
    if (ftruncate(fd_, offset) == 0) return true;
    error_ = path_ + ": " + std::strerror(errno);
    return false;
}
