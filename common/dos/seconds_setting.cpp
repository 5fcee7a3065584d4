// A setting in the environment that holds a number of seconds.
#include "common/dos/seconds_setting.h"

#include <cstdlib>

namespace dos {

int secondsSetting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 86400) return fallback;
    return static_cast<int>(value);
}

}  // namespace dos
