// netcall -a as a board runs it: two boards network through the emulated modem, and the
// answering board replies to a caller with the same bytes as citnode.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/dos/board_lock.h"
#include "common/dos/exit_status.h"
#include "netcall/itl/blocks.h"
#include "netcall/netcall.h"
#include "tests/support/board_plans.h"
#include "tests/support/child.h"
#include "tests/support/citadel_message.h"
#include "tests/support/support.h"
#include "tools/mkboard/board.h"

namespace {

using testsupport::occurrences;
using testsupport::readHostFile;
using testsupport::TempDir;
using testsupport::unusedPort;
using testsupport::writeHostFile;

const std::string messageDate = "Tue Dec 21 14:05:00 1993";  // survives the Citadel date fields whole

struct BoardSide {
    std::string name, id, phone;
};
const BoardSide homeBase{"Home Base", "1234", "5550001"};
const std::string farBoardPhone = "5550002";

mkboard::BoardMessage message(const std::string& author, const std::string& body, const std::string& recipient = "") {
    mkboard::BoardMessage m;
    m.author = author;
    m.recipient = recipient;
    m.date = messageDate;
    m.body = body;
    return m;
}

// A board sharing Lobby, Mail and Tech with one node, the other board.
mkboard::BoardSpec boardPlan(const std::string& name, const std::string& id, const std::string& other,
                             const std::string& otherPhone) {
    mkboard::BoardSpec plan = sharingBoardPlan(name, id, other, otherPhone);
    plan.systemName = name;
    return plan;
}

// The calling board: two Lobby messages, mail for the other board's sysop, one Tech message.
mkboard::BoardSpec callerPlan() {
    mkboard::BoardSpec plan = boardPlan("Home Base", "1234", "Far Board", farBoardPhone);
    plan.rooms[0].messages = {message("Ann", "First from Home Base.\n"), message("Al", "Second from Home Base.\n")};
    plan.rooms[1].messages = {message("Ann", "Mail for the far sysop.\n", "Sysop@Far Board")};
    plan.rooms[3].messages = {message("Ann", "Tech from Home Base.\n")};
    return plan;
}

// The answering board; with lobby, a Lobby message of its own as well as its mail.
mkboard::BoardSpec answererPlan(bool lobby) {
    mkboard::BoardSpec plan = boardPlan("Far Board", "5678", homeBase.name, homeBase.phone);
    if (lobby) plan.rooms[0].messages = {message("Bea", "From Far Board's Lobby.\n")};
    plan.rooms[1].messages = {message("Bea", "Mail for the home sysop.\n", "Sysop@Home Base")};
    return plan;
}

// A socket listening on a free port of 127.0.0.1, and that port.
int listenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
}

bool waitForText(const std::string& path, const std::string& text, int times, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string out = readHostFile(path);
        int seen = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++seen;
        if (seen >= times) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return std::to_string(tm.tm_year + 1900) + "," + std::to_string(tm.tm_mon + 1) + "," + std::to_string(tm.tm_mday);
}

// One board's directory and the netcall run on it.
struct Board {
    Board(const TempDir& dir, const std::string& name, const mkboard::BoardSpec& plan)
        : path(dir.file(name)), out(dir.file(name + ".out")) {
        makePlannedBoard(path, plan);
    }
    ChildSpec netcall(const std::vector<std::string>& args, const std::vector<std::string>& environment) const {
        std::vector<std::string> argv = {builtProgram("netcall/netcall"), "1", "2400"};
        argv.insert(argv.end(), args.begin(), args.end());
        return ChildSpec{argv, path, environment, out};
    }
    std::string file(const std::string& name) const { return readHostFile(path + "/" + name); }
    std::string output() const { return readHostFile(out); }
    std::string path, out;
};

// The answering board waiting for calls on the emulated modem's listening port.
struct Answerer {
    // A port found free may be taken by another test before the board listens on it: the board
    // then ends at once, and it is started again on another.
    Answerer(const TempDir& dir, bool lobby) : board(dir, "far", answererPlan(lobby)) {
        for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
            port = unusedPort();
            child = std::make_unique<Child>(board.netcall(
                {"-a"}, {"VELMORA_COM1=modem", "VELMORA_MODEM_LISTEN=127.0.0.1:" + std::to_string(port)}));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!(ready = waitForText(board.out, "Waiting for calls", 1, 0)) && child->wait(50) < 0 &&
                   std::chrono::steady_clock::now() < deadline) {
            }
        }
    }
    // A break between calls ends the run normally.
    int stop() {
        waitForText(board.out, "Waiting for calls", 2, 30000);
        child->signal(SIGINT);
        return child->wait(10000);
    }
    Board board;
    int port = 0;
    std::unique_ptr<Child> child;
    bool ready = false;
};

