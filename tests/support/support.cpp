// Shared test helpers.
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/dos/path.h"

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary directory";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    dos::forgetFoundNames();  // the tree went behind the lookup's back
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

ScopedCwd::ScopedCwd(const std::string& dir) {
    old_ = std::filesystem::current_path().string();
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot change to " << dir;
    dos::forgetFoundNames();  // relative names now mean other directories
}

ScopedCwd::~ScopedCwd() {
    if (chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot change back to " << old_;
    dos::forgetFoundNames();
}

ConsoleCapture::ConsoleCapture() : previous_(dos::consoleSink()) {
    dos::setConsoleSink([this](std::string_view s) { text_.append(s); });
}

ConsoleCapture::~ConsoleCapture() { dos::setConsoleSink(previous_); }

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) old_ = old;
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

void writeHostFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool hostExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int EndThrows::depth_ = 0;

EndThrows::EndThrows() {
    if (depth_++ == 0) dos::setEndHandler(dos::endByThrowing);
}

EndThrows::~EndThrows() {
    if (--depth_ == 0) dos::setEndHandler(nullptr);
}

int endStatus(const std::function<void()>& fn) {
    EndThrows ends;
    try {
        fn();
    } catch (const dos::ProgramEnd& end) {
        return end.status;
    }
    return -1;
}

}  // namespace testsupport
