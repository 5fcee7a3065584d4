// The board lock: a second writer waits with a line, gives up after the setting's limit having
// written nothing, and two programs started at once never lose or repeat a message number.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "common/dos/board_lock.h"
#include "common/dos/exit_status.h"
#include "tests/e2e/reliability/exchange.h"

namespace {

using reliability::hostText;
using testsupport::TempDir;

// Every file of a directory tree by its relative path.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).string()] = hostText(entry.path().string());
    }
    return files;
}

TEST(BoardLock, OneHolderAtATimeAndAWaitThatEnds) {
    TempDir board;
    dos::BoardLock first;
    ASSERT_TRUE(first.acquire(board.path() + "/", 0));
    EXPECT_TRUE(std::filesystem::exists(board.file(dos::boardLockName)));

    dos::BoardLock second;
    testsupport::ConsoleCapture console;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.acquire(board.path() + "/", 1));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_NE(console.text().find("waiting up to 1 seconds"), std::string::npos) << console.text();
    EXPECT_FALSE(second.held());

    // Released while the other waits: the waiter takes it.
    std::thread releaser([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.release();
    });
    EXPECT_TRUE(second.acquire(board.path() + "/", 10));
    releaser.join();
    EXPECT_TRUE(second.held());
}

TEST(BoardLock, ADeadHolderLeavesTheBoardFree) {
    TempDir board;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        dos::BoardLock lock;
        char ok = lock.acquire(board.path() + "/", 0) ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    dos::BoardLock lock;
    EXPECT_FALSE(lock.acquire(board.path() + "/", 0));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(lock.acquire(board.path() + "/", 2));
    close(ready[0]);
    close(ready[1]);
}

TEST(BoardLock, TheWaitIsASetting) {
    struct Case {
        const char* value;
        int seconds;
    };
    const Case cases[] = {{nullptr, 300}, {"0", 0}, {"12", 12}, {"", 300}, {"ten", 300}, {"-5", 300}, {"7s", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) setenv("VELMORA_LOCK_WAIT", c.value, 1);
        else unsetenv("VELMORA_LOCK_WAIT");
        EXPECT_EQ(dos::lockWaitSeconds(), c.seconds);
    }
    unsetenv("VELMORA_LOCK_WAIT");
}

// Each program, finding the board busy, gives up after the wait with a message and status 5
// and leaves every file of the board as it was.
TEST(BoardLock, ABusyBoardEndsEachProgramHavingWrittenNothing) {
    struct Program {
        const char* name;
        std::vector<std::string> argv;
    };
    const Program programs[] = {
        {"netcall", {builtProgram("netcall/netcall"), "1", "2400"}},
        {"use2vel", {builtProgram("use2vel/use2vel")}},
        {"netedit", {builtProgram("netedit/netedit"), "e", "2400", "1", "0", "1", ".\\", ".\\", "Sys", "Op", "!",
                     "x", "!", "Lobby", "!"}},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        TempDir dir;
        const std::string board = dir.file("board");
        reliability::makeExchangeBoard(board, true);
        testsupport::writeHostFile(board + "/msgs.tmp", reliability::newsArticles(1, 2));
        dos::BoardLock held;
        ASSERT_TRUE(held.acquire(board + "/", 0));
        const auto before = snapshot(board);

        Child child(ChildSpec{program.argv, board, {"VELMORA_LOCK_WAIT=1", "VELMORA_COM1=modem"}, dir.file("out")});
        EXPECT_EQ(child.wait(20000), dos::exit_status::boardBusy) << hostText(dir.file("out"));
        const std::string out = hostText(dir.file("out"));
        EXPECT_NE(out.find("waiting up to 1 seconds"), std::string::npos) << out;
        EXPECT_NE(out.find("\a\nERROR -- The board is in use by another program; nothing was written.\n"),
                  std::string::npos) << out;
        EXPECT_EQ(snapshot(board), before);
    }
}

// A timer starts use2vel while netcall is still at work. use2vel imports into Tech, which
// netcall does not append to; both rewrite roomlist from their own tables. The second waits
// for the first, so every room's numbers run on without a gap or a repeat and roomlist
// holds them all (without the lock netcall's last rewrite would put Tech back to 1).
TEST(BoardLock, NetcallAndUse2velAtOnceKeepEveryNumberOnce) {
    reliability::FaultyExchange exchange;
    ASSERT_TRUE(exchange.start({}, true, false, "Tech"));
    testsupport::writeHostFile(exchange.board + "/msgs.tmp", reliability::newsArticles(1, 4));
    exchange.call("xmodem");
    // netcall has the board once it shows its spooling; use2vel then starts and must wait.
    for (int i = 0; i < 400 && exchange.output().find("GOING TO NETWORK") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Child use2vel(ChildSpec{{builtProgram("use2vel/use2vel")}, exchange.board, {}, exchange.dir.file("use2vel.out")});

    ASSERT_EQ(exchange.netcall->wait(120000), 0) << exchange.output();
    ASSERT_EQ(use2vel.wait(30000), 0) << hostText(exchange.dir.file("use2vel.out"));
    EXPECT_NE(hostText(exchange.dir.file("use2vel.out")).find("waiting up to 300 seconds"), std::string::npos);

    // Lobby: its three and the node's two; Tech: its one and the four articles; SYSTEM:
    // netcall's results and use2vel's summary.
    struct Room {
        const char* data;
        const char* index;
        std::vector<long> numbers;
        const char* line;
    };
    const Room rooms[] = {{"ROOM.000", "INDEX.000", {1, 2, 3, 4, 5}, "Lobby,1,1,5\r\n"},
                          {"ROOM.003", "INDEX.003", {1, 2, 3, 4, 5}, "Tech,1,1,5\r\n"},
                          {"ROOM.002", "INDEX.002", {1, 2}, "SYSTEM,0,1,2\r\n"}};
    const std::string roomlist = exchange.boardFile("roomlist");
    for (const Room& room : rooms) {
        SCOPED_TRACE(room.data);
        const std::string data = exchange.boardFile(room.data);
        EXPECT_EQ(reliability::recordNumbers(data), room.numbers);
        EXPECT_EQ(reliability::indexedNumbers(data, exchange.boardFile(room.index)), room.numbers);
        EXPECT_NE(roomlist.find(room.line), std::string::npos) << roomlist;
    }
}

}  // namespace
