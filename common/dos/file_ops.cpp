// Directory-level file operations: size by lookup, existence, delete, rename.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/dos/file.h"
#include "common/dos/path.h"

namespace dos {

long fileSize(std::string_view dosPath) {
    struct stat st;
    if (stat(hostPath(dosPath).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long>(st.st_size);
}

bool fileExists(std::string_view dosPath) {
    struct stat st;
    return stat(hostPath(dosPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool removeFile(std::string_view dosPath) {
    std::string path = hostPath(dosPath);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(path.c_str()) == 0;
}

bool renameFile(std::string_view fromDosPath, std::string_view toDosPath) {
    std::string from = hostPath(fromDosPath);
    std::string to = hostPath(toDosPath);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return false;
    // DOS never renames over an existing file; a case-only rename of the same file is fine.
    struct stat target;
    if (lstat(to.c_str(), &target) == 0 && !(target.st_dev == st.st_dev && target.st_ino == st.st_ino)) {
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace dos
