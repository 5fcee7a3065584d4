// ReplaceFile: whole-file rewrites written beside the old file and renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "common/dos/file.h"
#include "common/dos/path.h"

namespace dos {
namespace {
std::atomic<bool> failNextCommit{false};

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}
}  // namespace

void ReplaceFile::failNextCommitForTest() { failNextCommit = true; }

ReplaceFile ReplaceFile::create(std::string_view dosPath, const char* mode) {
    ReplaceFile r;
    std::string finalPath = hostPath(dosPath);
    std::string dir = directoryOf(finalPath);
    std::string pattern = dir + "/." + baseOf(finalPath) + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return r;
    // The new file gets the old one's permissions, or those of a newly created file.
    struct stat st;
    mode_t perms;
    if (stat(finalPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        perms = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        perms = 0666 & ~mask;
    }
    fchmod(fd, perms);
    ::close(fd);
    r.file_ = File::openHost(pattern, mode);
    if (!r.file_) {
        unlink(pattern.c_str());
        return r;
    }
    r.tempPath_ = pattern;
    r.finalPath_ = finalPath;
    return r;
}

ReplaceFile::~ReplaceFile() {
    if (!tempPath_.empty()) {
        file_.close();
        unlink(tempPath_.c_str());
    }
}

ReplaceFile::ReplaceFile(ReplaceFile&& other) noexcept { *this = std::move(other); }

ReplaceFile& ReplaceFile::operator=(ReplaceFile&& other) noexcept {
    if (this != &other) {
        if (!tempPath_.empty()) {
            file_.close();
            unlink(tempPath_.c_str());
        }
        file_ = std::move(other.file_);
        tempPath_ = std::move(other.tempPath_);
        finalPath_ = std::move(other.finalPath_);
        other.tempPath_.clear();
        other.finalPath_.clear();
    }
    return *this;
}

bool ReplaceFile::commit() {
    if (tempPath_.empty() || !file_) return false;
    bool ok = file_.flush();
    if (ok && fsync(file_.descriptor()) != 0) ok = false;
    if (!file_.close()) ok = false;
    if (failNextCommit.exchange(false)) ok = false;
    if (ok && std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(tempPath_.c_str());
    } else {
        syncDirectory(directoryOf(finalPath_));
    }
    tempPath_.clear();
    return ok;
}

}  // namespace dos
