// Shared test helpers: a temporary directory, the current directory, console capture,
// an end handler that throws, host files, environment variables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos/console.h"
#include "common/dos/end.h"

namespace testsupport {

// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The directory, without a trailing slash.
    const std::string& path() const { return path_; }
    // A path inside it: path() + "/" + name.
    std::string file(std::string_view name) const;

private:
    std::string path_;
};

// Changes the current directory for its lifetime.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string old_;
};

// Collects console output for its lifetime; the sink before it comes back afterwards.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
    std::function<void(std::string_view)> previous_;
};

// Makes dos::endProgram throw dos::ProgramEnd for its lifetime (and that of any EndThrows
// around it: the default comes back when the outermost ends).
class EndThrows {
public:
    EndThrows();
    ~EndThrows();
    EndThrows(const EndThrows&) = delete;
    EndThrows& operator=(const EndThrows&) = delete;

private:
    static int depth_;
};

// The status fn ends the program with, endProgram throwing meanwhile; -1 when fn returns.
int endStatus(const std::function<void()>& fn);

// Sets (or, with nullopt, unsets) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Writes bytes to a host file as they stand (creating directories is the caller's job).
void writeHostFile(const std::string& path, std::string_view bytes);
// The bytes of a host file; empty when it cannot be read.
std::string readHostFile(const std::string& path);
// True when the host path exists.
bool hostExists(const std::string& path);
// How often `what` stands in text, overlaps counted.
size_t occurrences(const std::string& text, const std::string& what);

// A port of 127.0.0.1 that nothing listens on just now (0 when none could be had).
int unusedPort();

// What a program run by runIn gave: its exit status (-1 when it did not exit) and its
// standard output.
struct ProgramResult {
    int status = -1;
    std::string output;
};

// Runs argv (argv[0] found on PATH or given as a path) in dir, its standard output collected;
// no shell takes part.
ProgramResult runIn(const std::string& dir, const std::vector<std::string>& argv);

}  // namespace testsupport
