// netedit as a whole program: at the console of a real terminal (a tmux pane), and for a
// caller whose terminal is the pane, handed to the door as a descriptor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/dos/board_lock.h"
#include "tests/support/child.h"
#include "tests/support/support.h"
#include "tmux_pane.h"

namespace netedit_e2e {
namespace {

using testsupport::readHostFile;
using testsupport::unusedPort;
using testsupport::writeHostFile;

const char* const threeNodes =
    "Here,1234\r\n"
    "Alpha,555-1111,2400,1993,4,17\r\n"
    "Beta,555-2222,1200,0,0,0\r\n"
    "Gamma,555-3333,9600,1994,1,2\r\n";

std::string program() { return std::string(VELMORA_BINARY_DIR) + "/netedit/netedit"; }

// A board on drive C of a temporary directory.
class Board {
public:
    Board() {
        std::filesystem::create_directories(dir_.path() + "/BBS/MSG");
        std::filesystem::create_directories(dir_.path() + "/BBS/NET");
        rooms({"Lobby,1,1,20", "Mail,0,0,0", "SYSTEM,0,0,0", "Tech,1,300,340", "Usenet,16,1,55", "Private,0,1,9"});
        users("op,x,x,x,x,x,0\n");
        netlist(threeNodes);
    }
    void rooms(const std::vector<std::string>& lines) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += lines[i] + "\r\n";
            char number[8];
            std::snprintf(number, sizeof number, "%03d", static_cast<int>(i % 1000));
            writeHostFile(home() + "MSG/ROOM." + number, "");
            writeHostFile(home() + "MSG/INDEX." + number, "");
        }
        writeHostFile(home() + "roomlist", text);
    }
    void users(const std::string& text) { writeHostFile(home() + "USERLIST", text); }
    void netlist(const std::string& text) { writeHostFile(home() + "NET/NETLIST", text); }
    std::string home() const { return dir_.path() + "/BBS/"; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& path() const { return dir_.path(); }

    // A script for the pane: the door at the console, or for a caller on the pane's terminal
    // handed over as descriptor 3 (the console then goes to console.txt).
    std::string script(bool console) const {
        std::string text = prologue();
        if (console) {
            text += doorCommand(true) + "\n";
        } else {
            text += "stty raw -echo\nexport VELMORA_COM1=fd:3\n";
            text += doorCommand(false) + " 3<>/dev/tty </dev/null >console.txt 2>&1\n";
        }
        text += "s=$?\nstty sane\necho \"EXIT=$s\"\nsleep 60\n";
        writeHostFile(file("run.sh"), text);
        return file("run.sh");
    }
    // A script for the pane: the door waits for a caller on the emulated modem's port, with
    // telnet on, and Debian's telnet client in the pane calls it as soon as it listens.
    std::string telnetScript(int port) const {
        const std::string p = std::to_string(port);
        std::string text = prologue();
        text += "export VELMORA_COM1=listen:" + p + " VELMORA_MODEM_TELNET=1\n";
        text += doorCommand(false) + " </dev/null >console.txt 2>&1 &\ndoor=$!\n";
        // Until the door listens; a session that has ended ends the loop with the door.
        text += "until telnet 127.0.0.1 " + p + "; do kill -0 $door 2>/dev/null || break; sleep 0.2; done\n";
        text += "wait $door\necho \"EXIT=$?\"\nsleep 60\n";
        writeHostFile(file("run.sh"), text);
        return file("run.sh");
    }

private:
    std::string prologue() const { return "cd '" + path() + "'\nexport VELMORA_DRIVE_C='" + path() + "'\n"; }
    std::string doorCommand(bool console) const {
        return "'" + program() + "' e 2400 1 0 " + (console ? "1" : "0") +
               " 'C:\\BBS\\' 'C:\\BBS\\MSG\\' Board Operator ! some words ! Lobby !";
    }
    testsupport::TempDir dir_;
};

#define WAIT(pane, condition) ASSERT_TRUE(condition) << (pane).lastScreen()

// Types the three values of an open node form and accepts them.
void fillNodeForm(TmuxPane& pane, const std::string& name, const std::string& phone, const std::string& speed) {
    pane.type(name);
    pane.key("Enter");
    WAIT(pane, pane.waitFor("New Phone#:"));
    pane.type(phone);
    pane.key("Enter");
    WAIT(pane, pane.waitFor("New Baud rate:"));
    pane.type(speed);
    pane.key("Enter");
    WAIT(pane, pane.waitFor("(<Y>es or <N>o):"));
    pane.key("y");
    WAIT(pane, pane.waitFor("Values updated"));
    pane.key("Space");
}

// From the node list: ESC, then ESC at the save prompt, and the door's end.
void leaveWithoutSaving(TmuxPane& pane) {
    pane.key("Escape");
    WAIT(pane, pane.waitForRow(24, "S=Save changes, ESC=Abort:"));
    pane.key("Escape");
    WAIT(pane, pane.waitFor("EXIT=0"));
    EXPECT_TRUE(pane.waitFor("Returning to Velmora..."));
}

class Door : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }
    Board board;
};

