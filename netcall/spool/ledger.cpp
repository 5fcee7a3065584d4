// ReceiveLedger: one node's recently stored messages, kept across runs in NET\RECEIVED.nnn.
#include "netcall/spool/ledger.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/dos/file.h"
#include "netcall/netcall.h"
#include "netcall/spool/incoming.h"

namespace {

constexpr int keyDigits = 16;

// FNV-1a, 64 bits: a ledger of tens of thousands of keys meets a collision about once in
// 10^10 calls' worth.
void mix(MessageKey& hash, std::string_view bytes) {
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
}

std::string keyLine(MessageKey key) {
    char line[keyDigits + 2];
    std::snprintf(line, sizeof line, "%016" PRIx64 "\n", key);
    return line;
}

// A line of exactly sixteen hex digits and its line end.
bool parseKey(const std::string& line, MessageKey& key) {
    if (line.size() != keyDigits + 1 || line.back() != '\n') return false;
    for (int i = 0; i < keyDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
    key = std::strtoull(line.c_str(), nullptr, 16);
    return true;
}

}  // namespace

MessageKey messageKey(const CitadelFields& fields, std::string_view text) {
    MessageKey hash = 0xcbf29ce484222325ULL;
    for (const std::string* field : {&fields.author, &fields.recipient, &fields.date, &fields.time, &fields.nodeName,
                                     &fields.roomName}) {
        mix(hash, *field);
        mix(hash, "\x80");  // so that the fields cannot run into each other
    }
    mix(hash, text);
    return hash;
}

void logRepeats(Netcall& nc) {
    if (nc.messagesRepeated == 0) return;
    logTimed(nc, "%d messages from %s received again, not stored.", nc.messagesRepeated, nc.node().name.c_str());
}

ReceiveLedger::ReceiveLedger(const Netcall& nc, int node) : nodeName_(nc.netList.nodes[node].name) {
    char name[32];
    std::snprintf(name, sizeof name, "NET\\RECEIVED.%03d", node);
    path_ = nc.config.homePath + name;
    dos::File in = dos::File::open(path_, "r");
    std::string line;
    if (!in || !in.gets(line, 200) || line != nodeName_ + "\n") return;
    fileMatches_ = true;
    MessageKey key = 0;
    while (in.gets(line, 200)) {
        if (parseKey(line, key)) {
            remember(key);
        } else {
            // A line cut short by a kill: the next record writes the file afresh, or its
            // first key would run into the cut line.
            fileMatches_ = false;
        }
    }
}

bool ReceiveLedger::remember(MessageKey key) {
    if (!keys_.insert(key).second) return false;
    order_.push_back(key);
    return true;
}

bool ReceiveLedger::record(const std::vector<MessageKey>& stored) {
    std::string lines;
    for (MessageKey key : stored)
        if (remember(key)) lines += keyLine(key);
    if (order_.size() >= 2 * kept) {
        while (order_.size() > kept) {
            keys_.erase(order_.front());
            order_.pop_front();
        }
        return rewrite();
    }
    if (!fileMatches_) return rewrite();
    if (lines.empty()) return true;
    dos::File out = dos::File::open(path_, "a");
    return out && out.write(lines) && out.close();
}

// The whole file afresh: written beside the old one and renamed over it, so a kill leaves the
// one or the other.
bool ReceiveLedger::rewrite() {
    dos::ReplaceFile out = dos::ReplaceFile::create(path_);
    if (!out) return false;
    std::string text = nodeName_ + "\n";
    for (MessageKey key : order_) text += keyLine(key);
    out.file().write(text);
    fileMatches_ = out.commit();
    return fileMatches_;
}
