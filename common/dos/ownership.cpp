// Permissions, owner and group passed from a replaced file to its replacement.
#include "common/dos/ownership.h"

#include <unistd.h>

namespace dos {

void inheritOwnership(int fd, const struct stat& old) {
    fchmod(fd, old.st_mode & 07777);
    if (old.st_uid == geteuid() && old.st_gid == getegid()) return;
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) return;
    // A change of owner clears the set-id bits; they are the old file's to keep.
    fchmod(fd, old.st_mode & 07777);
}

}  // namespace dos
