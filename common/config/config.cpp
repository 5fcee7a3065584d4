// VELMO.SYS: the netcall and use2vel readers of the board's configuration.
#include "common/config/config.h"

#include <string>

#include "common/config/text_fields.h"
#include "common/dos/file.h"
#include "common/dos/path.h"

namespace {
using namespace textfields;

constexpr size_t nameLimit = 20;
constexpr size_t pathLimit = 49;
constexpr int lastLine = 9;

// The text after the first "=", without the line break; empty without an "=".
std::string_view valueOf(std::string_view line) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    return withoutLineEnd(line.substr(eq + 1));
}

// A directory value: cut to its limit and closed with a backslash; empty gives ".\".
std::string directoryValue(std::string_view value) {
    std::string path = cut(value, pathLimit);
    if (path.empty()) return ".\\";
    if (path.back() != '\\') path += '\\';
    return path;
}

}  // namespace

int readConfigFrom(const std::string& hostPath, SystemConfig& config, ConfigReader reader) {
    config = SystemConfig{};
    if (reader == ConfigReader::use2vel) config.baseRoomName.clear();
    dos::File file = dos::File::openHost(hostPath, "r");
    if (!file) return 0;

    std::string line;
    bool found = false;
    // Fgets-style reads: a line that ends the file without a line break still counts here.
    while (file.gets(line, lineBuffer)) {
        if (line[0] == '#') {
            found = true;
            break;
        }
    }
    if (!found) return 1;
    if (reader == ConfigReader::netcall) config.systemName = cut(valueOf(line), nameLimit);

    for (int number = 2; number <= lastLine && file.gets(line, lineBuffer); ++number) {
        std::string_view value = valueOf(line);
        bool endsFileUnbroken = line.back() != '\n' && file.eof();
        switch (number) {
            case 2:
                config.baseRoomName = cut(value, nameLimit);
                break;
            case 6:
                if (reader == ConfigReader::netcall) config.maxBaud = parseInt16(value);
                break;
            case 8:
                if (reader == ConfigReader::netcall || !endsFileUnbroken) config.homePath = directoryValue(value);
                break;
            case 9:
                if (reader == ConfigReader::netcall || !endsFileUnbroken) config.messagePath = directoryValue(value);
                break;
            default:
                break;  // the board's own settings
        }
    }
    if (config.maxBaud < 300) config.maxBaud = 300;
    return 1;
}

int readConfig(SystemConfig& config, ConfigReader reader) {
    return readConfigFrom(dos::hostPath("velmo.sys"), config, reader);
}
