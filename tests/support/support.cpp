// Shared test helpers.
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/dos/path.h"

namespace testsupport {

// Gives tests scratch files, a working directory, a console sink, environment variables and an end
// handler that undo themselves. The scoped classes change state shared by the whole process in
// their constructors and put the saved state back in their destructors, so overlapping objects
// must end in reverse order of creation. The free functions handle host files, ports and child
// processes; endStatus relies on EndThrows, and runIn on TempDir and readHostFile.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary directory";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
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

// The old sink is saved before the body replaces it. The new one holds this, so it must be
// uninstalled before text_ dies.
ConsoleCapture::ConsoleCapture() : previous_(dos::consoleSink()) {
    dos::setConsoleSink([this](std::string_view s) { text_.append(s); });
}

ConsoleCapture::~ConsoleCapture() { dos::setConsoleSink(previous_); }

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name) {
    // Copied before setenv can invalidate the pointer. An empty old_ means the variable was unset,
    // which differs from one set to "".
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
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Stepping one past each match finds overlaps: "aa" stands twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

int EndThrows::depth_ = 0;

EndThrows::EndThrows() {
    // Nested objects go 0, 1, 2, 1, 0: the handler is installed on the first step and removed on
    // the last.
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

int unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The port in address is still 0, so bind lets the kernel choose one and getsockname reads it
    // back.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

ProgramResult runIn(const std::string& dir, const std::vector<std::string>& argv) {
    TempDir outDir;
    const std::string outPath = outDir.file("out");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips the exit handlers and stdio buffers the child inherited from the test
        // program.
        if (fd < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(fd, 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    ProgramResult r;
    int status = 0;
    // A failed fork or a child killed by a signal leaves status at -1. Waiting first means the
    // output file is read after the child has ended.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.output = readHostFile(outPath);
    return r;
}

}  // namespace testsupport