TEST_F(Door, NodeListAtTheConsole) {
    TmuxPane pane(board.script(true));
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    auto rows = pane.screen();
    EXPECT_EQ(rows[0], "Current node list for Here (ID=1234):");
    EXPECT_EQ(rows[3], "     1: Beta");
    EXPECT_EQ(rows[4], "     2: Gamma");
    EXPECT_EQ(rows[23], "ESC=Quit | CR=Edit node | D=Delete | A=Add | R=Room menu | C=Change system info");

    // The arrow: k and j, then the cursor keys.
    pane.key("k");
    WAIT(pane, pane.waitForRow(5, "  -> 2: Gamma"));
    pane.key("j");
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    pane.key("Down");
    WAIT(pane, pane.waitForRow(4, "  -> 1: Beta"));
    pane.key("Up");
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));

    // D on node 1 is refused; D on node 2 removes it.
    pane.key("j");
    WAIT(pane, pane.waitForRow(4, "  -> 1: Beta"));
    pane.key("d");
    WAIT(pane, pane.waitForRow(24, "Only the last node may be deleted!    <press any key>"));
    pane.key("x");
    WAIT(pane, pane.waitForRow(24, "ESC=Quit | CR=Edit node | D=Delete | A=Add | R=Room menu | C=Change system info"));
    EXPECT_EQ(pane.screen()[4], "     2: Gamma");
    pane.key("j");
    WAIT(pane, pane.waitForRow(5, "  -> 2: Gamma"));
    pane.key("D");
    WAIT(pane, pane.waitUntil([](const auto& r) { return r[3] == "  -> 1: Beta" && r[4].empty(); }));

    // The form of node 1 with Enter at every prompt.
    pane.key("Enter");
    WAIT(pane, pane.waitFor("New name:"));
    pane.key("Enter");
    WAIT(pane, pane.waitFor("New Phone#:"));
    pane.key("Enter");
    WAIT(pane, pane.waitFor("New Baud rate:"));
    pane.key("Enter");
    WAIT(pane, pane.waitFor("(<Y>es or <N>o):"));
    rows = pane.screen();
    EXPECT_EQ(rows[0], "        Values for Node 1 (Beta)");
    EXPECT_EQ(rows[3], "      New name: Beta");
    EXPECT_EQ(rows[6], "      New Phone#: 555-2222");
    EXPECT_EQ(rows[9], "      New Baud rate: 1200");
    pane.key("y");
    WAIT(pane, pane.waitFor("Values updated, press any key..."));
    pane.key("Space");
    WAIT(pane, pane.waitForRow(4, "  -> 1: Beta"));

    // A new node with its speed typed as 2400bps.
    pane.key("a");
    WAIT(pane, pane.waitFor("Values for Node 2 ()"));
    ASSERT_NO_FATAL_FAILURE(fillNodeForm(pane, "Delta", "555-4444", "2400bps"));
    WAIT(pane, pane.waitForRow(5, "  -> 2: Delta"));

    pane.key("Escape");
    WAIT(pane, pane.waitForRow(24, "S=Save changes, ESC=Abort:"));
    pane.key("s");
    WAIT(pane, pane.waitFor("EXIT=0"));
    EXPECT_TRUE(pane.waitFor("Updating files...done."));
    EXPECT_EQ(readHostFile(board.home() + "NET/NETLIST"),
              "Here,1234\r\nAlpha,555-1111,2400,1993,4,17\r\nBeta,555-2222,1200,0,0,0\r\nDelta,555-4444,2400,0,0,0\r\n");
}

