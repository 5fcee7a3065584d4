// The board lock: flock on a file in the home directory, waited for with a limit.
#include "common/dos/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

#include "common/dos/breaks.h"
#include "common/dos/console.h"
#include "common/dos/exit_status.h"
#include "common/dos/ownership.h"
#include "common/dos/path.h"
#include "common/dos/seconds_setting.h"

namespace dos {
namespace {

constexpr auto pollInterval = std::chrono::milliseconds(100);

// The program's own lock and the host path it was taken on.
BoardLock programLock;
std::string programLockPath;

// An unmapped drive ends the program here, with the message that names its variable.
std::string lockPath(std::string_view homePath) {
    std::string dosPath(homePath);
    if (!dosPath.empty() && dosPath.back() != '\\' && dosPath.back() != '/' && dosPath.back() != ':')
        dosPath += '\\';
    return hostPath(dosPath + boardLockName);
}

bool tryLock(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

int lockWaitSeconds() { return secondsSetting("VELMORA_LOCK_WAIT", defaultLockWaitSeconds); }

BoardLock::~BoardLock() { release(); }

BoardLock::BoardLock(BoardLock&& other) noexcept : fd_(other.fd_), openError_(other.openError_) { other.fd_ = -1; }

BoardLock& BoardLock::operator=(BoardLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        openError_ = other.openError_;
        other.fd_ = -1;
    }
    return *this;
}

void BoardLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the flock
    fd_ = -1;
}

bool BoardLock::acquire(std::string_view homePath, int waitSeconds) {
    release();
    openError_ = 0;
    const std::string path = lockPath(homePath);
    // Close-on-exec: a program started by this one must not keep the board locked.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        openError_ = errno;
        return false;
    }
    giveToDirectoryOwner(fd, path);
    if (!tryLock(fd)) {
        if (waitSeconds > 0)
            conPrintf("Another program is writing the board's files; waiting up to %d seconds...\n", waitSeconds);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        bool locked = false;
        // Real time and no break checkpoint: a break here must end the wait, not run a
        // handler that would write to the board the other program is writing.
        while (!locked && !breakPending() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(pollInterval);
            locked = tryLock(fd);
        }
        if (!locked) {
            ::close(fd);
            return false;
        }
    }
    fd_ = fd;
    return true;
}

bool lockBoard(std::string_view homePath) {
    const std::string path = lockPath(homePath);
    if (programLock.held() && path == programLockPath) return true;
    programLock.release();
    if (!programLock.acquire(homePath, lockWaitSeconds())) {
        if (int error = programLock.openError()) {
            endWithSettingError(exit_status::lockFileUnusable,
                                "Cannot open the board's lock file " + path + " (" + std::strerror(error) +
                                    "); give the board's files to the user that runs this program. "
                                    "Nothing was written.");
        }
        if (breakPending()) {
            conWrite("\nWait for the board cut short; nothing was written.\n");
        } else {
            conWrite("\a\nERROR -- The board is in use by another program; nothing was written.\n");
            conWrite("Set VELMORA_LOCK_WAIT to wait longer (seconds).\n");
        }
        programLockPath.clear();
        return false;
    }
    programLockPath = path;
    return true;
}

void unlockBoard() {
    programLock.release();
    programLockPath.clear();
}

}  // namespace dos
