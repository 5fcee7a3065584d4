// What the case-blind lookup has read of the directories it walked, kept for the run.
#pragma once

#include <optional>
#include <string>

namespace dos::found {

// The entry of directory `dir` (a host path as the lookup joins it: "" for the current
// directory) that stands for `name`: the exact name when present, else the first in byte order
// of those equal to it without regard to case. A directory is read once; a name it did not
// hold, or one it held that is gone, is looked for again in a new listing, since the board or
// a person may have made, renamed or removed it meanwhile.
std::optional<std::string> entry(const std::string& dir, const std::string& name);

// The program's own changes, so what was read stays true: a host path created or removed.
void created(const std::string& hostPath);
void removed(const std::string& hostPath);

}  // namespace dos::found
