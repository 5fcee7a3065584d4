// One call answered by the simulated node: the whole ITL exchange on a connected descriptor.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/citnode/options.h"
#include "tools/citnode/rooms.h"
#include "tools/citnode/transcript.h"

namespace citnode {

struct SessionResult {
    int normal = 0;      // 1 when the caller ended the exchange with its end block
    std::string reason;  // why not, otherwise
};

// Plays the answering board for one caller on fd (left open; the caller of this closes it).
// faulty: whether the misbehaviour options apply to this call. trace: hex trace or none.
SessionResult runSession(int fd, const Options& options, const std::vector<OwnRoom>& rooms,
                         bool faulty, Transcript& transcript, std::FILE* trace);

}  // namespace citnode
