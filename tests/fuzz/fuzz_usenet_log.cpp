// NET\USENET.LOG read for its first entry, then rotated.
#include <cstddef>
#include <cstdint>

#include "use2vel/usenet.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string home = fuzz::homeWithNetFile("USENET.LOG", data, size);
    UsenetRun run;
    run.config.homePath = home + "/";
    run.config.messagePath = home + "/";
    if (!readUsenetLog(run.config, run.entry)) __builtin_trap();
    updateUsenetLog(run.config, run.entry.newsgroupName, run.entry.targetRoomName, run.entry.lastRead);
    // The rotated log names the same entry last; the next run reads a well-formed file.
    UsenetRun again;
    again.config = run.config;
    if (!readUsenetLog(again.config, again.entry)) __builtin_trap();
    return 0;
}
