// Starting and stopping the test news server and its TLS terminator.
#include "tests/e2e/newsfetch/news_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace newstest {

namespace {

// Runs the real servers the tests talk to: INN, started by a script that prints its two ports, and
// socat, which takes TLS connections and passes them on. Both constructors leave a reason in
// failure_ instead of throwing, so callers must look at it before using a port. Small blocking
// socket helpers serve both: connectTo returns a descriptor the caller must close, or -1, and is
// also how the code finds out whether a port answers.
int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Reads byte by byte so that nothing after the line end is taken from the socket. The '\r' stays
// on the line, and a closed connection gives what came so far, possibly nothing, which no status
// check matches.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

bool sendText(int fd, const std::string& text) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

std::string wireText(const std::string& article) {
    std::istringstream lines(article);
    std::string wire, line;
    while (std::getline(lines, line)) wire += (line.starts_with(".") ? "." : "") + line + "\r\n";
    return wire;
}

InnServer::InnServer() {
    // innd and nnrpd run as news and must reach their directory.
    chmod(dir_.path().c_str(), 0755);
    const std::string errors = dir_.file("start.err");
    const std::string command = std::string("'") + START_INN_SCRIPT + "' '" + dir_.file("inn") + "' 2>'" + errors + "'";
    FILE* script = popen(command.c_str(), "r");
    char ports[64] = {};
    bool read = script && std::fgets(ports, sizeof ports, script);
    // pclose waits for the script and gives its exit status, so the ports count only if the script
    // also ended well.
    int status = script ? pclose(script) : -1;
    if (!read || status != 0 || std::sscanf(ports, "%d %d", &feedPort_, &readPort_) != 2) {
        failure_ = "INN could not be started: " + testsupport::readHostFile(errors);
        return;
    }
}

InnServer::~InnServer() {
    // The port stays 0 unless the start got as far as reading both ports, and then there is
    // nothing to stop.
    if (readPort_ == 0) return;
    testsupport::runIn(dir_.path(), {dir_.file("inn/stop.sh")});
    // Their files are removed with the directory once they have let go of them.
    for (int i = 0; i < 50 && connectTo(readPort_) >= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool InnServer::post(const std::string& messageId, const std::string& article) {
    int fd = connectTo(feedPort_);
    if (fd < 0) return false;
    // The && chain keeps the dialogue in step: greeting, offer, consent. The article follows only
    // after 335, and a refused offer makes the result false.
    bool taken = readLine(fd).starts_with("200") && sendText(fd, "IHAVE " + messageId + "\r\n") &&
                 readLine(fd).starts_with("335");
    if (taken) taken = sendText(fd, wireText(article) + ".\r\n") && readLine(fd).starts_with("235");
    sendText(fd, "QUIT\r\n");
    close(fd);
    return taken;
}

TlsTerminator::TlsTerminator(int plainPort) {
    bool made = testsupport::runIn(dir_.path(), {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                                                 "ec_paramgen_curve:P-256", "-out", "key.pem"})
                    .status == 0 &&
                testsupport::runIn(dir_.path(), {"openssl", "req", "-x509", "-key", "key.pem", "-days", "2",
                                                 "-subj", "/CN=127.0.0.1", "-addext",
                                                 "subjectAltName=IP:127.0.0.1", "-out", "cert.pem"})
                        .status == 0;
    // The certificate names the address as an IP because clients connect to 127.0.0.1. It is
    // signed with its own key, so the same file serves as the CA.
    if (!made) {
        failure_ = "openssl could not make a certificate";
        return;
    }
    port_ = testsupport::unusedPort();
    // With fork, socat handles each connection in a child and keeps listening, so the trial
    // connection below doesn't use the listener up.
    const std::string listen = "OPENSSL-LISTEN:" + std::to_string(port_) +
                               ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + dir_.file("cert.pem") +
                               ",key=" + dir_.file("key.pem");
    const std::string target = "TCP:127.0.0.1:" + std::to_string(plainPort);
    pid_ = fork();
    if (pid_ == 0) {
        const std::string log = dir_.file("socat.log");
        execlp("socat", "socat", "-lf", log.c_str(), listen.c_str(), target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Tries for about five seconds, 100 times 50 ms, but stops early if the child has ended, as it
    // does with 127 when socat can't be run.
    for (int i = 0; i < 100; ++i) {
        int fd = connectTo(port_);
        if (fd >= 0) {
            close(fd);
            return;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure_ = "socat did not listen on 127.0.0.1:" + std::to_string(port_);
}

TlsTerminator::~TlsTerminator() {
    // pid_ is -1 when no child was started, and kill with -1 would signal every process this one
    // may reach.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace newstest
