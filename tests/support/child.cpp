// Child processes for whole-program tests: run with an environment and a time limit, no shell.
#include "tests/support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

Child::Child(const ChildSpec& plan) {
    pid_ = fork();
    if (pid_ != 0) return;
    // The child leads a process group of its own, so signals sent to the test's group, such as an
    // interrupt typed at the terminal, do not reach it.
    setpgid(0, 0);
    const std::string out = plan.outputPath.empty() ? "/dev/null" : plan.outputPath;
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open(plan.inputPath.empty() ? "/dev/null" : plan.inputPath.c_str(), O_RDONLY);
    // Failures before the program runs end in _exit, which skips the exit handlers and stream
    // buffers copied from the test process; the parent sees status 127.
    if (fd < 0 || in < 0 || (!plan.directory.empty() && chdir(plan.directory.c_str()) != 0)) _exit(127);
    dup2(in, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    // putenv keeps the pointer rather than a copy. The strings belong to plan, which outlives the
    // execv call in this process.
    for (const std::string& setting : plan.environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (const std::string& a : plan.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

Child::~Child() {
    // A status of 0 or more means the child has been reaped. Its pid may then belong to another
    // process, so it must not be signalled again.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Child::signal(int signo) {
    if (pid_ > 0 && status_ < 0) kill(pid_, signo);
}

int Child::wait(int timeoutMs) {
    if (status_ >= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            // Exit code 3 is kept as 3 and death by SIGKILL as 137. The result is stored because a
            // child can be reaped just once; later calls return it.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string builtProgram(const std::string& relative) { return std::string(VELMORA_BINARY_DIR) + "/" + relative; }

std::string portWrittenTo(const std::string& file) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The closing newline shows that the number is complete; until then the file is read
        // afresh, 400 times at 25 ms. "8080\r\n" gives "8080".
        if (!text.empty() && text.back() == '\n') return text.substr(0, text.find_first_of("\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "";
}
