// The whole run of citnode: set up, take the calls, give the exit status.
#pragma once

#include "tools/citnode/options.h"

namespace citnode {

// Runs the node as the options say. 0 when the last call ended normally, 1 when it did
// not, 2 for a set-up or connection error.
int runNode(const Options& options);

}  // namespace citnode
