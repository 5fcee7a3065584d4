// NET\NETLIST: this board's node name and I.D., and the nodes it calls.
#include "common/config/netlist.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "common/dos/file.h"

namespace {
using namespace textfields;
// Parses the node list into a fixed table and writes it back whole. Text past the table's capacity
// is carried along unparsed, so reading and then rewriting keeps it. The reader's line buffer is
// bounded, so a rewrite first measures each line it will build and gives up before touching the
// file if one is too long. Measuring and writing share one line builder and so cannot disagree.
constexpr size_t textLimit = 79;

std::string nodeLine(const NodeRecord& n, int year, int month, int day) {
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, ",%d,%d,%d,%d", n.baud, year, month, day);
    return n.name + "," + n.phone + numbers;
}

// The character stays an int until after the EOF test, so a byte of 0xFF is kept as text and does
// not end the loop.
std::string restOfFile(dos::File& file) {
    std::string rest;
    for (int c = file.getc(); c != EOF; c = file.getc()) rest += static_cast<char>(c);
    return rest;
}

// Keeps loops inside the array whatever the count says: -1 gives 0 and 25 gives 20.
int heldNodes(const NetworkList& list) {
    return list.nodeCount < 0 ? 0 : (list.nodeCount > maxNodes ? maxNodes : list.nodeCount);
}

// A last line without a break still counts: "a\nb" and "a\nb\n" both give 2, and empty text gives
// 0.
int lineCount(std::string_view text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}
}  // namespace

int readNetworkList(const SystemConfig& config, NetworkList& list) {
    // Cleared before the open, so a failed read leaves an empty list and no nodes from an earlier
    // one.
    list = NetworkList{};
    dos::File file = dos::File::open(config.homePath + "net\\netlist", "r");
    if (!file) return 0;

    std::string line;
    if (readLine(file, line)) {
        auto fields = splitFields(withoutLineEnd(line), 2);
        list.localNodeName = cut(field(fields, 0), textLimit);
        list.localNodeId = cut(field(fields, 1), textLimit);
    }
    // The count is tested before the read. With the table full, the next line is therefore not
    // consumed and stays in the file for restOfFile.
    while (list.nodeCount < maxNodes && readLine(file, line)) {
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
    if (list.nodeCount == maxNodes) list.linesBeyondTable = restOfFile(file);
    if (const int kept = lineCount(list.linesBeyondTable)) {
        dos::conPrintf("\nNETLIST holds more than %d nodes: %d node line%s kept but not called.\n", maxNodes, kept,
                       kept == 1 ? "" : "s");
    }
    return 1;
}

int linesBeyondTableCount(const NetworkList& list) { return lineCount(list.linesBeyondTable); }

// The first test reserves room for a four-digit year and two-digit month and day; the second
// covers a stored date that is wider still. A name and a phone of 30 characters each at 9600 baud
// give 30+1+30+16 = 77, which fits; two characters more do not.
bool nodeLineFits(const NodeRecord& node) {
    return nodeLine(node, 2000, 12, 31).size() <= static_cast<size_t>(netlistLineLimit) &&
           nodeLine(node, node.lastCallYear, node.lastCallMonth, node.lastCallDay).size() <=
               static_cast<size_t>(netlistLineLimit);
}

bool headerLineFits(const std::string& localNodeName, const std::string& localNodeId) {
    return localNodeName.size() + 1 + localNodeId.size() <= static_cast<size_t>(netlistLineLimit);
}

bool networkListFits(const NetworkList& list) {
    if (!headerLineFits(list.localNodeName, list.localNodeId)) return false;
    // Dates are measured as they stand, since that is what gets written. Going from 2000,1,1 to
    // 2000,12,31 adds two characters, which only nodeLineFits allows for in advance.
    for (int i = 0; i < heldNodes(list); ++i) {
        const NodeRecord& n = list.nodes[i];
        if (nodeLine(n, n.lastCallYear, n.lastCallMonth, n.lastCallDay).size() > static_cast<size_t>(netlistLineLimit))
            return false;
    }
    return true;
}

int writeNetworkList(const SystemConfig& config, const NetworkList& list) {
    if (!networkListFits(list)) {
        // A longer line would come back as two when the list is read: keep the old file whole.
        dos::conWrite("\n");
        dos::conPrintf(netlistTooLongText, netlistLineLimit);
        dos::conWrite("\a\n");
        return 0;
    }
    std::string text = list.localNodeName + "," + list.localNodeId + "\n";
    for (int i = 0; i < heldNodes(list); ++i) {
        const NodeRecord& n = list.nodes[i];
        text += nodeLine(n, n.lastCallYear, n.lastCallMonth, n.lastCallDay) + "\n";
    }
    // These lines follow the table's nodes, as they did in the file. If the table has since shrunk
    // to 19 nodes, the first of them becomes the twentieth node at the next read.
    text += list.linesBeyondTable;
    auto out = dos::ReplaceFile::create(config.homePath + "NET\\NETLIST", "w");
    if (!out) return 0;
    out.file().write(text);
    return out.commit() ? 1 : 0;
}