// What a caller hears: a relay between the caller and the answering side that records every
// byte the answering side sends.
class Recorder {
public:
    explicit Recorder(int targetPort) : target_(targetPort) {
        listen_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { relay(); });
    }
    ~Recorder() {
        heard();
        ::close(listen_);
    }
    int port() const { return port_; }
    // The bytes heard, once the call is over.
    std::string heard() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return heard_;
    }

private:
    void relay() {
        pollfd wait{listen_, POLLIN, 0};
        while (!stop_ && ::poll(&wait, 1, 100) == 0) {
        }
        if (stop_) return;
        int caller = ::accept(listen_, nullptr, nullptr);
        int node = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_));
        if (::connect(node, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            pollfd fds[2] = {{caller, POLLIN, 0}, {node, POLLIN, 0}};
            char buffer[4096];
            bool open = true;
            while (open && !stop_) {
                if (::poll(fds, 2, 100) <= 0) continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!fds[i].revents) continue;
                    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                    if (got <= 0) {
                        open = false;
                        break;
                    }
                    if (i == 1) heard_.append(buffer, static_cast<size_t>(got));
                    (void)!::write(fds[1 - i].fd, buffer, static_cast<size_t>(got));
                }
            }
        }
        ::close(node);
        ::close(caller);
    }

    int target_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::string heard_;
};

// A caller tries stabilisation again when its answer is slow: one answer stands for them all.
std::string withOneStabilisation(std::string heard) {
    const std::string answer = "\xF8\xF2\xBA";
    while (heard.compare(answer.size(), answer.size(), answer) == 0) heard.erase(0, answer.size());
    return heard;
}