TEST_F(Door, AddAtEighteenNodesAndNotAtNineteen) {
    std::string list = "Here,1234\r\n";
    for (int i = 0; i < 18; ++i) list += "Node" + std::to_string(i) + ",555,2400,0,0,0\r\n";
    board.netlist(list);
    TmuxPane pane(board.script(true));
    WAIT(pane, pane.waitForRow(3, "  -> 0: Node0"));
    pane.key("a");
    WAIT(pane, pane.waitFor("Values for Node 18 ()"));
    ASSERT_NO_FATAL_FAILURE(fillNodeForm(pane, "New", "1", "300"));
    WAIT(pane, pane.waitForRow(21, "  ->18: New"));
    // With 19 nodes A does nothing: the k after it moves the arrow on the node list.
    pane.key("a");
    pane.key("k");
    WAIT(pane, pane.waitForRow(20, "  ->17: Node17"));
    EXPECT_EQ(pane.screen()[0], "Current node list for Here (ID=1234):");
    ASSERT_NO_FATAL_FAILURE(leaveWithoutSaving(pane));
    EXPECT_EQ(readHostFile(board.home() + "NET/NETLIST"), list);
}

TEST_F(Door, NetRoomsAtTheConsole) {
    std::vector<std::string> rooms = {"Lobby,1,1,20",   "Mail,0,0,0",     "SYSTEM,0,0,0",
                                      "Tech,1,300,340", "Usenet,16,1,55", "Private,0,1,9"};
    for (int i = 6; i < 60; ++i) rooms.push_back("Room" + std::to_string(i) + ",1,0,0");
    board.rooms(rooms);
    board.users("op,x,x,x,x,x,24\n");
    TmuxPane pane(board.script(true));
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    pane.key("r");
    WAIT(pane, pane.waitForRow(3, " -> No net rooms defined for this Node."));
    EXPECT_EQ(pane.screen()[0], "Currently defined net rooms for Node 0 (Alpha):");

    // The room listing pauses at a full screen; s stops it and the prompt comes back.
    pane.key("a");
    WAIT(pane, pane.waitFor("Add room (Enter '?' for list)"));
    pane.type("?");
    pane.key("Enter");
    WAIT(pane, pane.waitFor("[more..]"));
    pane.key("s");
    WAIT(pane, pane.waitUntil([](const auto& r) {
        return r[23] == "Add room (Enter '?' for list)" && r[24] == ":" && r[22].empty();
    }));
    // The listing stopped before its end.
    for (const auto& row : pane.screen()) EXPECT_EQ(row.find("Room59"), std::string::npos);

    // A gateway room.
    pane.type("usenet");
    pane.key("Enter");
    WAIT(pane, pane.waitFor("Gateway this room to Alpha?"));
    pane.key("y");
    WAIT(pane, pane.waitFor("[0055]:"));
    pane.key("Enter");
    WAIT(pane, pane.waitFor("Add to the room list for Node 0 (Alpha)?"));
    EXPECT_TRUE(pane.waitFor("Room 004: Usenet    Last msg# sent: 0055  Gateway=TRUE"));
    pane.key("y");
    WAIT(pane, pane.waitFor("<press any key>"));
    pane.key("Space");
    WAIT(pane, pane.waitForRow(3, " -> Room 004: Usenet                     Last msg# sent: 0055  Gateway=TRUE"));
    EXPECT_EQ(readHostFile(board.home() + "NET/NETROOMS.000"), "Usenet,004,1,55\r\n");

    // A room with neither flag.
    pane.key("a");
    WAIT(pane, pane.waitFor("Add room (Enter '?' for list)"));
    pane.type("Private");
    pane.key("Enter");
    WAIT(pane, pane.waitFor("Private is not a Net room..."));
    pane.key("Space");
    WAIT(pane, pane.waitForRow(3, " -> Room 004: Usenet                     Last msg# sent: 0055  Gateway=TRUE"));

    // Delete, answered n and then y.
    pane.key("d");
    WAIT(pane, pane.waitFor("Delete Usenet -- Confirm:"));
    pane.key("n");
    WAIT(pane, pane.waitForRow(24, " ESC=Back to Main Menu | D=Delete room | A=Add room"));
    EXPECT_EQ(readHostFile(board.home() + "NET/NETROOMS.000"), "Usenet,004,1,55\r\n");
    pane.key("d");
    WAIT(pane, pane.waitFor("Delete Usenet -- Confirm:"));
    pane.key("y");
    WAIT(pane, pane.waitForRow(3, " -> No net rooms defined for this Node."));
    EXPECT_EQ(readHostFile(board.home() + "NET/NETROOMS.000"), "");

    pane.key("Escape");
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    ASSERT_NO_FATAL_FAILURE(leaveWithoutSaving(pane));
}

