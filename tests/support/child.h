// Child processes for whole-program tests: run with an environment and a time limit, no shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildSpec {
    std::vector<std::string> argv;
    std::string directory;                 // empty: the current one
    std::vector<std::string> environment;  // NAME=value, added to the test's own
    std::string outputPath;                // standard output and error; empty: /dev/null
    std::string inputPath = {};            // standard input (a FIFO the test feeds); empty: /dev/null
};

class Child {
public:
    explicit Child(const ChildSpec& plan);
    ~Child();  // kills a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    void signal(int signo);
    // Waits up to timeoutMs; the exit status, 128 + signal when killed, or -1 on timeout.
    int wait(int timeoutMs);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The build tree's path of a program target, e.g. "netcall/netcall".
std::string builtProgram(const std::string& relative);
// Waits up to 10 seconds for a child to write its port number and a newline to `file` (as
// --port-file does); the number, or empty when it did not in time.
std::string portWrittenTo(const std::string& file);
