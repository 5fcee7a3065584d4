// The one reading of "host:port" for every TCP setting and dial string.
#include "common/line/host_port.h"

#include <algorithm>

namespace line {

namespace {

constexpr int telnetPort = 23;

// A port number filling the whole text; 0 when it is not one.
int portNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value <= 65535 ? static_cast<int>(value) : 0;
}

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::optional<HostPort> parseHostPort(std::string_view text, HostPart host) {
    HostPort result;
    size_t colon;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        result.host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            if (host == HostPart::needed) return std::nullopt;
            result.port = portNumber(text);  // the port alone
            return result.port ? std::optional<HostPort>(result) : std::nullopt;
        }
        result.host = text.substr(0, colon);
    }
    result.port = portNumber(text.substr(colon + 1));
    if (result.host.empty() || result.port == 0) return std::nullopt;
    return result;
}

std::optional<HostPort> parseDialTarget(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    const bool bracketed = text.front() == '[';
    const auto colons = std::count(text.begin(), text.end(), ':');
    if (bracketed && text.back() == ']' && text.size() > 2)
        return HostPort{std::string(text.substr(1, text.size() - 2)), telnetPort};
    // A host alone, or a bare IPv6 address, whose colons are its own.
    if (!bracketed && colons != 1) return HostPort{std::string(text), telnetPort};
    return parseHostPort(text, HostPart::needed);
}

}  // namespace line
