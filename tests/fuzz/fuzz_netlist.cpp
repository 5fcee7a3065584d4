// NET\NETLIST read, written back and read again: the table and the lines kept beyond it.
#include <cstddef>
#include <cstdint>

#include "common/config/netlist.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string home = fuzz::homeWithNetFile("NETLIST", data, size);
    SystemConfig config;
    config.homePath = home + "/";
    NetworkList list;
    if (!readNetworkList(config, list)) return 0;
    if (list.nodeCount < 0 || list.nodeCount > maxNodes) __builtin_trap();
    // Lines are read into 80 bytes and runs of commas count as one separator: only a table
    // whose written lines fit and whose fields are neither empty nor hold a NUL (the writer's
    // C strings end there) can read back unchanged.
    auto usable = [](const std::string& text) { return !text.empty() && text.find('\0') == std::string::npos; };
    bool plain = usable(list.localNodeName) && usable(list.localNodeId) &&
                 list.localNodeName.size() + list.localNodeId.size() + 2 < 80;
    for (int n = 0; n < list.nodeCount; ++n) {
        const NodeRecord& node = list.nodes[n];
        const std::string line = node.name + "," + node.phone + "," + std::to_string(node.baud) + "," +
                                 std::to_string(node.lastCallYear) + "," + std::to_string(node.lastCallMonth) +
                                 "," + std::to_string(node.lastCallDay) + "\n";
        plain = plain && usable(node.name) && usable(node.phone) && line.size() < 80;
    }
    if (!writeNetworkList(config, list)) return 0;
    if (!plain) return 0;
    // What was written must read back as the same table.
    NetworkList again;
    if (!readNetworkList(config, again)) __builtin_trap();
    if (again.nodeCount != list.nodeCount || again.localNodeName != list.localNodeName ||
        again.localNodeId != list.localNodeId || again.linesBeyondTable != list.linesBeyondTable)
        __builtin_trap();
    for (int n = 0; n < list.nodeCount; ++n) {
        const NodeRecord &a = list.nodes[n], &b = again.nodes[n];
        if (a.name != b.name || a.phone != b.phone || a.baud != b.baud) __builtin_trap();
    }
    return 0;
}