TEST_F(Door, ConsoleKeysThatNameNoCommandAreRefused) {
    TmuxPane pane(board.script(true));
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    pane.key("k");
    WAIT(pane, pane.waitForRow(5, "  -> 2: Gamma"));
    // F10 and F7 carry the scan codes of D and A; neither deletes nor adds. The j after them
    // shows the menu still waiting for a key.
    pane.key("F10");
    pane.key("F7");
    pane.key("j");
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    EXPECT_EQ(pane.screen()[4], "     2: Gamma");
    EXPECT_EQ(pane.screen()[0], "Current node list for Here (ID=1234):");
    // Delete carries the scan code of S: it does not save.
    pane.key("Escape");
    WAIT(pane, pane.waitForRow(24, "S=Save changes, ESC=Abort:"));
    pane.key("DC");
    pane.key("Escape");
    WAIT(pane, pane.waitFor("EXIT=0"));
    EXPECT_TRUE(pane.waitFor("Returning to Velmora..."));
    EXPECT_EQ(readHostFile(board.home() + "NET/NETLIST"), threeNodes);
}

TEST_F(Door, StartUpWarningWaitsForTheSysop) {
    std::string list = "Here,1234\r\n";
    for (int i = 0; i < 22; ++i) list += "Node" + std::to_string(i) + ",555,2400,0,0,0\r\n";
    board.netlist(list);
    TmuxPane pane(board.script(true));
    WAIT(pane, pane.waitFor("<press any key>"));
    // The reader's words for the extra nodes, whatever they are, stand on the screen until a
    // key is pressed.
    bool told = false;
    for (const auto& row : pane.screen())
        told = told || (!row.empty() && row != "CONSOLE mode." && row != "<press any key>");
    EXPECT_TRUE(told) << pane.lastScreen();
    pane.key("Space");
    WAIT(pane, pane.waitForRow(3, "  -> 0: Node0"));
    ASSERT_NO_FATAL_FAILURE(leaveWithoutSaving(pane));
}

TEST_F(Door, CtrlLRedrawsAfterTheScreenWasGarbled) {
    TmuxPane pane(board.script(true));
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    pane.key("j");
    WAIT(pane, pane.waitForRow(4, "  -> 1: Beta"));
    pane.scribble("\x1b[2J\x1b[10;5Hleft over\x1b[24;1Hstale");
    WAIT(pane, pane.waitForRow(10, "    left over"));
    pane.key("C-l");
    WAIT(pane, pane.waitUntil([](const auto& r) {
        return r[3] == "  -> 1: Beta" && r[9].empty() &&
               r[23] == "ESC=Quit | CR=Edit node | D=Delete | A=Add | R=Room menu | C=Change system info";
    }));
    EXPECT_EQ(pane.screen()[0], "Current node list for Here (ID=1234):");
    ASSERT_NO_FATAL_FAILURE(leaveWithoutSaving(pane));
}

