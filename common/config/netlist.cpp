// NET\NETLIST: this board's node name and I.D., and the nodes it calls.
#include "common/config/netlist.h"

#include <string>

#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "common/dos/file.h"

namespace {
using namespace textfields;
constexpr size_t textLimit = 79;
}  // namespace

int readNetworkList(const SystemConfig& config, NetworkList& list) {
    list = NetworkList{};
    dos::File file = dos::File::open(config.homePath + "net\\netlist", "r");
    if (!file) return 0;

    std::string line;
    if (readLine(file, line)) {
        auto fields = splitFields(withoutLineEnd(line), 2);
        list.localNodeName = cut(field(fields, 0), textLimit);
        list.localNodeId = cut(field(fields, 1), textLimit);
    }
    int ignored = 0;
    while (readLine(file, line)) {
        if (list.nodeCount >= maxNodes) {
            ++ignored;  // the table is full; nothing is stored past it
            continue;
        }
        // The line break is no part of a field: a phone number must not carry it.
        auto fields = splitFields(withoutLineEnd(line), 6);
        NodeRecord& node = list.nodes[list.nodeCount];
        node.name = cut(field(fields, 0), textLimit);
        node.phone = cut(field(fields, 1), textLimit);
        node.baud = parseInt16(field(fields, 2));
        node.lastCallYear = parseInt16(field(fields, 3));
        node.lastCallMonth = parseInt16(field(fields, 4));
        node.lastCallDay = parseInt16(field(fields, 5));
        node.messagesSent = 0;
        ++list.nodeCount;
    }
    if (ignored > 0) {
        dos::conPrintf("\nNETLIST holds more than %d nodes: %d node line%s ignored.\n", maxNodes, ignored,
                       ignored == 1 ? "" : "s");
    }
    return 1;
}

int writeNetworkList(const SystemConfig& config, const NetworkList& list) {
    auto out = dos::ReplaceFile::create(config.homePath + "NET\\NETLIST", "w");
    if (!out) return 0;
    dos::File& f = out.file();
    f.printf("%s,%s\n", list.localNodeName.c_str(), list.localNodeId.c_str());
    int count = list.nodeCount < 0 ? 0 : (list.nodeCount > maxNodes ? maxNodes : list.nodeCount);
    for (int i = 0; i < count; ++i) {
        const NodeRecord& n = list.nodes[i];
        f.printf("%s,%s,%d,%d,%d,%d\n", n.name.c_str(), n.phone.c_str(), n.baud, n.lastCallYear, n.lastCallMonth,
                 n.lastCallDay);
    }
    return out.commit() ? 1 : 0;
}
