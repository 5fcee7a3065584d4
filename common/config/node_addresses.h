// NET\NODEADDR, beside NETLIST: where each node's calls may come from. NETLIST's own format
// stays as it is; a node this file does not name is known by its name alone.
#pragma once

#include <string>
#include <string_view>

#include "common/config/config.h"

// One line per node: the node's name, then the addresses (IPv4, IPv6) or host names its
// calls come from, separated by commas. A line beginning with # is a comment.
inline constexpr const char* nodeAddressFile = "NET\\NODEADDR";

// Whether a call from callerAddress (numeric; empty when the line is no network connection)
// may be the node of that name (letter case ignored): always when NODEADDR binds the node to
// nothing, else only from one of its addresses or an address its host names resolve to now.
bool callMayComeFrom(const SystemConfig& config, std::string_view nodeName, const std::string& callerAddress);
