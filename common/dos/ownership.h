// A file that takes another's place takes its permissions, owner and group.
#pragma once

#include <sys/stat.h>

namespace dos {

// Gives the open file `fd` the mode, owner and group of `old`. Only root may give a file to
// another user, and a user only a group of its own: where the system refuses, the file stays
// the writer's, as a newly created one would.
void inheritOwnership(int fd, const struct stat& old);

}  // namespace dos
