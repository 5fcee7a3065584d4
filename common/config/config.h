// VELMO.SYS: the few values of the board's configuration that the network package needs.
#pragma once

#include <cstdint>
#include <string>

struct SystemConfig {
    std::string systemName;                 // line 1, at most 20 characters
    std::string baseRoomName = "BASEROOM";  // line 2, at most 20 characters
    int16_t maxBaud = 300;                  // line 6, at least 300
    std::string homePath = ".\\";           // line 8, DOS path ending with a backslash
    std::string messagePath = ".\\";        // line 9, DOS path ending with a backslash
    int16_t roomCapacity = 64;
};

// Which program reads the file: the two readers differ in defaults and line rules.
enum class ConfigReader { netcall, use2vel };

// Fills the configuration from velmo.sys in the current directory (found without regard to
// letter case). 1 when read; 0 when the file cannot be opened, with the values at their
// defaults: the caller prints its message (configMissingText for netcall) and ends.
int readConfig(SystemConfig& config, ConfigReader reader = ConfigReader::netcall);

// Reads the same from a host path (for tests and fuzzing).
int readConfigFrom(const std::string& hostPath, SystemConfig& config, ConfigReader reader);

inline constexpr const char* configMissingText =
    "\nERROR:  VELMO.SYS file not found, program terminated.\a\n";
