// The tcp: and listen: lines: a TCP connection that follows DTR, without commands or results.
#pragma once

#include <memory>
#include <string>

#include "common/line/tcp_socket.h"

namespace line {

// tcp:host:port: connects while DTR is raised; dropping DTR ends the connection.
std::unique_ptr<Line> openTcpLine(const SocketSettings& settings, const std::string& host, int port);
// listen:port (settings.listenPort): takes one caller at a time while DTR is raised. nullptr
// with error set when the port cannot be listened on. awaitCaller() takes the first caller
// before the line runs.
std::unique_ptr<TcpSocket> openListenLine(const SocketSettings& settings, std::string& error);

}  // namespace line
