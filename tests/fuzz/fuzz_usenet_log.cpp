// NET\USENET.LOG read for its first entry, then rotated.
#include <cstddef>
#include <cstdint>

#include "common/usenet/usenet_log.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string home = fuzz::homeWithNetFile("USENET.LOG", data, size);
    SystemConfig config;
    config.homePath = home + "/";
    config.messagePath = home + "/";
    UsenetLogEntry entry;
    if (!readUsenetLog(config, entry)) __builtin_trap();
    updateUsenetLog(config, entry.newsgroupName, entry.targetRoomName, entry.lastRead);
    // The rotated log names the same entry last; the next run reads a well-formed file.
    UsenetLogEntry again;
    if (!readUsenetLog(config, again)) __builtin_trap();
    return 0;
}
