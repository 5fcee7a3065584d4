// One writer at a time on a board: an advisory lock on a file in the board's home directory.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// The lock file, in the board's home directory.
inline constexpr const char* boardLockName = "VELMORA.LCK";
// How long a program waits for the board by default, in seconds (setting VELMORA_LOCK_WAIT).
inline constexpr int defaultLockWaitSeconds = 300;

// VELMORA_LOCK_WAIT when it holds a number of seconds (0: do not wait), else the default.
int lockWaitSeconds();

// An flock on homePath + boardLockName. The kernel releases it when the holder dies, so a
// killed program never leaves the board locked. Move-only; released on destruction.
class BoardLock {
public:
    BoardLock() = default;
    ~BoardLock();
    BoardLock(BoardLock&& other) noexcept;
    BoardLock& operator=(BoardLock&& other) noexcept;
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;

    // Takes the lock on the board whose home directory is the DOS path homePath. When another
    // program holds it, shows a line and waits up to waitSeconds (ended early by a break).
    // True when held; false after the wait, when the lock file cannot be made (openError()
    // says why), or on a break. A home directory on an unmapped drive ends the program.
    bool acquire(std::string_view homePath, int waitSeconds);
    bool held() const { return fd_ >= 0; }
    // The errno of the last acquire's failed open of the lock file; 0 when it opened.
    int openError() const { return openError_; }
    void release();

private:
    int fd_ = -1;
    int openError_ = 0;
};

// Takes the program's board lock for the rest of its run (the setting's wait); again for
// the same board it is already held. False, after a message with a bell, when the board
// stayed busy (or a break cut the wait short): the caller ends with exit_status::boardBusy
// having written nothing. A home directory on an unmapped drive, or a lock file that cannot
// be opened, is a setting error that ends the program with its own status.
bool lockBoard(std::string_view homePath);
// Lets the program's lock go (for tests that run a program more than once).
void unlockBoard();

}  // namespace dos
