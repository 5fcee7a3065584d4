// Work directories and process set-up shared by the fuzz targets.
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/dos/console.h"
#include "common/dos/end.h"

namespace fuzz {

namespace {

std::string makeWorkDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

void removeWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(workDir(), ignored);
}

}  // namespace

void quietProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    // VELMORA_FUZZ_SHOW=1 shows the console on standard error, to follow one input.
    const char* show = std::getenv("VELMORA_FUZZ_SHOW");
    if (show && *show == '1')
        dos::setConsoleSink([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
    else
        dos::setConsoleSink([](std::string_view) {});
    dos::setEndHandler(dos::endByThrowing);
}

const std::string& workDir() {
    // Never destroyed: the exit handler that removes the directory still needs its name.
    static const std::string* dir = [] {
        auto* made = new std::string(makeWorkDir());
        std::atexit(removeWorkDir);
        return made;
    }();
    return *dir;
}

std::string freshDir(std::string_view name) {
    std::string dir = workDir() + "/" + std::string(name);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir;
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void makeDir(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

std::string numbered(const char* stem, int room) {
    char name[32];
    std::snprintf(name, sizeof name, "%s.%03d", stem, room);
    return name;
}

std::string homeWithNetFile(std::string_view name, const uint8_t* data, size_t size) {
    const std::string home = freshDir("home");
    makeDir(home + "/NET");
    writeFile(home + "/NET/" + std::string(name), data, size);
    return home;
}

std::string makeBoard(std::string_view name, std::string_view roomlist, int rooms) {
    const std::string dir = freshDir(name);
    makeDir(dir + "/NET");
    makeDir(dir + "/TMP");
    writeFile(dir + "/roomlist", roomlist);
    for (int room = 0; room < rooms; ++room) {
        writeFile(dir + "/" + numbered("ROOM", room), "");
        writeFile(dir + "/" + numbered("INDEX", room), "");
    }
    return dir;
}

}  // namespace fuzz
