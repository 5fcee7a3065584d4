// What every fuzz target needs: a private work directory, a silent console, ends that throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/board_files.h"

namespace fuzz {

// Console output is dropped and dos::endProgram throws dos::ProgramEnd, once per process.
void quietProcess();

// This process's own directory (created at first use, removed at exit), without a trailing slash.
const std::string& workDir();
// A fresh empty directory for one input: workDir()/name, emptied of what the last input left.
std::string freshDir(std::string_view name);

// Writes bytes to a host file as they stand.
void writeFile(const std::string& path, std::string_view bytes);
inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
}
void makeDir(const std::string& path);

// A board in directory `name`: NET\ and TMP\, the roomlist given (lines with CR LF) and
// empty ROOM.nnn / INDEX.nnn files for rooms 0 to rooms - 1. The directory is made once per
// process; each call puts it back as asked, removing every other file. Returns the directory.
std::string makeBoard(std::string_view name, std::string_view roomlist, int rooms);
// The directory `home` (made as makeBoard's) whose NET\ holds one file with the input's
// bytes and nothing else. Returns the directory.
std::string homeWithNetFile(std::string_view name, const uint8_t* data, size_t size);
using testsupport::numbered;

}  // namespace fuzz