TEST_F(Door, CallerOnTheLine) {
    TmuxPane pane(board.script(false));
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    pane.key("c");
    WAIT(pane, pane.waitFor("New name:"));
    // Backspace as ^H and as DEL.
    pane.type("Thx");
    pane.key("C-h");
    pane.type("erq");
    pane.key("BSpace");
    pane.type("e");
    pane.key("Enter");
    WAIT(pane, pane.waitFor("New I.D.:"));
    pane.key("Enter");
    WAIT(pane, pane.waitFor("<press any key>"));
    auto rows = pane.screen();
    EXPECT_EQ(rows[4], "New name: There");
    EXPECT_EQ(rows[7], "New I.D.: 1234");
    pane.key("Space");
    WAIT(pane, pane.waitForRow(1, "Current node list for There (ID=1234):"));
    pane.key("Escape");
    WAIT(pane, pane.waitForRow(24, "S=Save changes, ESC=Abort:"));
    pane.key("s");
    WAIT(pane, pane.waitFor("EXIT=0"));
    EXPECT_EQ(readHostFile(board.home() + "NET/NETLIST").substr(0, 12), "There,1234\r\n");
    // The console saw the same session with one line break per line.
    const std::string console = readHostFile(board.file("console.txt"));
    const size_t firstScreen = console.find("\x1b[2J");
    ASSERT_NE(firstScreen, std::string::npos) << console;
    EXPECT_EQ(console.find('\r', firstScreen), std::string::npos);
    EXPECT_NE(console.find("Current node list for There (ID=1234):\n\n"), std::string::npos);
    EXPECT_NE(console.find("\nUpdating files...done.\n"), std::string::npos);
}

// Debian's telnet client calling the door through the emulated modem with telnet on: the
// client is put into character mode, so each key acts at once and shows once. The terminal's
// function, editing and modified keys, with the arrow on the last node, neither delete it,
// open a form nor move the arrow, and in a text field none of them is stored.
TEST_F(Door, TelnetCallerTypesInCharacterMode) {
    if (std::system("command -v telnet >/dev/null 2>&1") != 0) GTEST_SKIP() << "Debian's telnet client is not installed";
    const int port = unusedPort();
    ASSERT_NE(port, 0);
    TmuxPane pane(board.telnetScript(port));
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    // j moves the arrow without Enter, and only once.
    pane.key("j");
    WAIT(pane, pane.waitForRow(4, "  -> 1: Beta"));
    EXPECT_EQ(pane.screen()[0], "Current node list for Here (ID=1234):");
    pane.key("j");
    WAIT(pane, pane.waitForRow(5, "  -> 2: Gamma"));
    const auto before = pane.screen();
    for (const char* key : {"F4", "F1", "F3", "C-Left", "C-Up", "Home", "End", "IC", "DC", "PPage", "NPage", "F12"})
        pane.key(key);
    // j after them shows the menu still waiting for a key, and every key above read whole.
    pane.key("j");
    WAIT(pane, pane.waitForRow(3, "  -> 0: Alpha"));
    const auto after = pane.screen();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[4], "     2: Gamma");
    EXPECT_EQ(after[23], before[23]);
    pane.key("c");
    WAIT(pane, pane.waitFor("New name:"));
    pane.type("Ze");
    pane.key("Left");
    pane.key("F5");
    pane.type("d");
    WAIT(pane, pane.waitFor("New name: Zed"));
    pane.key("Enter");
    WAIT(pane, pane.waitFor("New I.D.:"));
    pane.key("Enter");
    WAIT(pane, pane.waitFor("<press any key>"));
    const auto form = pane.screen();
    EXPECT_EQ(form[4], "New name: Zed");
    EXPECT_EQ(form[7], "New I.D.: 1234");  // the Enter of the name did not answer the I.D. too
    pane.key("Space");
    WAIT(pane, pane.waitForRow(1, "Current node list for Zed (ID=1234):"));
    pane.key("Escape");
    WAIT(pane, pane.waitForRow(24, "S=Save changes, ESC=Abort:"));
    pane.key("s");
    WAIT(pane, pane.waitFor("EXIT=0"));
    EXPECT_EQ(readHostFile(board.home() + "NET/NETLIST"), "Zed" + std::string(threeNodes).substr(4));
}

