// netcall run as a board runs it, against citnode over the emulated modem on loopback.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/board_plans.h"
#include "tests/support/child.h"
#include "tests/support/citadel_message.h"
#include "tests/support/support.h"
#include "tests/support/tcp_peer.h"
#include "tools/mkboard/board.h"

namespace {

using testsupport::readHostFile;
using testsupport::TempDir;
using testsupport::occurrences;
using testsupport::writeHostFile;

// Byte that closes each field of a stored message. The checks below put it before a field's
// letter, and where the whole value matters also after it, so "RLobby" between two of them cannot
// match a longer room name.
const char terminator = '\x80';

// A board with one node to call, and a citnode with rooms of its own to answer it.
struct Exchange {
    // Declared first because board and out are built from it. Members are destroyed in reverse
    // order, so node goes before the directory it works in.
    TempDir dir;
    std::string board = dir.file("board");
    std::string out = dir.file("received");
    std::unique_ptr<Child> node;

    // The order matters: room files exist before citnode starts, and the phone book comes last
    // because the port is known only once citnode runs. A netcall may be started as soon as the
    // constructor returns.
    explicit Exchange(const std::vector<std::string>& nodeOptions = {}) {
        mkboard::BoardSpec plan = exchangeBoardPlan();
        plan.helpFile = std::string(VELMORA_SOURCE_DIR) + "/netcall/netcall.hlp";
        makePlannedBoard(board, plan);

        std::filesystem::create_directories(dir.file("rooms"));
        // The second message spells the room LOBBY, yet FullExchange expects both in the board's
        // Lobby, so the match has to ignore case.
        writeHostFile(dir.file("rooms/Lobby"), citadelMessage("Ann", "Lobby", "First from the node.\nTwo lines.") +
                                                   citadelMessage("Bob", "LOBBY", "Second from the node."));
        writeHostFile(dir.file("rooms/Mail"), citadelMessage("Cid", "Mail", "Private reply.", "Sysop"));

        // Port 0 lets the system pick a free port, so runs side by side do not collide; citnode
        // reports the choice through the port file.
        std::vector<std::string> argv = {builtProgram("tools/citnode/citnode"), "--listen", "0",
                                         "--port-file", dir.file("port"), "--rooms", dir.file("rooms"),
                                         "--out", out, "--transcript", dir.file("transcript"),
                                         "--timeout", "30", "--accept-timeout", "60"};
        argv.insert(argv.end(), nodeOptions.begin(), nodeOptions.end());
        node = std::make_unique<Child>(ChildSpec{argv, "", {}, dir.file("citnode.out")});
        const std::string port = portWrittenTo(dir.file("port"));
        // Ties the number in the board plan, 5551234, to this run's citnode. The terminal test
        // dials the same number by hand.
        writeHostFile(dir.file("phonebook"), "5551234 127.0.0.1:" + port + "\n");
    }

    // Builds the description without starting anything; the caller makes a Child from it. The
    // protocol reaches netcall through the environment, not the command line.
    ChildSpec netcall(const std::string& protocol = "xmodem") const {
        return ChildSpec{{builtProgram("netcall/netcall"), "1", "2400"},
                         board,
                         {"VELMORA_COM1=modem", "VELMORA_PHONEBOOK=" + dir.file("phonebook"),
                          "VELMORA_PROTOCOL=" + protocol},
                         dir.file("netcall.out")};
    }
    std::string file(const std::string& name) const { return readHostFile(board + "/" + name); }
    // Reads the file afresh at each call, so it can be polled while netcall is still running.
    std::string output() const { return readHostFile(dir.file("netcall.out")); }
};

// Local date without zero padding, as NETLIST holds it. tm_year counts from 1900 and tm_mon from
// 0, so 93, 11 and 21 give "1993,12,21".
std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return std::to_string(tm.tm_year + 1900) + "," + std::to_string(tm.tm_mon + 1) + "," + std::to_string(tm.tm_mday);
}

}  // namespace

class FullExchange : public ::testing::TestWithParam<std::string> {};

