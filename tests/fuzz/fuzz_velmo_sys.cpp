// VELMO.SYS as both readers take it.
#include <cstddef>
#include <cstdint>

#include "common/config/config.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string path = fuzz::workDir() + "/velmo.sys";
    fuzz::writeFile(path, data, size);
    for (ConfigReader reader : {ConfigReader::netcall, ConfigReader::use2vel}) {
        SystemConfig config;
        readConfigFrom(path, config, reader);
        // What the other modules rely on: bounded names and paths that end with a backslash.
        if (config.systemName.size() > 20 || config.baseRoomName.size() > 20) __builtin_trap();
        if (config.homePath.empty() || config.homePath.back() != '\\') __builtin_trap();
        if (config.messagePath.empty() || config.messagePath.back() != '\\') __builtin_trap();
    }
    return 0;
}
