// The command line of newsfetch: -p, the numbers -m, -t and -w, --decode and the server.
#include <cctype>
#include <charconv>

#include "common/dos/console.h"
#include "common/line/host_port.h"
#include "common/usenet/message_file_dir.h"
#include "newsfetch/newsfetch.h"

namespace {

// The server's host, and its port when the text names one (0 when not): a host alone, an IPv6
// address alone in brackets, or host:port as every TCP setting reads it.
std::optional<line::HostPort> serverHostPort(std::string_view text) {
    // "[::1]" gives the host ::1 and port 0. "[]" is too short for this branch and falls through,
    // to be refused by hostName for its bracket; "[::1]:563" does not end in a bracket and goes to
    // parseHostPort.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        return line::HostPort{std::string(text.substr(1, text.size() - 2)), 0};
    if (text.find(':') == std::string_view::npos) return line::HostPort{std::string(text), 0};
    return line::parseHostPort(text, line::HostPart::needed);
}

// A host name or address: letters, digits, dots and hyphens; colons only in an IPv6 address,
// which is written in brackets.
bool hostName(std::string_view host, bool bracketed) {
    if (host.empty()) return false;
    // The cast matters: isalnum is undefined for the negative values a plain char can hold.
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || (bracketed && c == ':')))
            return false;
    return true;
}

// Null text, the option having come last, is refused like a bad number. The whole text must be
// digits, so "10x" fails on the end pointer; "99999999999" overflows and leaves value at 0, which
// the lower bound catches, as it does "-5".
std::optional<int32_t> positiveNumber(const std::string* text) {
    int32_t value = 0;
    const char* end = text ? text->data() + text->size() : nullptr;
    if (!text || std::from_chars(text->data(), end, value).ptr != end || value < 1) return std::nullopt;
    return value;
}

// The options that take a number, what they need and where it goes.
struct NumberOption {
    const char* name;
    const char* needs;
    // The largest value accepted, itself included; the lower bound of 1 is kept by positiveNumber.
    int32_t max;
    // A pointer to member, so one branch of the parser can store any of these options in its own
    // field.
    int32_t FetchSettings::*field;
};
// The ceiling on -t is 2147483 seconds: the connection turns the timeout into milliseconds for
// poll, which takes an int.
constexpr NumberOption numberOptions[] = {
    {"-m", "a number of articles of at least 1", INT32_MAX, &FetchSettings::maxArticles},
    {"-t", "a number of seconds of at least 1", INT32_MAX / 1000, &FetchSettings::timeout_s},
    {"-w", "a number of commands from 1 to 100", maxPipelineWindow, &FetchSettings::window},
};

// Null means the argument is no numeric option, and the parser goes on to try it as the server.
// The pointer is into the static table, so it stays valid.
const NumberOption* numberOption(const std::string& arg) {
    for (const NumberOption& option : numberOptions)
        if (arg == option.name) return &option;
    return nullptr;
}

void usage() {
    dos::conWrite("Usage: newsfetch [-p <message_file_dir>\\] [-m MAX] [-t SECONDS] [-w WINDOW]\n"
                  "                 [--decode CHARSET] SERVER\n"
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
        // Any other scheme is refused here, before its colon could be taken for the one between
        // host and port.
        return std::nullopt;
    }
    // Drops a single closing slash, as a pasted URL may have; one left in the host is refused by
    // hostName.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::optional<line::HostPort> where = serverHostPort(rest);
    // The brackets are looked for in rest because serverHostPort has already stripped them from
    // the host.
    if (!where || !hostName(where->host, rest.starts_with("["))) return std::nullopt;
    server.host = where->host;
    // Port 0 means none was named, and the default set above stands.
    if (where->port != 0) server.port = static_cast<uint16_t>(where->port);
    return server;
}

// Each option that takes a value steps i once more to pass over it. A repeated option overwrites
// the earlier one, while a second server is a usage error.
std::optional<FetchSettings> parseFetchCommandLine(const std::vector<std::string>& args) {
    FetchSettings settings;
    std::optional<std::string> serverText;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Null when nothing follows the argument; the option branches must allow for that.
        const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
        if (arg == "-p") {
            std::optional<std::string> dir = messageFileDirArgument(value);
            if (!dir) return std::nullopt;
            settings.messageFileDir = *dir;
            ++i;
        } else if (arg == "--decode") {
            settings.decode = value ? parseBoardCharset(*value) : std::nullopt;
            if (!settings.decode) {
                dos::conWrite("\a\nERROR -- --decode needs the board's character set: cp437 or latin-1.\n");
                return std::nullopt;
            }
            ++i;
        } else if (const NumberOption* option = numberOption(arg)) {
            // The next argument is taken as the value whatever it looks like, so "-m -t 5" fails
            // on "-t" as a number.
            std::optional<int32_t> number = positiveNumber(value);
            if (!number || *number > option->max) {
                dos::conPrintf("\a\nERROR -- %s needs %s.\n", option->name, option->needs);
                return std::nullopt;
            }
            settings.*(option->field) = *number;
            // Only an argument without a leading hyphen can be the server, so a mistyped option
            // ends in the usage text and is not looked up as a host.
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
