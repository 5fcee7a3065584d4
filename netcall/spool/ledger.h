// The receive ledger: which messages were stored from a node recently, so that a message the
// node sends again (after a call that failed, or a retry) is not stored a second time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct Netcall;
struct CitadelFields;

// A message as received: a hash of its fields and its text.
using MessageKey = uint64_t;
MessageKey messageKey(const CitadelFields& fields, std::string_view text);

// The ledger of one node, in NET\RECEIVED.nnn (nnn: the node's place in the network list): a
// line with the node's name, then one line for each message stored from it, oldest first. A
// file that names another node (the list was edited) or holds no such first line is taken as
// empty. Only whole lines count, so a write cut short by a kill loses no line before it; the
// next record then writes the file afresh.
// Logs how many messages the last translation passed over as repeats, when there were any.
void logRepeats(Netcall& nc);

class ReceiveLedger {
public:
    // The newest keys kept: several calls' worth of messages. The file is cut back to them
    // once it holds twice as many.
    static constexpr size_t kept = 10000;

    // Reads the ledger of node `node` of nc.netList.
    ReceiveLedger(const Netcall& nc, int node);

    bool holds(MessageKey key) const { return keys_.count(key) > 0; }
    // Appends the keys of messages just stored (those not held already) in one write; false
    // when the file could not take them (they are held in memory all the same).
    bool record(const std::vector<MessageKey>& stored);

private:
    bool rewrite();
    // False when the key was held already.
    bool remember(MessageKey key);

    std::string path_;
    std::string nodeName_;
    bool fileMatches_ = false;  // the file names this node and holds only whole lines
    std::deque<MessageKey> order_;
    std::unordered_set<MessageKey> keys_;
};
