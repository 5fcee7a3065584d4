// The debug report's "Memory left" figure.
#include "netcall/driver/memory.h"

#include <cstdio>

unsigned memoryLeft() {
    // Stays 0 when the file cannot be opened or has no matching line, so the report then shows 0.
    unsigned long long availableKb = 0;
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, meminfo)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &availableKb) == 1) break;
        }
        std::fclose(meminfo);
    }
    const unsigned long long bytes = availableKb * 1024;
    // Caps instead of wrapping: 64 kB is 65536 and shows 65535.
    return bytes > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(bytes);
}
