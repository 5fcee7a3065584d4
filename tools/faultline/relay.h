// The relay: takes callers on a TCP port and joins each to the node through a faulty line.
#pragma once

#include <string>

#include "tools/faultline/faults.h"

namespace faultline {

struct RelayOptions {
    int listenPort = 0;          // 0: any free port
    std::string portFile;        // where the port taken is written
    std::string targetHost = "127.0.0.1";
    int targetPort = 0;
    int connections = -1;        // callers to serve before ending; -1: until acceptTimeoutS
    int acceptTimeoutS = 120;    // end when no caller comes within this time
    std::string logPath;         // one line per connection and direction
    FaultPlan plan;
};

// Serves callers one after another. 0 when every connection was served, 2 on a set-up error.
int runRelay(const RelayOptions& options);

}  // namespace faultline
