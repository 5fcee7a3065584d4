// killat: runs a program under ptrace and kills it with SIGKILL just before its Nth change to a
// file under a directory (a write, a rename, a removal, a truncation, an open that creates or
// truncates), so a test can look at what a kill at exactly that point leaves.
//
// usage: killat N DIRECTORY REPORT PROGRAM [ARGS...]   (N = 0: never kill, just count)
// REPORT gets one line per change ("#n call path") and a last line "total C killed|ended S".
// With KILLAT_FULL set in its environment it kills nothing: from the Nth change on, every write
// to a file under DIRECTORY fails with ENOSPC, as on a disk that has filled up. KILLAT_STDIN
// names a file the program reads as its standard input (keys for a door at the console).
// KILLAT_ONLY counts only the changes to files whose path holds that text. With KILLAT_TORN set,
// a write at the Nth change reaches the file half (its length halved) and the program is
// killed as it returns, as a power cut or a kill in the middle of a large write leaves it.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string linkOf(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string fdPath(pid_t tid, long fd) { return linkOf("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd)); }

std::string stringAt(pid_t tid, unsigned long address) {
    char buffer[PATH_MAX] = {};
    iovec local{buffer, sizeof buffer - 1};
    iovec remote{reinterpret_cast<void*>(address), sizeof buffer - 1};
    // A string near the end of a mapping reads short; try smaller pieces before giving up.
    for (size_t size = sizeof buffer - 1; size >= 64; size /= 2) {
        local.iov_len = remote.iov_len = size;
        if (process_vm_readv(tid, &local, 1, &remote, 1, 0) > 0) break;
    }
    return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

// The absolute form of a path argument relative to a directory descriptor.
std::string pathArg(pid_t tid, long dirfd, unsigned long address) {
    std::string path = stringAt(tid, address);
    if (path.empty() || path[0] == '/') return path;
    const std::string base = dirfd == AT_FDCWD ? linkOf("/proc/" + std::to_string(tid) + "/cwd") : fdPath(tid, dirfd);
    return base + "/" + path;
}

bool opensForChange(long flags) { return (flags & O_ACCMODE) != O_RDONLY && (flags & (O_TRUNC | O_CREAT)); }

// The call's name and the file it changes, or an empty name when it changes none.
std::pair<const char*, std::string> change(pid_t tid, const user_regs_struct& r) {
    const long a0 = static_cast<long>(r.rdi), a1 = static_cast<long>(r.rsi), a2 = static_cast<long>(r.rdx);
    const long a3 = static_cast<long>(r.r10);
    switch (r.orig_rax) {
    case SYS_write: return {"write", fdPath(tid, a0)};
    case SYS_pwrite64: return {"pwrite", fdPath(tid, a0)};
    case SYS_writev: return {"writev", fdPath(tid, a0)};
    case SYS_pwritev: return {"pwritev", fdPath(tid, a0)};
    case SYS_ftruncate: return {"ftruncate", fdPath(tid, a0)};
    case SYS_fallocate: return {"fallocate", fdPath(tid, a0)};
    case SYS_sendfile: return {"sendfile", fdPath(tid, a0)};
    case SYS_copy_file_range: return {"copy_file_range", fdPath(tid, a2)};
    case SYS_truncate: return {"truncate", pathArg(tid, AT_FDCWD, r.rdi)};
    case SYS_unlink: return {"unlink", pathArg(tid, AT_FDCWD, r.rdi)};
    case SYS_unlinkat: return {"unlink", pathArg(tid, a0, r.rsi)};
    case SYS_rename: return {"rename", pathArg(tid, AT_FDCWD, r.rsi)};
    case SYS_renameat:
    case SYS_renameat2: return {"rename", pathArg(tid, a2, static_cast<unsigned long>(a3))};
    case SYS_creat: return {"creat", pathArg(tid, AT_FDCWD, r.rdi)};
    case SYS_open:
        if (opensForChange(a1)) return {"open", pathArg(tid, AT_FDCWD, r.rdi)};
        break;
    case SYS_openat:
        if (opensForChange(a2)) return {"open", pathArg(tid, a0, r.rsi)};
        break;
    default: break;
    }
    return {nullptr, ""};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: killat N DIRECTORY REPORT PROGRAM [ARGS...]\n");
        return 2;
    }
    const long killAt = std::atol(argv[1]);
    char real[PATH_MAX];
    if (!realpath(argv[2], real)) {
        std::perror("killat: directory");
        return 2;
    }
    const std::string under = std::string(real) + "/";
    std::FILE* report = std::fopen(argv[3], "w");
    if (!report) return 2;

    pid_t child = fork();
    if (child == 0) {
        if (const char* keys = std::getenv("KILLAT_STDIN")) {
            int fd = open(keys, O_RDONLY);
            if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
        }
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    // A break sent to the process group is for the program; killat stays to report.
    signal(SIGINT, SIG_IGN);
    int status = 0;
    waitpid(child, &status, 0);
    ptrace(PTRACE_SETOPTIONS, child, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC |
               PTRACE_O_EXITKILL);
    ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);

    const bool full = std::getenv("KILLAT_FULL") != nullptr;
    const bool torn = std::getenv("KILLAT_TORN") != nullptr;
    pid_t tearing = 0;  // the task whose write is cut to half, killed as the call returns
    const char* only = std::getenv("KILLAT_ONLY");
    std::set<pid_t> inCall, known = {child}, failing;
    long count = 0;
    bool killed = false;
    int exitStatus = -1;
    for (;;) {
        pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == child) exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            inCall.erase(tid);
            known.erase(tid);
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        int deliver = 0;
        const int sig = WSTOPSIG(status);
        if (sig == (SIGTRAP | 0x80)) {
            const bool entering = !inCall.count(tid);
            if (entering) inCall.insert(tid);
            else inCall.erase(tid);
            user_regs_struct regs;
            if (entering && !killed && ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0) {
                auto [name, path] = change(tid, regs);
                if (name && path.compare(0, under.size(), under) == 0 &&
                    (!only || path.find(only, under.size()) != std::string::npos)) {
                    ++count;
                    std::fprintf(report, "#%ld %s %s\n", count, name, path.c_str() + under.size());
                    const bool writes = std::strncmp(name, "write", 5) == 0 || std::strncmp(name, "pwrite", 6) == 0;
                    if (full && killAt > 0 && count >= killAt && writes) {
                        regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: nothing is written
                        ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
                        failing.insert(tid);
                    } else if (!full && count == killAt && torn && (regs.orig_rax == SYS_write || regs.orig_rax == SYS_pwrite64) &&
                               regs.rdx > 1) {
                        regs.rdx /= 2;
                        ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
                        tearing = tid;
                    } else if (!full && count == killAt) {
                        kill(child, SIGKILL);  // the call is not made: the tracee dies in this stop
                        killed = true;
                    }
                }
            } else if (!entering && tid == tearing) {
                kill(child, SIGKILL);
                killed = true;
                tearing = 0;
            } else if (!entering && failing.erase(tid) && ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0) {
                regs.rax = static_cast<unsigned long long>(-ENOSPC);
                ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
            }
        } else if (sig == SIGTRAP && (status >> 16) != 0) {
            // a clone, fork or exec event: the new task reports itself with a SIGSTOP
        } else if (sig == SIGSTOP && !known.count(tid)) {
            known.insert(tid);  // the first stop of a new task, not a signal to pass on
        } else {
            deliver = sig;
        }
        known.insert(tid);
        ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    std::fprintf(report, "total %ld %s %d\n", count, killed ? "killed" : "ended", exitStatus);
    std::fclose(report);
    return killed ? 137 : exitStatus;
}
