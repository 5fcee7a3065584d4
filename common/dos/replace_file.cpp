// ReplaceFile: whole-file rewrites written beside the old file and renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/dos/file.h"
#include "common/dos/found_names.h"
#include "common/dos/letter_case.h"
#include "common/dos/ownership.h"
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

// A name beside the final file that no other file has yet: ".NAME.XXXXXX".
std::string temporaryName(const std::string& dir, const std::string& base, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const unsigned long pid = static_cast<unsigned long>(getpid());
    unsigned long v = (pid << 20) ^ (counter++ * 2654435761u) ^ attempt;
    std::string suffix;
    for (int i = 0; i < 6; ++i, v /= 62) suffix.push_back(digits[v % 62]);
    return dir + "/." + base + "." + suffix;
}
}  // namespace

void ReplaceFile::failNextCommitForTest() { failNextCommit = true; }

void removeLeftTemporaries(std::string_view dosPath, TemporaryNames names) {
    const std::string path = lookUpOrEnd(dosPath).path;
    const std::string dir = directoryOf(path);
    const std::string prefix = (names == TemporaryNames::hidden ? "." : "") + baseOf(path) + ".";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> left;
    while (dirent* e = readdir(d)) {
        // The prefix and six letters or digits, as temporaryName (or the library) makes them.
        const std::string_view name = e->d_name;
        const bool temporary = name.size() == prefix.size() + 6 &&
                               equalIgnoringCase(name.substr(0, prefix.size()), prefix) &&
                               std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(uint8_t(c)); });
        if (temporary) left.push_back(dir + "/" + std::string(name));
    }
    closedir(d);
    struct stat st;
    for (const std::string& file : left) {
        if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(file.c_str()) == 0) found::removed(file);
    }
}

ReplaceFile ReplaceFile::create(std::string_view dosPath, const char* mode) {
    ReplaceFile r;
    HostName found = lookUpOrEnd(dosPath);
    std::string finalPath = found.path;
    std::string dir = directoryOf(finalPath);
    // Opened once, exclusively ("x"), so no other file is ever taken over; a name already
    // in use is tried again with another.
    const std::string exclusive = std::string(mode) + "x";
    std::string pattern;
    for (unsigned attempt = 0; attempt < 100 && !r.file_; ++attempt) {
        pattern = temporaryName(dir, baseOf(finalPath), attempt);
        errno = 0;
        r.file_ = File::openHost(pattern, exclusive.c_str());
        if (!r.file_ && errno != EEXIST) return r;
    }
    if (!r.file_) return r;
    struct stat st = found.status;
    if ((found.statusKnown && !S_ISLNK(st.st_mode)) || stat(finalPath.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) inheritOwnership(r.file_.descriptor(), st);
    } else {
        giveToDirectoryOwner(r.file_.descriptor(), pattern);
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
    bool ok = file_.sync();
    if (!file_.close()) ok = false;
    if (failNextCommit.exchange(false)) ok = false;
    if (ok && std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) ok = false;
    if (ok) found::created(finalPath_);
    // The rename is not synced to the directory: after a crash the name holds either the old
    // file or the new one, each whole, and a sync per rewrite would double the cost of every
    // message appended (the room list is rewritten after each one).
    if (!ok) unlink(tempPath_.c_str());
    tempPath_.clear();
    return ok;
}

}  // namespace dos