TEST_P(FullExchange, RoomsTravelBothWaysAndTheBoardKeepsCount) {
    Exchange exchange;
    Child netcall(exchange.netcall(GetParam()));
    // ASSERT rather than EXPECT: the files read below mean nothing unless netcall has ended well.
    ASSERT_EQ(netcall.wait(120000), 0) << exchange.output();
    // The node must have ended too before its received files are read, or they might be
    // incomplete.
    EXPECT_EQ(exchange.node->wait(10000), 0) << readHostFile(exchange.dir.file("citnode.out")) << exchange.output();

    // What the node received: our three Lobby messages, the mail for it, the Tech message.
    const std::string lobby = readHostFile(exchange.out + "/Lobby");
    // The explicit std::string is needed: a char plus a string literal would be pointer
    // arithmetic, not joining.
    EXPECT_EQ(occurrences(lobby, std::string(1, terminator) + "RLobby" + terminator), 3u) << lobby;
    EXPECT_EQ(occurrences(lobby, std::string(1, terminator) + "NHome Base" + terminator + "O1234"), 3u);
    EXPECT_NE(readHostFile(exchange.out + "/Mail").find("Mail for the node's sysop."), std::string::npos);
    // Counting M fields counts messages here, and the plan puts one message in Tech.
    EXPECT_EQ(occurrences(readHostFile(exchange.out + "/Tech"), std::string(1, terminator) + "M"), 1u);

    // What the board received, in the rooms of the same names, and its bookkeeping.
    const std::string lobbyRoom = exchange.file("ROOM.000");
    EXPECT_NE(lobbyRoom.find("First from the node.\nTwo lines."), std::string::npos);
    EXPECT_NE(lobbyRoom.find("\nAnn\n\nTue Dec 21 14:05:00 1993\nLobby\nCitadel Demo\n"), std::string::npos);
    EXPECT_NE(lobbyRoom.find("Second from the node."), std::string::npos);
    const std::string roomlist = exchange.file("roomlist");
    // The last number is the message count: Lobby had 3 and gained 2, which makes 5; Mail had 1
    // and gained 1, which makes 2.
    EXPECT_NE(roomlist.find("Lobby,1,1,5\r\n"), std::string::npos) << roomlist;
    EXPECT_NE(roomlist.find("Mail,0,1,2\r\n"), std::string::npos) << roomlist;
    // The last numbers add up to the five messages sent. Lobby shows 3 although the room now holds
    // 5, so the two that came from the node are not included. Room 002 is absent because the plan
    // does not share it.
    EXPECT_EQ(exchange.file("NET/NETROOMS.000"), "Lobby,000,0,3\r\nMail,001,0,1\r\nTech,003,0,1\r\n");
    EXPECT_NE(exchange.file("NET/NETLIST").find("Citadel Demo,5551234,2400," + today() + "\r\n"), std::string::npos);

    // The results posted into room 2, and nothing left in TMP.
    const std::string system = exchange.file("ROOM.002");
    EXPECT_NE(system.find("Call to Citadel Demo successfully completed:"), std::string::npos) << system;
    // Sent is 3 from Lobby, 1 from Mail and 1 from Tech; received is 2 for Lobby and 1 for Mail.
    EXPECT_NE(system.find("        5 messages sent, 3 received."), std::string::npos) << system;
    // is_empty throws when the directory does not exist, so TMP must remain, merely without
    // contents.
    EXPECT_TRUE(std::filesystem::is_empty(exchange.board + "/TMP"));
    EXPECT_NE(exchange.output().find("\nNETWORKING COMPLETED!\n"), std::string::npos);
}

