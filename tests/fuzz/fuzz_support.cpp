// Work directories and process set-up shared by the fuzz targets.
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/dos/file.h"
#include "common/dos/path.h"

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
    // An input must take microseconds; what a crash would leave on disk does not matter here.
    dos::File::skipSyncToDisk();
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
    dos::forgetFoundNames(dir);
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

namespace {

using BoardFiles = std::map<std::string, std::string>;  // path below the board: bytes

// Removes the plain files of dir that the board was not made with.
void removeOthers(const std::string& board, const std::string& sub, const BoardFiles& files) {
    const std::string dir = sub.empty() ? board : board + "/" + sub;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> doomed;
    while (dirent* e = readdir(d)) {
        const std::string name = sub.empty() ? e->d_name : sub + "/" + e->d_name;
        if (e->d_type != DT_DIR && !files.count(name)) doomed.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
    for (const auto& path : doomed) unlink(path.c_str());
}

// The board `name` with exactly these files, made at the first call and put back after.
std::string boardWith(std::string_view name, const BoardFiles& files) {
    static std::set<std::string, std::less<>> made;
    const std::string dir = workDir() + "/" + std::string(name);
    if (!made.count(name)) {
        freshDir(name);
        makeDir(dir + "/NET");
        makeDir(dir + "/TMP");
        made.emplace(name);
    } else {
        for (const char* sub : {"", "NET", "TMP"}) removeOthers(dir, sub, files);
    }
    for (const auto& [path, bytes] : files) {
        const std::string host = dir + "/" + path;
        if (!bytes.empty() || truncate(host.c_str(), 0) != 0) writeFile(host, bytes);
    }
    dos::forgetFoundNames(dir);  // the board was changed behind the lookup's back
    return dir;
}

}  // namespace

std::string homeWithNetFile(std::string_view name, const uint8_t* data, size_t size) {
    return boardWith("home", {{"NET/" + std::string(name), std::string(reinterpret_cast<const char*>(data), size)}});
}

std::string makeBoard(std::string_view name, std::string_view roomlist, int rooms) {
    BoardFiles files{{"roomlist", std::string(roomlist)}};
    for (int room = 0; room < rooms; ++room) {
        files[numbered("ROOM", room)] = "";
        files[numbered("INDEX", room)] = "";
    }
    return boardWith(name, files);
}

}  // namespace fuzz
