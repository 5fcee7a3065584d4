#include "common/line/socket_line.h"
namespace line {
ModemSettings modemSettingsFromEnvironment() { return {}; }
std::unique_ptr<Line> openModem(const ModemSettings&, std::string& error) { error = "not available"; return nullptr; }
}
