// Permissions, owner and group passed from a replaced file to its replacement, and from a
// directory to what a run as root creates in it.
#include "common/dos/ownership.h"

#include <unistd.h>

#include <string>

namespace dos {
namespace {

// What a file this process creates gets on its own; read once, as the program never changes it.
struct Defaults {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

const Defaults& defaults() {
    static const Defaults d = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return Defaults{mode_t(0666 & ~mask), geteuid(), getegid()};
    }();
    return d;
}

}  // namespace

void inheritOwnership(int fd, const struct stat& old) {
    const Defaults& d = defaults();
    const mode_t mode = old.st_mode & 07777;
    const bool sameOwner = old.st_uid == d.owner && old.st_gid == d.group;
    if (mode != d.mode || !sameOwner) fchmod(fd, mode);
    if (sameOwner) return;
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) return;
    // A change of owner clears the set-id bits; they are the old file's to keep.
    fchmod(fd, mode);
}

void giveToDirectoryOwner(int fd, const std::string& hostPath) {
    if (geteuid() != 0 || fd < 0) return;
    struct stat file;
    if (fstat(fd, &file) != 0 || file.st_uid != 0) return;
    const size_t slash = hostPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
    struct stat owner;
    if (stat(dir.c_str(), &owner) != 0 || owner.st_uid == 0) return;
    // Refused, the file stays root's, as it would have been anyway.
    if (fchown(fd, owner.st_uid, owner.st_gid) != 0) return;
}

}  // namespace dos
