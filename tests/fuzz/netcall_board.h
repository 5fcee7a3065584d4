// The netcall run state the fuzz targets share: this board "Velmora" and one node "Far Board".
#pragma once

#include <string>

#include "netcall/netcall.h"

namespace fuzz {

inline int32_t plentyOfSpace(std::string_view) { return INT32_MAX; }

// Paths of the board in home (a host directory), the node list, room capacity as configured.
inline void setUpNetcall(Netcall& nc, const std::string& home) {
    nc.config.homePath = home + "/";
    nc.config.messagePath = home + "/";
    nc.config.systemName = "Velmora";
    nc.netList.localNodeName = "Velmora";
    nc.netList.localNodeId = "US 555 0100";
    nc.netList.nodeCount = 1;
    nc.netList.nodes[0].name = "Far Board";
    nc.netList.nodes[0].phone = "123";
    nc.messageBase.freeSpace = plentyOfSpace;
}

}  // namespace fuzz