// The caller's end of a socket pair as the door's descriptor; closing it is the hang-up.
TEST(DoorLine, CallerHangingUpEndsTheDoorWithStatusZero) {
    Board board;
    int pair[2];
    // Close-on-exec, so the door holds only its own end, as descriptor 3.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string console = board.file("console.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pair[1], 3);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("VELMORA_DRIVE_C", board.path().c_str(), 1);
        setenv("VELMORA_COM1", "fd:3", 1);
        execl(program().c_str(), "netedit", "e", "2400", "1", "0", "0", "C:\\BBS\\", "C:\\BBS\\MSG\\", "a", "!",
              "b", "!", "Lobby", "!", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[1]);
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.find("C=Change system info") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{pair[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[1024];
            const ssize_t n = read(pair[0], buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    EXPECT_NE(received.find("Current node list for Here (ID=1234):\r\n\r\n"), std::string::npos) << received;
    close(pair[0]);

    int status = -1;
    for (int waited = 0; waited < 10000; waited += 20) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = -1;
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the door did not end after the hang-up";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readHostFile(board.home() + "NET/NETLIST"), threeNodes);
}

// Calls the door on 127.0.0.1:port, retrying while it is still starting, and hears it out
// until it hangs up. Empty when no call got through.
std::string callAndHearOut(int port) {
    for (int tries = 0; tries < 250; ++tries) {
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(sock);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::string heard;
        char buffer[1024];
        pollfd p{sock, POLLIN, 0};
        while (poll(&p, 1, 10000) == 1) {
            const ssize_t n = read(sock, buffer, sizeof buffer);
            if (n <= 0) break;
            heard.append(buffer, static_cast<size_t>(n));
        }
        close(sock);
        return heard;
    }
    return {};
}

// A board without NETLIST: the door tells its caller so and hangs up. The whole text reaches
// the caller, its last bytes too, in every run.
TEST(DoorLine, StartUpErrorReachesATcpCallerWhole) {
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        Board board;
        std::filesystem::remove(board.home() + "NET/NETLIST");
        const int port = unusedPort();
        ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
        Child door(ChildSpec{{program(), "e", "2400", "1", "0", "0", "C:\\BBS\\", "C:\\BBS\\MSG\\", "a", "!", "b",
                              "!", "Lobby", "!"},
                             board.path(),
                             {"VELMORA_DRIVE_C=" + board.path(), "VELMORA_COM1=listen:" + std::to_string(port)},
                             board.file("console.txt")});
        const std::string heard = callAndHearOut(port);
        EXPECT_EQ(door.wait(10000), 0) << readHostFile(board.file("console.txt"));
        ASSERT_FALSE(heard.empty()) << readHostFile(board.file("console.txt"));
        EXPECT_EQ(heard, "\r\nERROR -- Network list file (NETLIST) not found!\a\r\n");
    }
}


// A connection to address:port, or -1 when it is refused or cannot be made.
int dial(const char* address, int port) {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return sock;
    close(sock);
    return -1;
}

// Dials until the door listens (it may still be starting), at most a few seconds.
int dialWhenListening(const char* address, int port) {
    for (int tries = 0; tries < 250; ++tries) {
        const int sock = dial(address, port);
        if (sock >= 0) return sock;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// What the door sent until `text` came (or 10 seconds passed).
std::string hearUntil(int sock, const std::string& text, std::string& heard) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (heard.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{sock, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[1024];
        const ssize_t n = read(sock, buffer, sizeof buffer);
        if (n <= 0) break;
        heard.append(buffer, static_cast<size_t>(n));
    }
    return heard;
}

void say(int sock, const std::string& bytes) { ASSERT_EQ(send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

// True when another program could take the board's lock now.
bool boardLockFree(const Board& board) {
    dos::BoardLock probe;
    return probe.acquire(board.home(), 0);
}

// Waits until the console file holds the text, at most 10 seconds.
bool consoleShows(const Board& board, const std::string& text) {
    for (int waited = 0; waited < 10000; waited += 20) {
        if (readHostFile(board.file("console.txt")).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

Child startDoor(const Board& board, const std::vector<std::string>& environment) {
    std::vector<std::string> env = {"VELMORA_DRIVE_C=" + board.path()};
    env.insert(env.end(), environment.begin(), environment.end());
    return Child(ChildSpec{{program(), "e", "2400", "1", "0", "0", "C:\\BBS\\", "C:\\BBS\\MSG\\", "a", "!", "b", "!",
                            "Lobby", "!"},
                           board.path(),
                           env,
                           board.file("console.txt")});
}

// The node list drawn for the caller, then ESC and ESC: the door ends as it should.
void drawnThenLeft(int sock, std::string& heard) {
    hearUntil(sock, "C=Change system info", heard);
    ASSERT_NE(heard.find("Current node list for Here (ID=1234):\r\n\r\n"), std::string::npos) << heard;
    say(sock, "\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    say(sock, "\x1b");
    hearUntil(sock, "Returning to Velmora...\r\n", heard);
    EXPECT_NE(heard.find("Returning to Velmora...\r\n"), std::string::npos) << heard;
}

// A listening line binds where it is told, and without a host only on 127.0.0.1, so that no
// one from elsewhere edits the board's dial targets; the emulated modem is told to answer.
// The board is not locked while the door waits, and is once its caller is there. With telnet
// on, every new line is CR LF; the modem's own words are no keys of the caller.
TEST(DoorLine, ListeningLineBindsWhereItIsTold) {
    struct Case {
        const char* variable;
        const char* hostPart;  // before the port
        const char* announced;  // before " port N"
        const char* served;
        const char* refused;
    } cases[] = {
        {"VELMORA_COM1=listen:", "", "Waiting for a call on 127.0.0.1", "127.0.0.1", "127.0.0.2"},
        {"VELMORA_COM1=listen:", "127.0.0.2:", "Waiting for a call on 127.0.0.2", "127.0.0.2", "127.0.0.1"},
        {"VELMORA_MODEM_LISTEN=", "", "Waiting for a call on the modem at 127.0.0.1", "127.0.0.1", "127.0.0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + c.hostPart);
        Board board;
        const int port = unusedPort();
        ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
        Child door = startDoor(board, {c.variable + std::string(c.hostPart) + std::to_string(port),
                                       "VELMORA_MODEM_TELNET=1"});
        ASSERT_TRUE(consoleShows(board, std::string(c.announced) + " port " + std::to_string(port)))
            << readHostFile(board.file("console.txt"));
        if (!*c.hostPart) {
            EXPECT_TRUE(consoleShows(board, "only callers on this machine"));
        }
        EXPECT_TRUE(boardLockFree(board));
        EXPECT_EQ(dial(c.refused, port), -1);
        const int sock = dialWhenListening(c.served, port);
        ASSERT_GE(sock, 0);
        std::string heard;
        hearUntil(sock, "C=Change system info", heard);
        EXPECT_FALSE(boardLockFree(board));
        drawnThenLeft(sock, heard);
        EXPECT_EQ(heard.find(std::string("\r\0", 2)), std::string::npos);
        EXPECT_EQ(heard.find("CONNECT"), std::string::npos) << heard;
        close(sock);
        EXPECT_EQ(door.wait(10000), 0) << readHostFile(board.file("console.txt"));
        EXPECT_EQ(readHostFile(board.home() + "NET/NETLIST"), threeNodes);
    }
}

// On a tcp: line the door draws from its first byte on, though the connection is still being
// made when it starts, and takes the caller's keys.
TEST(DoorLine, TcpLineDrawsAndTakesKeys) {
    Board board;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    Child door = startDoor(board, {"VELMORA_COM1=tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port))});
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << readHostFile(board.file("console.txt"));
    const int sock = accept(listener, nullptr, nullptr);
    close(listener);
    std::string heard;
    drawnThenLeft(sock, heard);
    EXPECT_EQ(heard.substr(0, 4), "\x1b[2J") << heard;
    close(sock);
    EXPECT_EQ(door.wait(10000), 0) << readHostFile(board.file("console.txt"));
}

// A wait for a caller can be bounded: the door ends when none came, having locked nothing.
TEST(DoorLine, CallerWaitEndsWhenNoOneCalls) {
    Board board;
    const int port = unusedPort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    Child door = startDoor(board, {"VELMORA_COM1=listen:" + std::to_string(port), "VELMORA_CALLER_WAIT=1"});
    EXPECT_EQ(door.wait(10000), 0);
    EXPECT_NE(readHostFile(board.file("console.txt")).find("no caller within 1 seconds"), std::string::npos)
        << readHostFile(board.file("console.txt"));
}

}  // namespace
}  // namespace netedit_e2e
