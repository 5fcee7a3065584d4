// Where a TCP line connects or listens, as written in a setting or dialled: "host:port".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace line {

struct HostPort {
    std::string host;  // an IPv6 address without its brackets; empty when left out
    int port = 0;      // 1 to 65535
};

enum class HostPart { needed, optional };

// "host:port" or "[IPv6 address]:port"; with HostPart::optional the port alone too (an empty
// host). An unbracketed host may hold colons: the last one starts the port.
std::optional<HostPort> parseHostPort(std::string_view text, HostPart host);

// What a modem dials: as parseHostPort, or a host alone, bracketed or a bare IPv6 address
// (telnet's port 23). Blanks around it are ignored.
std::optional<HostPort> parseDialTarget(std::string_view text);

}  // namespace line
