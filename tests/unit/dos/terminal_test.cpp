// The terminal on a pseudo-terminal: raw keys in DOS form, Ctrl-C as a break, and the
// settings restored on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "common/dos/breaks.h"
#include "common/dos/console.h"
#include "common/dos/end.h"

namespace {

struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    bool ok() const { return slave >= 0; }
    tcflag_t lflag() const {
        termios t{};
        tcgetattr(slave, &t);
        return t.c_lflag;
    }
};

// Puts the pty's slave on standard input for the lifetime of the guard.
struct StdinFrom {
    int saved;
    explicit StdinFrom(int fd) : saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~StdinFrom() {
        dos::restoreConsole();
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
};

TEST(TerminalInput, RawKeysInDosFormWithCtrlZAsAKey) {
    Pty pty;
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
    {
        StdinFrom in(pty.slave);
        dos::TerminalInput keys;
        EXPECT_FALSE(keys.keyHit());
        EXPECT_TRUE(dos::rawModeOn());
        // Ctrl-C stays the terminal's interrupt key, so a break arrives as SIGINT even while
        // nothing reads the keyboard; suspend is off, so Ctrl-Z is a key.
        EXPECT_EQ(pty.lflag() & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ISIG));
        termios t{};
        tcgetattr(pty.slave, &t);
        EXPECT_EQ(t.c_cc[VSUSP], _POSIX_VDISABLE);

        const char typed[] = "\x1b[A\x1a\x1bOQ\x1bz\rq";
        ASSERT_EQ(write(pty.master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
        std::vector<int> got;
        for (int i = 0; i < 9; ++i) got.push_back(keys.getKey());
        EXPECT_EQ(got, (std::vector<int>{0, 72, 0x1A, 0, 0x3C, 0, 44, '\r', 'q'}));
    }
    EXPECT_FALSE(dos::rawModeOn());
    EXPECT_EQ(pty.lflag() & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
}

TEST(TerminalInput, PipedInputGivesEnterForLineEndsAndCtrlZAtTheEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char typed[] = "ab\r\ncd\n\x03\x1bOP";
    ASSERT_EQ(write(fds[1], typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    close(fds[1]);
    {
        StdinFrom in(fds[0]);
        dos::TerminalInput keys;
        std::vector<int> got;
        for (int i = 0; i < 11; ++i) got.push_back(keys.getKey());
        EXPECT_EQ(got, (std::vector<int>{'a', 'b', '\r', 'c', 'd', '\r', 3, 0, 0x3B, 0x1A, 0x1A}));
        EXPECT_FALSE(dos::rawModeOn());
        EXPECT_FALSE(dos::breakPending());
    }
    close(fds[0]);
}

// Runs `leave` in a child whose standard input is the pty in raw mode; returns its wait status.
template <typename Leave>
int childLeaving(Pty& pty, Leave leave) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pty.slave, STDIN_FILENO);
        if (!dos::enterRawMode()) _exit(99);
        if ((pty.lflag() & ICANON) != 0) _exit(98);
        leave();
        _exit(97);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(RawConsole, RestoredOnEveryWayOut) {
    Pty pty;
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
    const tcflag_t cooked = ICANON | ECHO | ISIG;

    int status = childLeaving(pty, [] { dos::endProgram(3); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(pty.lflag() & cooked, cooked) << "after endProgram";

    status = childLeaving(pty, [] { std::exit(4); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(pty.lflag() & cooked, cooked) << "after exit";

    status = childLeaving(pty, [] { std::raise(SIGTERM); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(pty.lflag() & cooked, cooked) << "after a fatal signal";

    status = childLeaving(pty, [] {
        dos::RawConsole guard;
        std::raise(SIGHUP);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(pty.lflag() & cooked, cooked) << "after a hang-up";
}

}  // namespace