// The parameter doubles as the test name, which googletest limits to letters, digits and
// underscores. A protocol name with a hyphen would need converting here.
INSTANTIATE_TEST_SUITE_P(BothTransferModes, FullExchange, ::testing::Values("xmodem", "wxmodem"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A node that misbehaves in one way: what netcall must show, and whether the rooms the node
// sends still arrive whole (in the same call or in the next one).
struct Misbehaviour {
    // Becomes part of the test name as well, so it must be unique and free of spaces.
    const char* name;
    // Appended to citnode's command line after the common options.
    std::vector<std::string> options;
    std::vector<std::string> shown;  // texts netcall's output must hold, as often as listed
    bool roomsArrive;
    // A failing case names itself rather than showing its bytes.
    friend void PrintTo(const Misbehaviour& m, std::ostream* out) { *out << m.name; }
};

class NodeMisbehaves : public ::testing::TestWithParam<Misbehaviour> {};

// Exit status 0 is required in every case, even when the line drops: a failed call is an outcome
// netcall reports, not an error of the program.
TEST_P(NodeMisbehaves, CallCopesAsTheProtocolSays) {
    const Misbehaviour& m = GetParam();
    Exchange exchange(m.options);
    Child netcall(exchange.netcall());
    ASSERT_EQ(netcall.wait(200000), 0) << exchange.output();
    const std::string out = exchange.output();
    for (const std::string& text : m.shown) {
        // A text listed twice must occur at least twice. NakedId lists the resend line two times
        // because the node refuses the I.D. twice; each of the two rounds then asks for 2.
        const size_t listed = std::count(m.shown.begin(), m.shown.end(), text);
        EXPECT_GE(occurrences(out, text), listed) << text << "\n" << out;
    }
    const std::string lobbyRoom = exchange.file("ROOM.000");
    // An exact count, so a block sent twice or a second call must not store the message again.
    // When the rooms do not arrive, not even a part holding this text may be posted.
    EXPECT_EQ(occurrences(lobbyRoom, "First from the node.\nTwo lines."), m.roomsArrive ? 1u : 0u) << out;
    EXPECT_EQ(occurrences(lobbyRoom, "Second from the node."), m.roomsArrive ? 1u : 0u);
    EXPECT_TRUE(std::filesystem::is_empty(exchange.board + "/TMP"));
}

// IdNeverAnsweredOnce lets the node take two calls and spoils the first, so the rooms come with
// the second try. DropAtReversal is the one case where they are expected to stay away.
INSTANTIATE_TEST_SUITE_P(
    Citnode, NodeMisbehaves,
    ::testing::Values(
        Misbehaviour{"RefusedProtocol", {"--refuse-protocol"}, {"XMODEM-CRC: Citadel Demo says, '", "ITL Request OKAY!"}, true},
        Misbehaviour{"RefusedRoom", {"--refuse-room", "Tech"}, {"Citadel Demo says ", "(ITL Code: 0)."}, true},
        Misbehaviour{"NakedId", {"--nak-id", "2"},
                     {"NAK received -- resending ID (try ", "NAK received -- resending ID (try "}, true},
        Misbehaviour{"CorruptBlock", {"--corrupt-block", "1"}, {"Checksum failed, retry#1..."}, true},
        Misbehaviour{"RepeatedBlock", {"--repeat-block", "1"}, {"successfully completed"}, true},
        Misbehaviour{"IdNeverAnsweredOnce", {"--never-ack-id", "--calls", "2", "--faulty-calls", "1"},
                     {"Could not send I.D. to Citadel Demo.", "Dialing Citadel Demo (try #2):", "successfully completed"},
                     true},
        Misbehaviour{"DropAtReversal", {"--drop-at", "reversal"}, {"GETTING SHARED ROOMS"}, false}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) { return std::string(info.param.name); });

TEST(Interrupted, BreakDuringACallEndsWithOneAndRecordsNoDate) {
    Exchange exchange({"--silent-at", "reversal"});
    Child netcall(exchange.netcall());
    // Polls for up to 600 times 50 ms, or 30 seconds. If the carrier text does not show up, the
    // test goes on and leaves the verdict to the checks below.
    for (int i = 0; i < 600 && exchange.output().find("Carrier detected!") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Gives the call time to move on from the connection towards the reversal, where the node
    // falls silent, so the break lands inside the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    netcall.signal(SIGINT);
    // An interrupted run ends with 1, unlike a call that failed by itself, which ends with 0.
    ASSERT_EQ(netcall.wait(30000), 1) << exchange.output();
    EXPECT_NE(exchange.output().find("\nTerminating program..."), std::string::npos);
    EXPECT_NE(exchange.file("ROOM.002").find("Net session aborted!"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(exchange.board + "/TMP"));
    // A completed call writes today's date into NETLIST, so its absence shows the call was not
    // recorded as made.
    EXPECT_EQ(exchange.file("NET/NETLIST").find(today()), std::string::npos);
}

// No signal is sent here: netcall has to give up on the silent line by itself, within the 90
// seconds allowed.
TEST(Interrupted, SilentRemoteEndsTheRunWithZeroAndThePostedLog) {
    Exchange exchange({"--silent-at", "rooms"});
    Child netcall(exchange.netcall());
    ASSERT_EQ(netcall.wait(90000), 0) << exchange.output();
    EXPECT_NE(exchange.file("ROOM.002").find("Net session aborted!"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(exchange.board + "/TMP"));
    EXPECT_EQ(exchange.file("NET/NETLIST").find(today()), std::string::npos);
    // The counters stay at 0, where a full exchange leaves 3, 1 and 1, so messages are not counted
    // as sent in an aborted session.
    EXPECT_EQ(exchange.file("NET/NETROOMS.000"), "Lobby,000,0,0\r\nMail,001,0,0\r\nTech,003,0,0\r\n");
    EXPECT_EQ(exchange.output().find("NETWORKING COMPLETED!"), std::string::npos);
}

namespace {

// A terminal for netcall: a tmux session on a private server, its output logged to a file.
class Terminal {
public:
    Terminal(const Exchange& exchange, const std::string& command) : exchange_(exchange) {
        // The process id gives each test process its own tmux server, so kill-server in the
        // destructor does not touch anyone else's sessions.
        socket_ = "velmora-e2e-" + std::to_string(getpid());
        log_ = exchange.dir.file("terminal.log");
        tmux({"new-session", "-d", "-x", "100", "-y", "40", "-s", "t", command});
        // Logging starts only with this command; what the session printed earlier is not in the
        // log, which is why the command passed in should begin with a pause.
        tmux({"pipe-pane", "-t", "t", "cat >> " + log_});
    }
    // Ends whatever still runs in the session. A Terminal declared after its Exchange is destroyed
    // first, while the log's directory still exists.
    ~Terminal() { tmux({"kill-server"}); }
    // tmux reads names such as F10, Enter or C-n as keys and types other text, such as a dial
    // command, character by character.
    void keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"send-keys", "-t", "t"};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux(args);
    }
    // Waits until the output shows text (after what was seen before), up to timeoutMs.
    bool waitFor(const std::string& text, int timeoutMs = 30000) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            const std::string out = readHostFile(log_);
            size_t at = out.find(text, seen_);
            if (at != std::string::npos) {
                // The next search starts behind this match: "CONNECT" found at 120 moves seen_ to
                // 127. Waits must therefore follow the order of the output, and an old text cannot
                // satisfy a new wait. A timeout leaves seen_ alone.
                seen_ = at + text.size();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string output() const { return readHostFile(log_); }

private:
    // Takes a copy because the program and server name go in front. Waiting for tmux to end keeps
    // successive commands in order; its exit status is not checked.
    void tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_});
        Child(ChildSpec{args, "", {}, ""}).wait(10000);
    }
    const Exchange& exchange_;
    std::string socket_;
    std::string log_;
    size_t seen_ = 0;
};

}  // namespace

TEST(TerminalMode, OperatorDrivesACallByHand) {
    // Checks the same path that Terminal runs, and skips before anything is started.
    if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    Exchange exchange;
    // The pause lets the output log be attached before netcall says anything.
    const std::string command = "sleep 1; cd '" + exchange.board + "' && VELMORA_COM1=modem VELMORA_PHONEBOOK='" +
                                exchange.dir.file("phonebook") + "' '" + builtProgram("netcall/netcall") +
                                "' 1 2400 -t; echo \"netcall ended $?\"; sleep 30";
    // The echo puts netcall's exit status into the log for the last wait. The sleep after it keeps
    // the session open long enough for that line to be logged; the destructor cuts it short.
    Terminal terminal(exchange, command);
    ASSERT_TRUE(terminal.waitFor("TERMINAL mode ON.  Press F10 for Help")) << terminal.output();
    terminal.keys({"F10"});
    ASSERT_TRUE(terminal.waitFor("Ctrl-N")) << terminal.output();
    // Pressed before there is a connection, so the block goes to the modem while it still takes
    // commands.
    terminal.keys({"F1"});
    ASSERT_TRUE(terminal.waitFor("Sending Facility Request: I.D.")) << terminal.output();
    // Enter ends the line of block bytes the modem took in command mode, then the dial.
    terminal.keys({"Enter"});
    terminal.keys({"ATDT5551234", "Enter"});
    ASSERT_TRUE(terminal.waitFor("CONNECT")) << terminal.output();
    terminal.keys({"C-n"});
    ASSERT_TRUE(terminal.waitFor("ITL Request OKAY!")) << terminal.output();
    terminal.keys({"F6"});
    ASSERT_TRUE(terminal.waitFor("FINISHED RECEIVING ROOMS.")) << terminal.output();
    terminal.keys({"F7"});
    ASSERT_TRUE(terminal.waitFor("SPOOL: Done!")) << terminal.output();
    terminal.keys({"F9"});
    ASSERT_TRUE(terminal.waitFor(" ?")) << terminal.output();
    terminal.keys({"C-z"});
    // A call driven by hand is reported as not completed even though rooms arrived, yet the run
    // still finishes normally with status 0.
    ASSERT_TRUE(terminal.waitFor("Could not complete call to:")) << terminal.output();
    ASSERT_TRUE(terminal.waitFor("NETWORKING COMPLETED!")) << terminal.output();
    ASSERT_TRUE(terminal.waitFor("netcall ended 0")) << terminal.output();

    EXPECT_NE(exchange.file("ROOM.000").find("First from the node."), std::string::npos);
    const std::string system = exchange.file("ROOM.002");
    // Also checks the line naming the node, which the wait on the terminal did not cover.
    EXPECT_NE(system.find("Could not complete call to:\n          Citadel Demo"), std::string::npos) << system;
    EXPECT_TRUE(std::filesystem::is_empty(exchange.board + "/TMP"));
}

// Ctrl-Z goes to the line and then ends terminal mode, whose end hangs up: the far end hears
// the byte 26 before the connection closes, every time.
TEST(TerminalMode, CtrlZReachesTheLineBeforeTheHangUp) {
    TempDir dir;
    const std::string board = dir.file("board");
    // One board serves the three runs; no citnode is needed, since a bare TCP peer plays the far
    // end.
    ASSERT_TRUE(mkboard::makeBoard(board, exchangeBoardPlan()));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        TcpPeer remote;
        const std::string keys = dir.file("keys" + std::to_string(run));
        // The FIFO must exist before netcall starts with it as its input. Each run needs a new
        // name because mkfifo fails on an existing path.
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        Child netcall(ChildSpec{{builtProgram("netcall/netcall"), "1", "2400", "-t"},
                                board,
                                {"VELMORA_COM1=tcp:" + remote.address()},
                                dir.file("netcall.out"),
                                keys});
        // Opening for writing blocks until the reading end is open, so the next steps cannot run
        // ahead of the child's start.
        const int keyboard = open(keys.c_str(), O_WRONLY);
        ASSERT_GE(keyboard, 0);
        ASSERT_TRUE(remote.accept()) << readHostFile(dir.file("netcall.out"));
        ASSERT_EQ(write(keyboard, "\x1a", 1), 1);
        // Waits for the hang-up before looking at the bytes, so that received() is compared when
        // nothing more can come.
        EXPECT_TRUE(remote.closedByOtherSide());
        // Closed only after the hang-up has been seen; closing earlier would let end of input,
        // rather than Ctrl-Z, end terminal mode.
        close(keyboard);
        // Equality also demands that nothing else was sent, before or after the byte.
        EXPECT_EQ(remote.received(), "\x1a");
        // Also keeps the runs apart: the next one uses the same board and output file.
        EXPECT_EQ(netcall.wait(30000), 0) << readHostFile(dir.file("netcall.out"));
    }
}
