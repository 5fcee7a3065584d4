// Who owns what a run writes: a file that takes another's place takes its permissions, owner
// and group; a file a run as root creates goes to the owner of the directory it is made in.
#pragma once

#include <sys/stat.h>

#include <string>

namespace dos {

// Gives the open file `fd` the mode, owner and group of `old`. Only root may give a file to
// another user, and a user only a group of its own: where the system refuses, the file stays
// the writer's, as a newly created one would.
void inheritOwnership(int fd, const struct stat& old);

// Run as root, gives the open file `fd` at hostPath the owner and group of the directory it
// is in, when root owns the file and not the directory: a run as root must not leave the
// board's user a lock, log or spool file that user cannot open. Nothing for other users.
void giveToDirectoryOwner(int fd, const std::string& hostPath);

}  // namespace dos
