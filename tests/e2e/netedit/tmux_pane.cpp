// A tmux pane driven by a test.
#include "tmux_pane.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

// Drives a program in a tmux pane by running the tmux client once per action. The methods build
// argument lists, run() puts the pane's own socket in front, and runProgram() spawns the client
// and hands back what it printed. Input goes in through key, type and scribble. Output comes back
// through screen(), which the wait methods poll until a test on the rows holds. The socket name
// ties these calls to one server, started by the constructor and killed by the destructor.
extern char** environ;

namespace netedit_e2e {
namespace {

constexpr int waitLimitMs = 10000;
constexpr int pollMs = 50;

// Runs a program without a shell and returns its standard output. Without capture its output
// goes nowhere: a tmux server started by the program keeps what it inherited open.
std::string runProgram(const std::vector<std::string>& args, int* status = nullptr, bool capture = true) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy made on its
    // standard output. If the pipe fails, *status stays as the caller set it.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A test run inside tmux must not talk to the outer server.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TMUX=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    // The pointers are taken once env is complete, because a growing vector may move its strings.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the read loop, or the loop would never see the end
    // of the output.
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        int st = 0;
        waitpid(pid, &st, 0);
        if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    } else if (status) {
        *status = -1;
    }
    close(out[0]);
    return text;
}

std::atomic<int> paneCounter{0};

}  // namespace

bool TmuxPane::available() {
    int status = -1;
    runProgram({"tmux", "-V"}, &status);
    return status == 0;
}

TmuxPane::TmuxPane(const std::string& scriptPath)
    : socket_("netedit-e2e-" + std::to_string(getpid()) + "-" + std::to_string(paneCounter++)) {
    runProgram({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "door", "-x", "80", "-y", "25",
                "sh " + scriptPath},
               nullptr, false);
}

TmuxPane::~TmuxPane() { run({"kill-server"}); }

std::string TmuxPane::run(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"tmux", "-L", socket_};
    full.insert(full.end(), args.begin(), args.end());
    return runProgram(full);
}

void TmuxPane::key(const std::string& name) { run({"send-keys", "-t", "door", name}); }

void TmuxPane::type(const std::string& text) { run({"send-keys", "-t", "door", "-l", text}); }

void TmuxPane::scribble(const std::string& bytes) {
    std::string tty = run({"display-message", "-p", "-t", "door", "#{pane_tty}"});
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal. If tmux
    // gave no name, the open fails and nothing is written.
    const int fd = open(tty.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t written = write(fd, bytes.data(), bytes.size());
    (void)written;
    close(fd);
}

std::vector<std::string> TmuxPane::screen() {
    const std::string text = run({"capture-pane", "-p", "-t", "door"});
    std::vector<std::string> rows;
    size_t pos = 0;
    // A line end closes a row and opens none: "a\n\nb\n" gives "a", "" and "b".
    while (pos < text.size() && rows.size() < 25) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(pos, end - pos);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
        pos = end + 1;
    }
    // Padding to 25 rows lets callers index a row even when tmux returned nothing.
    rows.resize(25);
    return rows;
}

bool TmuxPane::waitUntil(const std::function<bool(const std::vector<std::string>&)>& test) {
    // Counts the sleeps alone: 0 to 10000 in steps of 50 is 201 looks, and the time tmux takes
    // comes on top.
    for (int waited = 0; waited <= waitLimitMs; waited += pollMs) {
        last_ = screen();
        if (test(last_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return false;
}

bool TmuxPane::waitFor(const std::string& text) {
    return waitUntil([&](const std::vector<std::string>& rows) {
        for (const auto& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    });
}

bool TmuxPane::waitForRow(int r, const std::string& text) {
    // r must be 1 to 25. Since screen() strips trailing blanks, a text ending in a blank can't
    // match.
    return waitUntil([&](const std::vector<std::string>& rows) { return rows[r - 1] == text; });
}

std::string TmuxPane::lastScreen() const {
    std::string text;
    for (const auto& r : last_) text += r + "\n";
    return text;
}

}  // namespace netedit_e2e
