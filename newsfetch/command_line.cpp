// The command line of newsfetch: -p, -m and the server.
#include <cctype>
#include <charconv>

#include "common/dos/console.h"
#include "newsfetch/newsfetch.h"
#include "use2vel/usenet.h"

namespace {

std::optional<uint16_t> portNumber(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

void usage() {
    dos::conWrite("Usage: newsfetch [-p <message_file_dir>\\] [-m MAX] SERVER\n"
                  "  SERVER: host, host:port, nntp://host[:port] or nntps://host[:port]\n");
}

}  // namespace

std::optional<ServerAddress> parseServer(const std::string& text) {
    ServerAddress server;
    std::string_view rest = text;
    if (rest.starts_with("nntps://")) {
        server.tls = true;
        server.port = nntpsPort;
        rest.remove_prefix(8);
    } else if (rest.starts_with("nntp://")) {
        rest.remove_prefix(7);
    } else if (rest.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host = rest, port;
    if (rest.starts_with("[")) {  // an IPv6 address
        std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return std::nullopt;
    server.host = std::string(host);
    if (!port.empty()) {
        std::optional<uint16_t> number = portNumber(port);
        if (!number) return std::nullopt;
        server.port = *number;
    }
    return server;
}

std::optional<FetchSettings> parseFetchCommandLine(const std::vector<std::string>& args) {
    FetchSettings settings;
    std::optional<std::string> serverText;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
        if (arg == "-p") {
            std::optional<std::string> dir = messageFileDirArgument(value);
            if (!dir) return std::nullopt;
            settings.messageFileDir = *dir;
            ++i;
        } else if (arg == "-m") {
            int32_t max = 0;
            const char* end = value ? value->data() + value->size() : nullptr;
            if (!value || std::from_chars(value->data(), end, max).ptr != end || max < 1) {
                dos::conWrite("\a\nERROR -- -m needs a number of articles of at least 1.\n");
                return std::nullopt;
            }
            settings.maxArticles = max;
            ++i;
        } else if (!serverText && !arg.starts_with("-")) {
            serverText = arg;
        } else {
            usage();
            return std::nullopt;
        }
    }
    if (!serverText) {
        usage();
        return std::nullopt;
    }
    std::optional<ServerAddress> server = parseServer(*serverText);
    if (!server) {
        dos::conPrintf("\a\nERROR -- '%s' names no news server (host, host:port, nntp:// or nntps://).\n",
                       serverText->c_str());
        return std::nullopt;
    }
    settings.server = *server;
    return settings;
}
