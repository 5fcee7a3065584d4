// TCP endpoints for citnode: a listening socket, accepting a caller, connecting out.
#pragma once

#include <string>

namespace citnode {

// A socket listening on host:port (port 0: any free one); -1 with error set on failure.
int openListener(const std::string& host, int port, std::string& error);

// The port a listening socket is bound to.
int boundPort(int listener);

// The next caller; -1 when none came within timeout_s seconds (0: no limit) or on error.
int acceptCaller(int listener, int timeout_s, std::string& error);

// A connection to host:port given as "HOST:PORT"; -1 with error set on failure.
int connectTo(const std::string& hostPort, std::string& error);

}  // namespace citnode