// A caller driven by hand on a socket: just far enough into a call for what a test needs.
class HandCaller {
public:
    explicit HandCaller(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~HandCaller() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { (void)!::write(fd_, bytes.data(), bytes.size()); }
    // Reads until `until` has been heard (empty: until the line closes) or timeoutMs passes.
    std::string hear(const std::string& until, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (until.empty() || heard_.find(until) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[512];
            ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                closed_ = true;
                break;
            }
            heard_.append(buffer, static_cast<size_t>(got));
        }
        return heard_;
    }
    bool closed() const { return closed_; }
    // Stabilisation, its ACK, and the I.D. block naming `node`.
    void introduce(const std::string& node) {
        send("\x07\x0D\x45");
        hear("\xF8\xF2\xBA", 10000);
        send("\x06");
        send(itlBlock(std::string("4321") + '\0' + node));
    }
    // A request block as the caller frames it: SOH, 1, 0xFE, the text padded, CRC, EOT.
    static std::string itlBlock(const std::string& text) {
        ItlBlock data;
        data.fill(' ');
        std::copy(text.begin(), text.end(), data.begin());
        data[text.size()] = 0;
        const uint16_t crc = blockChecksum(data);
        return std::string("\x01\x01\xFE") + std::string(data.begin(), data.end()) + static_cast<char>(crc >> 8) +
               static_cast<char>(crc & 0xFF) + "\x04";
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string heard_;
};

// The calling board dials the other by its phone-book number.
int call(const TempDir& dir, const Board& caller, int port, const std::string& protocol) {
    writeHostFile(dir.file("phonebook"), farBoardPhone + " 127.0.0.1:" + std::to_string(port) + "\n");
    Child netcall(caller.netcall({}, {"VELMORA_COM1=modem", "VELMORA_PHONEBOOK=" + dir.file("phonebook"),
                                      "VELMORA_PROTOCOL=" + protocol}));
    return netcall.wait(120000);
}

// Two boards, the caller's line to the answering one through faultline, which cuts the first
// call after `cutAfter` bytes going `direction` (up: from the caller); later calls pass whole.
struct CutCall {
    CutCall(const std::string& direction, long cutAfter) {
        std::vector<std::string> argv = {builtProgram("tools/faultline/faultline"), "--listen", "0", "--port-file",
                                         dir.file("relay.port"), "--target", "127.0.0.1:" + std::to_string(far.port),
                                         "--connections", "3", "--accept-timeout", "120", "--log", dir.file("relay.log"),
                                         "--direction", direction, "--cut-after", std::to_string(cutAfter),
                                         "--faulty", "1"};
        relay = std::make_unique<Child>(ChildSpec{argv, "", {}, dir.file("relay.out")});
        relayPort = std::atoi(portWrittenTo(dir.file("relay.port")).c_str());
    }
    bool completed() const {
        return home.file("NET/NETLIST").find("Far Board," + farBoardPhone + ",2400," + today()) != std::string::npos;
    }
    // One run of the caller; a second when the first did not complete the call.
    void callUntilCompleted(const std::string& protocol) {
        const auto started = std::chrono::steady_clock::now();
        for (int run = 0; run < 2 && !completed(); ++run) {
            statuses.push_back(call(dir, home, relayPort, protocol));
            outputs += home.output();
        }
        stopped = far.stop();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    TempDir dir;
    Board home{dir, "home", callerPlan()};
    Answerer far{dir, true};
    std::unique_ptr<Child> relay;
    int relayPort = 0;
    std::vector<int> statuses;
    std::string outputs;
    int stopped = -1;
    double seconds = 0;
};

}  // namespace

class TwoBoards : public ::testing::TestWithParam<std::string> {};

TEST_P(TwoBoards, OneCallsTheOtherAnswersAndEachHoldsTheOthersMessages) {
    TempDir dir;
    Board home(dir, "home", callerPlan());
    Answerer far(dir, true);
    ASSERT_TRUE(far.ready) << far.board.output();
    ASSERT_EQ(call(dir, home, far.port, GetParam()), 0) << home.output();
    EXPECT_EQ(far.stop(), 0) << far.board.output();

    // Each board holds the other's messages field for field: author, recipient, date, room,
    // the sending node, body.
    auto stored = [](const std::string& author, const std::string& recipient, const std::string& room,
                     const std::string& node) {
        return "\n" + author + "\n" + recipient + "\n" + messageDate + "\n" + room + "\n" + node + "\n\n\n\n\n";
    };
    const std::string farLobby = far.board.file("ROOM.000");
    EXPECT_NE(farLobby.find(stored("Ann", "", "Lobby", "Home Base") + "First from Home Base.\n"), std::string::npos);
    EXPECT_NE(farLobby.find(stored("Al", "", "Lobby", "Home Base") + "Second from Home Base.\n"), std::string::npos);
    EXPECT_NE(far.board.file("ROOM.003").find(stored("Ann", "", "Tech", "Home Base") + "Tech from Home Base.\n"),
              std::string::npos);
    EXPECT_NE(far.board.file("ROOM.001").find(stored("Ann", "Sysop", "Mail", "Home Base")), std::string::npos);
    EXPECT_NE(home.file("ROOM.000").find(stored("Bea", "", "Lobby", "Far Board") + "From Far Board's Lobby.\n"),
              std::string::npos);
    EXPECT_NE(home.file("ROOM.001").find(stored("Bea", "Sysop", "Mail", "Far Board")), std::string::npos);

    // Both sides' bookkeeping: last-sent numbers, call dates, the session results.
    EXPECT_EQ(home.file("NET/NETROOMS.000"), "Lobby,000,0,2\r\nMail,001,0,1\r\nTech,003,0,1\r\n");
    EXPECT_EQ(far.board.file("NET/NETROOMS.000"), "Lobby,000,0,1\r\nMail,001,0,1\r\nTech,003,0,0\r\n");
    EXPECT_NE(home.file("NET/NETLIST").find("Far Board," + farBoardPhone + ",2400," + today() + "\r\n"),
              std::string::npos);
    EXPECT_NE(far.board.file("NET/NETLIST").find("Home Base," + homeBase.phone + ",2400," + today() + "\r\n"),
              std::string::npos);
    const std::string homeResults = home.file("ROOM.002"), farResults = far.board.file("ROOM.002");
    EXPECT_NE(homeResults.find("Call to Far Board successfully completed:"), std::string::npos) << homeResults;
    EXPECT_NE(homeResults.find("        4 messages sent, 2 received."), std::string::npos) << homeResults;
    EXPECT_NE(farResults.find("Call to Home Base successfully completed:"), std::string::npos) << farResults;
    EXPECT_NE(farResults.find("        2 messages sent, 4 received."), std::string::npos) << farResults;
    EXPECT_TRUE(std::filesystem::is_empty(home.path + "/TMP"));
    EXPECT_TRUE(std::filesystem::is_empty(far.board.path + "/TMP"));
}

INSTANTIATE_TEST_SUITE_P(BothTransferModes, TwoBoards, ::testing::Values("xmodem", "wxmodem"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

namespace {

// A stage of a call where the relay cuts it.
struct CutStage {
    const char* name;  // the test's name
    const char* direction;
    long cutAfter;
};
// Byte counts of a clean call: about 2330 up and 1770 down. A cut in the caller's own rooms or
// at role reversal costs the caller a minute of tries on the dead line: those stages are left
// to answer mode's tests on the virtual clock.
const CutStage cutStages[] = {
    {"InTheId", "up", 150},
    {"AtTheCallersMailConfirmation", "down", 600},
    {"InTheAnswerersLobby", "down", 1150},
    {"InTheAnswerersMailAfterItsLobby", "down", 1400},
    {"BeforeTheEnd", "up", 2250},
};

using CutCase = std::tuple<CutStage, const char*>;

}  // namespace

class CutCallBetweenTwoBoards : public ::testing::TestWithParam<CutCase> {};

// The call cut at a stage, from either end; the next call completes it. Each message of either
// board is then held by the other exactly once: what a cut call delivered was kept, what it did
// not was sent again, and what was sent again was not stored twice.
TEST_P(CutCallBetweenTwoBoards, TheNextCallStoresEveryMessageOnce) {
    const CutStage& stage = std::get<0>(GetParam());
    CutCall c(stage.direction, stage.cutAfter);
    ASSERT_TRUE(c.far.ready && c.relayPort) << stage.name;
    c.callUntilCompleted(std::get<1>(GetParam()));

    SCOPED_TRACE("relay: " + readHostFile(c.dir.file("relay.log")));
    for (int status : c.statuses) EXPECT_EQ(status, 0) << c.outputs;
    ASSERT_TRUE(c.completed()) << c.outputs << c.far.board.output();
    EXPECT_EQ(c.stopped, 0) << c.far.board.output();
    const std::string farLobby = c.far.board.file("ROOM.000"), homeLobby = c.home.file("ROOM.000");
    EXPECT_EQ(occurrences(farLobby, "First from Home Base.\n"), 1u);
    EXPECT_EQ(occurrences(farLobby, "Second from Home Base.\n"), 1u);
    EXPECT_EQ(occurrences(c.far.board.file("ROOM.003"), "Tech from Home Base.\n"), 1u);
    EXPECT_EQ(occurrences(c.far.board.file("ROOM.001"), "\nAnn\nSysop\n"), 1u);
    EXPECT_EQ(occurrences(homeLobby, "From Far Board's Lobby.\n"), 1u);
    EXPECT_EQ(occurrences(c.home.file("ROOM.001"), "\nBea\nSysop\n"), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(c.home.path + "/TMP"));
    EXPECT_TRUE(std::filesystem::is_empty(c.far.board.path + "/TMP"));
    std::printf("%-42s %zu runs, %.0f s\n%s", stage.name, c.statuses.size(), c.seconds,
                readHostFile(c.dir.file("relay.log")).c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryStage, CutCallBetweenTwoBoards,
                         ::testing::Combine(::testing::ValuesIn(cutStages), ::testing::Values("xmodem", "wxmodem")),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// The same caller, once against citnode and once against the answering board, each with the
// same mail to send: what the caller hears is the same, byte for byte.
TEST(AnswerMode, RepliesAsCitnodeDoes) {
    TempDir dir;
    const std::string mail =
        citadelMessage("Bea", "Mail", "Mail for the home sysop.\n", "Sysop", "Far Board", "5678");
    std::filesystem::create_directories(dir.file("rooms"));
    writeHostFile(dir.file("rooms/Mail"), mail);
    std::vector<std::string> argv = {builtProgram("tools/citnode/citnode"), "--listen", "0", "--port-file",
                                     dir.file("port"), "--rooms", dir.file("rooms"), "--request-check-mail",
                                     "--timeout", "30", "--accept-timeout", "60"};
    Child citnode(ChildSpec{argv, "", {}, dir.file("citnode.out")});
    const std::string citnodePort = portWrittenTo(dir.file("port"));
    ASSERT_FALSE(citnodePort.empty()) << readHostFile(dir.file("citnode.out"));

    Board first(dir, "first", callerPlan());
    Recorder toCitnode(std::stoi(citnodePort));
    ASSERT_EQ(call(dir, first, toCitnode.port(), "wxmodem"), 0) << first.output();
    const std::string citnodeSent = withOneStabilisation(toCitnode.heard());

    Board second(dir, "second", callerPlan());
    Answerer far(dir, false);
    ASSERT_TRUE(far.ready) << far.board.output();
    Recorder toAnswerer(far.port);
    ASSERT_EQ(call(dir, second, toAnswerer.port(), "wxmodem"), 0) << second.output();
    const std::string answererSent = withOneStabilisation(toAnswerer.heard());
    EXPECT_EQ(far.stop(), 0);

    EXPECT_NE(citnodeSent.find("Mail for the home sysop.\r"), std::string::npos);  // the mail went out
    EXPECT_EQ(answererSent, citnodeSent);
}

// Between calls the board is free for the other programs; a call that comes while one of them
// holds it is refused, and nothing is written.
TEST(AnswerMode, BoardLockIsHeldOnlyDuringACall) {
    TempDir dir;
    Answerer far(dir, true);
    ASSERT_TRUE(far.ready) << far.board.output();
    const std::string results = far.board.file("ROOM.002"), netlist = far.board.file("NET/NETLIST");
    dos::BoardLock other;
    ASSERT_TRUE(other.acquire(far.board.path + "/", 0));  // use2vel or netedit may run now

    HandCaller caller(far.port);
    ASSERT_TRUE(caller.connected());
    caller.introduce("Home Base");
    const std::string refusal = HandCaller::itlBlock(std::string(1, '\0') + "Board busy");
    EXPECT_NE(caller.hear("", 20000).find(refusal), std::string::npos);
    EXPECT_TRUE(caller.closed());  // and hung up
    other.release();

    EXPECT_EQ(far.stop(), 0) << far.board.output();
    EXPECT_EQ(far.board.file("ROOM.002"), results);
    EXPECT_EQ(far.board.file("NET/NETLIST"), netlist);
    EXPECT_FALSE(std::filesystem::exists(far.board.path + "/NET/NETCALL.LOG"));
    EXPECT_TRUE(std::filesystem::is_empty(far.board.path + "/TMP"));
}

// A caller cut off after its I.D., and a board that redials three seconds later: the dead call
// ends at once, the modem answers nobody while it is being ended, and the new call completes.
TEST(AnswerMode, ARedialRightAfterACutCompletes) {
    TempDir dir;
    Board home(dir, "home", callerPlan());
    Answerer far(dir, true);
    ASSERT_TRUE(far.ready) << far.board.output();
    {
        HandCaller cut(far.port);
        ASSERT_TRUE(cut.connected());
        cut.introduce("home base");
        ASSERT_NE(cut.hear("\x06" "C", 10000).find("\x06" "C"), std::string::npos) << far.board.output();
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(call(dir, home, far.port, "xmodem"), 0) << home.output();
    EXPECT_NE(home.file("NET/NETLIST").find("Far Board," + farBoardPhone + ",2400," + today()), std::string::npos)
        << home.output() << far.board.output();
    EXPECT_NE(home.output().find("Call Stabilized."), std::string::npos);
    EXPECT_EQ(home.output().find("Call NOT Stabilized."), std::string::npos) << home.output();
    EXPECT_EQ(far.stop(), 0) << far.board.output();
}

// A node bound to its address in NET\NODEADDR: a caller elsewhere who gives its name is an
// unknown node, and the console says where the call came from.
TEST(AnswerMode, BoundNodeCallingFromElsewhereIsRefused) {
    TempDir dir;
    Answerer far(dir, true);
    ASSERT_TRUE(far.ready) << far.board.output();
    writeHostFile(far.board.path + "/NET/NODEADDR", "Home Base,127.0.0.2\n");
    HandCaller caller(far.port);
    ASSERT_TRUE(caller.connected());
    caller.introduce("Home Base");
    const std::string refusal = HandCaller::itlBlock(std::string(1, '\0') + "Unknown node");
    EXPECT_NE(caller.hear("", 20000).find(refusal), std::string::npos);
    EXPECT_EQ(far.stop(), 0);
    EXPECT_NE(far.board.output().find("Call from Home Base at 127.0.0.1 refused"), std::string::npos)
        << far.board.output();
    EXPECT_FALSE(std::filesystem::exists(far.board.path + "/NET/NETCALL.LOG"));
}

// A stop during a call (systemctl stop sends SIGTERM) ends the call in order, as a break of a
// call made does: the abort logged and posted, no call date, nothing left in TMP. A stop is
// how a service ends, so the status is 0.
TEST(AnswerMode, StopDuringACallEndsTheCallThenTheRunWithZero) {
    TempDir dir;
    Answerer far(dir, true);
    ASSERT_TRUE(far.ready) << far.board.output();
    const std::string netlist = far.board.file("NET/NETLIST");
    HandCaller caller(far.port);
    ASSERT_TRUE(caller.connected());
    caller.introduce("home base");
    ASSERT_NE(caller.hear("\x06" "C", 10000).find("\x06" "C"), std::string::npos) << far.board.output();
    far.child->signal(SIGTERM);
    EXPECT_EQ(far.child->wait(20000), 0) << far.board.output();
    EXPECT_NE(far.board.file("ROOM.002").find("Net session aborted!"), std::string::npos);
    EXPECT_EQ(far.board.file("NET/NETLIST"), netlist);
    EXPECT_TRUE(std::filesystem::is_empty(far.board.path + "/TMP"));
}

// A listening socket held by the test, so that the port is taken for the program.
struct TakenPort {
    TakenPort() : fd(listenOnLoopback(number)), port(std::to_string(number)) {}
    ~TakenPort() { ::close(fd); }
    int number = 0;
    int fd;
    std::string port;
};

// The answering service that cannot start says which setting is wrong and ends with that
// setting's status, never 0: systemd then shows a failed unit instead of one that ended.
TEST(AnswerMode, StartFailuresEndWithTheSettingsStatusAndNameIt) {
    namespace status = dos::exit_status;
    TempDir dir;
    Board board(dir, "far", answererPlan(false));
    TakenPort taken;
    struct Case {
        std::vector<std::string> environment;
        int status;
        std::string named;
    };
    const Case cases[] = {
        {{"VELMORA_COM1=modem"}, status::unusableLine, "VELMORA_MODEM_LISTEN"},
        {{"VELMORA_COM1=modem", "VELMORA_MODEM_LISTEN=port"}, status::unusableLine, "VELMORA_MODEM_LISTEN"},
        {{"VELMORA_COM1=serial0"}, status::unusableLine, "VELMORA_COM1=\"serial0\""},
        {{"VELMORA_COM1=/nonexistent/ttyUSB7"}, status::lineNotOpened, "VELMORA_COM1=\"/nonexistent/ttyUSB7\""},
        {{"VELMORA_COM1=fd:987"}, status::lineNotOpened, "VELMORA_COM1=\"fd:987\""},
        {{"VELMORA_COM1=listen:" + taken.port}, status::lineNotOpened, "VELMORA_COM1=\"listen:" + taken.port + "\""},
        {{"VELMORA_COM1=modem", "VELMORA_MODEM_LISTEN=127.0.0.1:" + taken.port}, status::lineNotOpened,
         "VELMORA_MODEM_LISTEN=\"127.0.0.1:" + taken.port + "\""},
        {{"VELMORA_COM1=listen:" + taken.port, "VELMORA_MAIL_KEY=short"}, status::unusableMailKey, "VELMORA_MAIL_KEY"},
    };
    for (const Case& c : cases) {
        Child child(board.netcall({"-a"}, c.environment));
        EXPECT_EQ(child.wait(10000), c.status) << c.named << "\n" << board.output();
        EXPECT_NE(board.output().find(c.named), std::string::npos) << board.output();
    }
    // No VELMO.SYS: the directory is no board.
    Child child(ChildSpec{{builtProgram("netcall/netcall"), "1", "2400", "-a"}, dir.path(),
                          {"VELMORA_COM1=listen:" + taken.port}, board.out});
    EXPECT_EQ(child.wait(10000), answerConfigMissingStatus) << board.output();
    EXPECT_NE(board.output().find("VELMO.SYS file not found"), std::string::npos) << board.output();
}

// A stop while the service waits for a caller ends it within a few seconds, with 0, on every
// kind of line: the emulated modem's rings, a listen: line's accept, and a descriptor whose
// caller has not spoken yet.
TEST(AnswerMode, StopWhileWaitingEndsTheRunOnEveryLine) {
    TempDir dir;
    Board board(dir, "far", answererPlan(false));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);  // inherited by the child
    const struct {
        std::vector<std::string> environment;
        std::string waiting;
    } lines[] = {
        {{"VELMORA_COM1=modem", "VELMORA_MODEM_LISTEN=127.0.0.1:" + std::to_string(unusedPort())}, "Waiting for calls"},
        {{"VELMORA_COM1=listen:" + std::to_string(unusedPort())}, "Waiting for a call on port"},
        {{"VELMORA_COM1=fd:" + std::to_string(pair[1])}, "Answering call stabilization"},
    };
    for (const auto& line : lines) {
        Child child(board.netcall({"-a"}, line.environment));
        ASSERT_TRUE(waitForText(board.out, line.waiting, 1, 10000)) << board.output();
        const auto stopped = std::chrono::steady_clock::now();
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(10000), 0) << line.environment[0] << "\n" << board.output();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5)) << line.environment[0];
        EXPECT_NE(board.output().find("No longer answering calls."), std::string::npos) << board.output();
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

// One modem both ways, on a real line: the answering board, at its --call-at time (this
// minute), stops answering, calls citnode through the emulated modem as a run without -a
// does, posts the results and answers again; a stop then ends it with 0.
TEST(AnswerMode, CallsAtItsTimeOnTheSameModemAndAnswersAgain) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("rooms"));
    std::filesystem::create_directories(dir.file("received"));
    std::vector<std::string> argv = {builtProgram("tools/citnode/citnode"), "--listen", "0", "--port-file",
                                     dir.file("port"), "--rooms", dir.file("rooms"), "--out", dir.file("received"),
                                     "--timeout", "30", "--accept-timeout", "60"};
    Child citnode(ChildSpec{argv, "", {}, dir.file("citnode.out")});
    const std::string citnodePort = portWrittenTo(dir.file("port"));
    if (citnodePort.empty()) GTEST_SKIP() << "citnode did not start: " << readHostFile(dir.file("citnode.out"));
    writeHostFile(dir.file("phonebook"), homeBase.phone + " 127.0.0.1:" + citnodePort + "\n");

    // A time counts for its whole minute: this one, unless it is about to end.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (local.tm_sec >= 55) {
        std::this_thread::sleep_for(std::chrono::seconds(61 - local.tm_sec));
        now = std::time(nullptr);
        localtime_r(&now, &local);
    }
    char minute[8];
    std::snprintf(minute, sizeof minute, "%02d:%02d", local.tm_hour, local.tm_min);

    Board far(dir, "far", answererPlan(false));
    Child answering(far.netcall({"-a", "--call-at", minute},
                                {"VELMORA_COM1=modem", "VELMORA_MODEM_LISTEN=127.0.0.1:" + std::to_string(unusedPort()),
                                 "VELMORA_PHONEBOOK=" + dir.file("phonebook")}));
    ASSERT_TRUE(waitForText(far.out, "NETWORKING COMPLETED!", 1, 20000)) << far.output();
    // Its time had come at the start: it answers only after the calls.
    ASSERT_TRUE(waitForText(far.out, "Waiting for calls", 1, 5000)) << far.output();
    answering.signal(SIGTERM);
    EXPECT_EQ(answering.wait(10000), 0) << far.output();

    const std::string output = far.output();
    EXPECT_LT(output.find("No longer answering: the calls of " + std::string(minute)), output.find("Dialing Home Base"));
    EXPECT_LT(output.find("NETWORKING COMPLETED!"), output.find("Waiting for calls"));
    EXPECT_NE(far.file("ROOM.002").find("Call to Home Base successfully completed:"), std::string::npos) << output;
    EXPECT_NE(far.file("NET/NETLIST").find("Home Base," + homeBase.phone + ",2400," + today() + "\r\n"),
              std::string::npos);
    EXPECT_NE(readHostFile(dir.file("received/Mail")).find("Mail for the home sysop."), std::string::npos)
        << readHostFile(dir.file("citnode.out"));
    EXPECT_TRUE(std::filesystem::is_empty(far.path + "/TMP"));
}
