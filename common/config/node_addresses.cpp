// NET\NODEADDR: the addresses a node is bound to, and the check of a caller against them.
#include "common/config/node_addresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "common/config/text_fields.h"
#include "common/dos/file.h"
#include "common/dos/letter_case.h"

namespace {

// Room for a line naming a node and a few addresses.
constexpr int addressLineBuffer = 512;

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The address in one canonical text form (an IPv4-mapped IPv6 address as IPv4); empty when
// the text is no numeric address.
std::string canonical(const std::string& text) {
    unsigned char bytes[16];
    char out[INET6_ADDRSTRLEN] = "";
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return inet_ntop(AF_INET, bytes, out, sizeof out) ? out : "";
    if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return {};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(mapped, mapped + 12, bytes)) return inet_ntop(AF_INET, bytes + 12, out, sizeof out) ? out : "";
    return inet_ntop(AF_INET6, bytes, out, sizeof out) ? out : "";
}

// Whether the entry (an address or a host name) stands for the caller's address.
bool entryMatches(const std::string& entry, const std::string& caller) {
    if (const std::string address = canonical(entry); !address.empty()) return address == caller;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(entry.c_str(), nullptr, &hints, &found) != 0) return false;
    bool match = false;
    for (addrinfo* a = found; a && !match; a = a->ai_next) {
        char host[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
            match = canonical(host) == caller;
    }
    freeaddrinfo(found);
    return match;
}

// The entries NODEADDR gives the node; none when the file or the node's lines are missing.
std::vector<std::string> entriesOf(const SystemConfig& config, std::string_view nodeName) {
    std::vector<std::string> entries;
    dos::File file = dos::File::open(config.homePath + nodeAddressFile, "r");
    if (!file) return entries;
    std::string line;
    // Every line counts, a last one without a line break too: a binding left unread would let
    // anyone with the node's name in.
    while (file.gets(line, addressLineBuffer)) {
        const std::string_view text = textfields::withoutLineEnd(line);
        if (trimmed(text).empty() || trimmed(text)[0] == '#') continue;
        const auto fields = textfields::splitFields(text, 1000);
        if (fields.empty() || !dos::equalIgnoringCase(trimmed(fields[0]), nodeName)) continue;
        for (size_t i = 1; i < fields.size(); ++i)
            if (std::string entry = trimmed(fields[i]); !entry.empty()) entries.push_back(entry);
    }
    return entries;
}

}  // namespace

bool callMayComeFrom(const SystemConfig& config, std::string_view nodeName, const std::string& callerAddress) {
    const std::vector<std::string> entries = entriesOf(config, nodeName);
    if (entries.empty()) return true;
    const std::string caller = canonical(callerAddress);
    if (caller.empty()) return false;
    for (const std::string& entry : entries)
        if (entryMatches(entry, caller)) return true;
    return false;
}
