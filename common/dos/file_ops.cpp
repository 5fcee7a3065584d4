// Directory-level file operations: size by lookup, existence, delete, rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/dos/file.h"
#include "common/dos/found_names.h"
#include "common/dos/ownership.h"
#include "common/dos/path.h"

namespace dos {
namespace {

// The file's status, following a final symbolic link; what the lookup saw serves when it
// saw the name itself.
bool statusOf(const HostName& name, struct stat& st) {
    if (name.statusKnown && !S_ISLNK(name.status.st_mode)) {
        st = name.status;
        return true;
    }
    return stat(name.path.c_str(), &st) == 0;
}

// Its own status, a symbolic link as itself.
bool linkStatusOf(const HostName& name, struct stat& st) {
    if (name.statusKnown) {
        st = name.status;
        return true;
    }
    return lstat(name.path.c_str(), &st) == 0;
}

bool renameFound(const HostName& from, const HostName& to) {
    if (std::rename(from.path.c_str(), to.path.c_str()) != 0) return false;
    found::removed(from.path);
    found::created(to.path);
    return true;
}

}  // namespace

long fileSize(std::string_view dosPath) {
    struct stat st;
    if (!statusOf(lookUpOrEnd(dosPath), st) || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long>(st.st_size);
}

bool fileExists(std::string_view dosPath) {
    struct stat st;
    return statusOf(lookUpOrEnd(dosPath), st) && !S_ISDIR(st.st_mode);
}

bool removeFile(std::string_view dosPath) {
    HostName name = lookUpOrEnd(dosPath);
    struct stat st;
    if (!linkStatusOf(name, st) || S_ISDIR(st.st_mode)) return false;
    if (unlink(name.path.c_str()) != 0) return false;
    found::removed(name.path);
    return true;
}

bool renameFile(std::string_view fromDosPath, std::string_view toDosPath) {
    HostName from = lookUpOrEnd(fromDosPath);
    HostName to = lookUpOrEnd(toDosPath);
    struct stat st;
    if (!linkStatusOf(from, st)) return false;
    // DOS never renames over an existing file; a case-only rename of the same file is fine.
    struct stat target;
    if (linkStatusOf(to, target) && !(target.st_dev == st.st_dev && target.st_ino == st.st_ino)) {
        return false;
    }
    return renameFound(from, to);
}

bool renameOver(std::string_view fromDosPath, std::string_view toDosPath) {
    HostName from = lookUpOrEnd(fromDosPath);
    HostName to = lookUpOrEnd(toDosPath);
    struct stat old;
    if (linkStatusOf(to, old) && S_ISREG(old.st_mode)) {
        // Opened without following a link, so no other file is ever given away.
        int fd = ::open(from.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            inheritOwnership(fd, old);
            ::close(fd);
        }
    }
    return renameFound(from, to);
}

}  // namespace dos
