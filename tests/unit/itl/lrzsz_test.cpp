// sendFile and receiveFile against lrzsz's rx and sx, a peer written elsewhere, over a real
// descriptor line through the driver, on the real clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/dos/file.h"
#include "common/serial/line_mapping.h"
#include "common/pc/pc.h"
#include "common/serial/serial.h"
#include "netcall/itl/transfer.h"
#include "netcall/port_io.h"
#include "netcall/netcall.h"
#include "tests/support/itl_remote.h"
#include "tests/support/support.h"

namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The test is <= so that the last entry, which no colon follows, ends the loop by itself: for
    // /bin:/usr/bin the ends are 4 and 13, and start then becomes 14, past the length of 13.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// One lrzsz program on the far end of a socket pair whose near end is COM1 (fd:N).
class Peer {
public:
    Peer(const std::string& workDir, std::vector<std::string> args) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // The program speaks the protocol on its standard input and output, so both become the
            // socket. Its messages go to /dev/null.
            dup2(fds[1], 0);
            dup2(fds[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // _exit leaves without running the exit handlers or flushing the buffers that the
            // child inherited from the test process. 126 and 127 tell a bad directory from a
            // program that could not be started.
            if (chdir(workDir.c_str()) != 0) _exit(126);
            std::vector<char*> argv;
            // The pointers refer to the strings in `args`, which live until execvp replaces the
            // process; the list must end with a null pointer.
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // With the far end closed here, the child holds the remaining copy, and its exit is seen
        // as the end of the line.
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Peer() {
        // A reaped process is left alone, since its number may belong to another process by then.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int fd() const { return fd_; }
    // The exit status, waiting at most a few seconds; -1 when it had to be stopped.
    int finish() {
        // 100 checks 50 ms apart give about 5 seconds. A program still running after that is not
        // stopped here but by the destructor.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
};

struct RealLine {
    testsupport::TempDir dir;
    testsupport::ConsoleCapture capture;
    testsupport::EndThrows endThrows;
    Netcall nc;

    // env_ is set in the initialiser list, so the variable names the peer's descriptor by the time
    // the body opens the line.
    explicit RealLine(Peer& peer) : env_("VELMORA_COM1", "fd:" + std::to_string(peer.fd())) {
        nc.config.homePath = dir.path() + "/";
        pc::resetMachine();
        resetSerialDriver();
        std::string error;
        pc::attachOwnedLine(0, serial::openLine(0, error));
        installSerialHandler();
        setupSerialPort(1, 9600, 8, 1, 0, 0, 0, 1);
    }
    ~RealLine() {
        restoreSerialPort();
        pc::resetMachine();
        resetSerialDriver();
    }

private:
    testsupport::ScopedEnv env_;
};

TEST(Lrzsz, RxTakesWhatSendFileSends) {
    if (!onPath("rx")) GTEST_SKIP() << "rx (lrzsz) is not installed";
    testsupport::TempDir work;
    std::string content;
    for (int i = 0; i < 300; ++i) content += static_cast<char>(i % 23 == 0 ? '\n' : 'A' + i % 26);
    content += "\x80 end\n";
    testsupport::writeHostFile(work.file("SPOOL001.000"), content);

    Peer rx(work.path(), {"rx", "-b", "-c", "-q", "received"});
    RealLine line(rx);
    dos::File file = dos::File::openHost(work.file("SPOOL001.000"), "r", dos::CtrlZ::isData);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(sendFile(line.nc, file), 1);
    EXPECT_EQ(rx.finish(), 0);

    std::string expected = itltest::toWire(content);
    // The file ends on the wire with a NUL, and spaces fill the last block: 307 bytes would become
    // 384.
    expected += '\0';
    expected.resize((expected.size() + 127) / 128 * 128, ' ');
    EXPECT_EQ(testsupport::readHostFile(work.file("received")), expected);
    EXPECT_EQ(line.capture.text().find("Try"), std::string::npos);  // no block needed a second try
}

TEST(Lrzsz, ReceiveFileTakesWhatSxSends) {
    if (!onPath("sx")) GTEST_SKIP() << "sx (lrzsz) is not installed";
    testsupport::TempDir work;
    std::string content("first line\rsecond\0line\n\r", 24);
    content.append(200, 'z');
    testsupport::writeHostFile(work.file("outgoing"), content);

    Peer sx(work.path(), {"sx", "-b", "-q", "outgoing"});
    RealLine line(sx);
    dos::File spool = dos::File::openHost(work.file("SPOOL.IN"), "w", dos::CtrlZ::isData);
    EXPECT_EQ(receiveFile(line.nc, "Tech", spool), 1);
    // This has to come before finish(): sx waits for the ACK of its EOT before it can end with
    // status 0.
    sendByte(0x06, 0);  // the EOT's ACK is the caller's
    spool.close();
    EXPECT_EQ(sx.finish(), 0);

    // sx fills its last block with Ctrl-Z, which is data to the spool file.
    std::string wire = content;
    // 24 bytes and 200 letters make 224, which rounds up to 256, so 32 Ctrl-Z bytes are expected.
    wire.resize((wire.size() + 127) / 128 * 128, '\x1A');
    EXPECT_EQ(testsupport::readHostFile(work.file("SPOOL.IN")), itltest::spoolOnDisk(wire));
}

}  // namespace
