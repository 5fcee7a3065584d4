// netcall's command line, schedule rotation, session log and the ends of a run.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dos/breaks.h"
#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/end.h"
#include "netcall/driver/schedule.h"
#include "netcall/netcall.h"
#include "tests/support/scripted_line.h"
#include "tests/support/support.h"
#include "tests/unit/netcall_driver/scripted_calls.h"

using testsupport::ConsoleCapture;
using testsupport::EndThrows;
using testsupport::readHostFile;
using testsupport::ScopedCwd;
using testsupport::TempDir;
using testsupport::writeHostFile;
using drivertest::localMoment;

namespace {

// A board of three empty rooms with its NET and TMP directories, in its own directory.
struct Board {
    TempDir dir;
    // The default list holds just the board's own line, so there is no node to call. A test that
    // needs one passes a second line, as OneNodeRun does with Nowhere.
    Board(const std::string& netlist = "Home Base,1234\n") {
        std::filesystem::create_directories(dir.file("NET"));
        std::filesystem::create_directories(dir.file("TMP"));
        writeHostFile(dir.file("VELMO.SYS"), "#NAME=Test Board\nBASE=Lobby\n\n\n\nBAUD=2400\n\nHOME=\nMSG=\n");
        // The order of these lines gives the room numbers: SYSTEM is room 2, so a posted session
        // log is looked for in ROOM.002 and INDEX.002. Its last number is 0 here, which makes the
        // first post number 0001.
        writeHostFile(dir.file("roomlist"), "Lobby,1,0,0\nMail,0,0,0\nSYSTEM,0,0,0\n");
        for (const char* name : {"ROOM.000", "ROOM.001", "ROOM.002", "INDEX.000", "INDEX.001", "INDEX.002"})
            writeHostFile(dir.file(name), "");
        writeHostFile(dir.file("NET/NETLIST"), netlist);
    }
};

// A whole run installs its break handler; it must not outlive the run's Netcall.
struct BreakReset {
    // Doing this in a destructor clears the handler even when a failed ASSERT returns from the
    // test early.
    ~BreakReset() { dos::resetBreak(); }
};

// Sets up nc by hand, without reading VELMO.SYS or NETLIST, and returns the same object so that
// the call can stand inside another. The nodes get a name and otherwise keep their defaults: no
// last call date, no attempts. The count is not checked against the size of the node array, so the
// caller must keep it within that.
Netcall& boardNetcall(Netcall& nc, const Board& board, int nodes) {
    // The closing slash is needed because file names are appended directly to the home path, as in
    // homePath + "NET\\NETCALL.LOG".
    nc.config.homePath = board.dir.path() + "/";
    nc.config.messagePath = nc.config.homePath;
    nc.netList.nodeCount = static_cast<int16_t>(nodes);
    for (int i = 0; i < nodes; ++i) nc.netList.nodes[i].name = "Node" + std::to_string(i);
    return nc;
}

// A whole run on a board with one node to call, its line scripted on the virtual clock.
struct OneNodeRun {
    // The order of the members matters. They are built from the top down and destroyed in reverse:
    // useClock and remote both take clock, and cwd takes the board's directory, so clock and board
    // must be declared before them. The working directory is thus restored before the board's
    // directory goes.
    Board board{"Home Base,1234\nNowhere,555,2400,0,0,0\n"};
    dos::VirtualClock clock{localMoment(2026, 12, 22, 10, 0, 0)};
    dos::ScopedClock useClock{clock};
    line::ScriptedLine remote{clock, 1};
    ScopedCwd cwd{board.dir.path()};
    ConsoleCapture console;
    BreakReset breaks;
    Netcall nc;
    // Runs netcall with the arguments after the program name.
    int run(std::vector<const char*> args = {}) {
        // parseCommandLine expects the program name in the first place, as main receives it. With
        // no other arguments the run gets the defaults, port 1 and 1200 baud.
        args.insert(args.begin(), "netcall");
        nc.options = parseCommandLine(static_cast<int>(args.size()), args.data());
        return runNetcall(nc);
    }
};

}  // namespace

// The arguments go by place: port, baud, then the switch. A number is read from its leading sign
// and digits, so "+3x" gives 3, "12ab" gives 12 and "none" gives 0, and the parser limits neither
// value: -2 and 9600 come through. A switch counts in the third place and in lower case: "-t"
// given first is read as port 0, and "-D" sets nothing. "-t" in its place turns on debug mode as
// well as terminal mode.
TEST(CommandLine, PositionalArgumentsAsDocumented) {
    struct Case {
        std::vector<const char*> args;
        int port, baud;
        bool debug, terminal;
    } cases[] = {
        {{"netcall"}, 1, 1200, false, false},
        {{"netcall", "2", "2400", "-d"}, 2, 2400, true, false},
        {{"netcall", "1", "2400", "-t"}, 1, 2400, true, true},
        {{"netcall", "1", "9600", "-x"}, 1, 9600, false, false},
        {{"netcall", "-t"}, 0, 1200, false, false},
        {{"netcall", "+3x", "12ab", "-D"}, 3, 12, false, false},
        {{"netcall", "-2", "none"}, -2, 0, false, false},
    };
    for (const Case& c : cases) {
        RunOptions options = parseCommandLine(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(options.portNumber, c.port) << c.args.size();
        EXPECT_EQ(options.baudRate, c.baud);
        EXPECT_EQ(options.debugMode, c.debug);
        EXPECT_EQ(options.terminalMode, c.terminal);
    }
}

// Plays the main loop without a line: the test notes the current node, leaves behind what a call
// would, and lets rotateToNextNode choose the next until it returns false. The clock is fixed
// because whether a node is finished depends on today's date.
TEST(Schedule, RotationOfThreeNodesWhereOnlyTheMiddleOneCompletes) {
    Board board;
    dos::VirtualClock clock(localMoment(2026, 12, 22, 10, 0, 0));
    dos::ScopedClock useClock(clock);
    ConsoleCapture console;
    Netcall nc;
    boardNetcall(nc, board, 3);

    std::vector<int> attempted;
    bool more = true;
    // The limit of 40 makes a rotation that never ends fail the comparison below instead of
    // hanging the test.
    while (more && attempted.size() < 40) {
        attempted.push_back(nc.currentNode);
        // The date must be that of the virtual clock and the completion must be set too, since
        // calledToday asks for both before the rotation passes the node over.
        if (nc.currentNode == 1) {  // what a completed call leaves behind
            nc.node().lastCallYear = 2026;
            nc.node().lastCallMonth = 12;
            nc.node().lastCallDay = 22;
            nc.run.attempts[1] = 0;
            nc.run.completed[1] = 1;
        }
        more = rotateToNextNode(nc);
    }
    // The first round takes 0, 1 and 2. Node 1 is then finished, so 0 and 2 alternate for four
    // more rounds, which brings each to its fifth attempt: 3 + 4 * 2 = 11 calls. After the last
    // one no node is left and the rotation returns false.
    EXPECT_EQ(attempted, (std::vector<int>{0, 1, 2, 0, 2, 0, 2, 0, 2, 0, 2}));
    EXPECT_EQ(nc.run.attempts[0], 5);
    EXPECT_EQ(nc.run.attempts[2], 5);
    // Every node looked at is printed, the skipped one too.
    EXPECT_NE(console.text().find("NET 1/NODE 1: Node1\nNET 1/NODE 2: Node2\n"), std::string::npos);
}

TEST(Schedule, LoneUnfinishedNodeIsCalledAgain) {
    Board board;
    ConsoleCapture console;
    Netcall nc;
    boardNetcall(nc, board, 1);
    // The rotation counts the attempt just made at the node it leaves, then comes round to the
    // same node because there is no other. The count therefore goes from 0 to 1 although
    // currentNode stays 0.
    EXPECT_TRUE(rotateToNextNode(nc));
    EXPECT_EQ(nc.currentNode, 0);
    EXPECT_EQ(nc.run.attempts[0], 1);
}

TEST(Schedule, CalledTodayNeedsBothTheDateAndACompletionInThisRun) {
    dos::VirtualClock clock(localMoment(2026, 12, 22, 10, 0, 0));
    dos::ScopedClock useClock(clock);
    Netcall nc;
    nc.netList.nodeCount = 1;
    NodeRecord& node = nc.netList.nodes[0];
    node.lastCallYear = 2026, node.lastCallMonth = 12, node.lastCallDay = 22;
    EXPECT_EQ(calledToday(nc, 0), 0);  // recorded today by an earlier run
    nc.run.completed[0] = 1;
    EXPECT_EQ(calledToday(nc, 0), 1);
    // With yesterday's date a completion in this run is not enough, so a run that goes on past
    // midnight finds the node due again.
    node.lastCallDay = 21;
    EXPECT_EQ(calledToday(nc, 0), 0);
    // Five attempts close the node for this run whatever its date says. This is what ends the
    // rotation for a node that never completes a call.
    nc.run.attempts[0] = 5;
    EXPECT_EQ(calledToday(nc, 0), 1);
}

TEST(SessionLog, HeaderIsTheNextMessageOfTheSystemRoom) {
    // The two values cover both widths of the message number: 41 + 1 is padded with zeros to four
    // digits, 0042, while 12345 + 1 keeps its five digits, 12346.
    for (int32_t last : {41, 12345}) {
        Board board;
        dos::VirtualClock clock(localMoment(1993, 12, 21, 14, 5, 9));
        dos::ScopedClock useClock(clock);
        ConsoleCapture console;
        Netcall nc;
        boardNetcall(nc, board, 0);
        nc.messageBase.roomList.rooms[2].name = "SYSTEM";
        nc.messageBase.roomList.rooms[2].lastMessage = last;
        ASSERT_EQ(startLog(nc), 1);
        // The header alone does not count as something written; logWritten turns true with the
        // first logLine. A run with nothing to report can so be told from one with results.
        EXPECT_FALSE(nc.logWritten);
        const std::string number = last == 41 ? "0042" : "12346";
        EXPECT_EQ(readHostFile(board.dir.file("NET/NETCALL.LOG")),
                  "\x01" + number +
                      "\r\nVelmora\r\n\r\nTue Dec 21 14:05:09 1993\r\nSYSTEM\r\n\r\nNet Session Results\r\n"
                      "\r\n\r\n\r\nHere are the results from the last net session:\r\n  ");
        ASSERT_EQ(logLine(nc, "(14:05) Call to X successfully completed:"), 1);
        EXPECT_TRUE(nc.logWritten);
        const std::string log = readHostFile(board.dir.file("NET/NETCALL.LOG"));
        // A log line brings its line end and two spaces of indent in front of its text, not behind
        // it, so the file ends right after the last text. Code that appends to the log must not
        // expect a closing line end there.
        const std::string tail = "\r\n  (14:05) Call to X successfully completed:";
        ASSERT_GT(log.size(), tail.size());
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
        // The console shows the line without the indent and with its line end behind it. The whole
        // text is compared, so this also checks that startLog printed nothing.
        EXPECT_EQ(console.text(), "(14:05) Call to X successfully completed:\n");
    }
}

TEST(SessionLog, HelpFileIsShownUnchangedButItsUnendedLastLine) {
    Board board;
    ConsoleCapture console;
    Netcall nc;
    boardNetcall(nc, board, 0);
    EXPECT_EQ(showHelp(nc), 0);
    EXPECT_EQ(console.text(), "\nHelp file not found.\n\n");
    console.clear();
    const std::string longLine(100, 'x');
    // The percent sign checks that the text is not taken as a format, and the 100 characters that
    // a long line is neither cut nor broken. The CR LF of the file becomes a plain line end, and
    // "no end", which has no line end, is left out.
    writeHostFile(board.dir.file("NET/netcall.hlp"), "100%s sure\r\n" + longLine + "\r\nno end");
    EXPECT_EQ(showHelp(nc), 1);
    EXPECT_EQ(console.text(), "100%s sure\n" + longLine + "\n");
}

TEST(Run, MissingConfigurationAndEmptyNetworkListEndWithZero) {
    BreakReset breaks;
    {
        // The configuration is looked for in the current directory, so an empty one is enough to
        // stop the run at its first step.
        TempDir empty;
        ScopedCwd cwd(empty.path());
        ConsoleCapture console;
        Netcall nc;
        EXPECT_EQ(runNetcall(nc), 0);
        EXPECT_NE(console.text().find("\nERROR:  VELMO.SYS file not found, program terminated.\a\n"),
                  std::string::npos);
    }
    {
        Board board;
        ScopedCwd cwd(board.dir.path());
        ConsoleCapture console;
        Netcall nc;
        EXPECT_EQ(runNetcall(nc), 0);
        const std::string& text = console.text();
        // Position 0 means that the banner comes before any other output.
        EXPECT_EQ(text.find("\n\nVelmora (tm) to Citadel network module, ver. 2.6.\n"), 0u);
        EXPECT_NE(text.find("\nAll systems have been called today!\n"), std::string::npos);
        EXPECT_EQ(text.find("Spooling"), std::string::npos);
    }
    {
        TempDir dir;
        // The configuration is found but the directory has no NET/NETLIST, so the run gets one
        // step further than in the first case and stops at the network list.
        writeHostFile(dir.file("VELMO.SYS"), "#NAME=x\n");
        ScopedCwd cwd(dir.path());
        ConsoleCapture console;
        Netcall nc;
        EXPECT_EQ(runNetcall(nc), 0);
        EXPECT_NE(console.text().find("\nERROR -- Network list file (NETLIST) not found!\a\n"), std::string::npos);
    }
}

TEST(Abort, PostsThisRunsLogAndDeletesTheSpoolFiles) {
    Board board;
    ConsoleCapture console;
    // abortNetSession ends the program instead of returning. EndThrows turns that end into an
    // exception, so the test can go on and look at the status and the files.
    EndThrows ends;
    Netcall nc;
    boardNetcall(nc, board, 0);
    ScopedCwd cwd(board.dir.path());
    ASSERT_EQ(readConfig(nc.config), 1);
    // The room list must be loaded before the abort, since the log is posted as a message in the
    // SYSTEM room and takes its number from there.
    ASSERT_EQ(readRoomList(nc.messageBase, false), 1);
    writeHostFile(board.dir.file("TMP/SPOOL001.000"), "x");
    writeHostFile(board.dir.file("TMP/SPOOL.IN"), "x");
    // The clean-up goes by the names of the spool files and does not empty the directory, so a
    // file with another name must stay.
    writeHostFile(board.dir.file("TMP/KEEP.TXT"), "x");
    ASSERT_EQ(startLog(nc), 1);
    try {
        abortNetSession(nc, 1);
        FAIL() << "abortNetSession returned";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(board.dir.file("TMP/SPOOL001.000")));
    EXPECT_FALSE(std::filesystem::exists(board.dir.file("TMP/SPOOL.IN")));
    EXPECT_TRUE(std::filesystem::exists(board.dir.file("TMP/KEEP.TXT")));
    const std::string posted = readHostFile(board.dir.file("ROOM.002"));
    // The literal is in two parts because a hex escape takes in every hex digit that follows:
    // "\x010001" would be read as one escape, not as the byte 1 and the text 0001.
    EXPECT_EQ(posted.substr(0, 6), "\x01" "0001\n");
    EXPECT_NE(posted.find("Net session aborted!"), std::string::npos);
    // The post is also recorded in the room list on disk: SYSTEM,0,0,0 has become SYSTEM,0,1,1, so
    // the next message will get number 2.
    EXPECT_NE(readHostFile(board.dir.file("roomlist")).find("SYSTEM,0,1,1"), std::string::npos);
}

TEST(Abort, BeforeTheLogIsStartedNothingIsPosted) {
    Board board;
    writeHostFile(board.dir.file("NET/NETCALL.LOG"), "\x01" "0007\nan older run's log");
    ConsoleCapture console;
    EndThrows ends;
    Netcall nc;
    boardNetcall(nc, board, 0);
    EXPECT_THROW(abortNetSession(nc, 1), dos::ProgramEnd);
    EXPECT_EQ(readHostFile(board.dir.file("ROOM.002")), "");
    // Without a startLog in this run the file belongs to an older one. The abort neither posts it
    // nor adds its own line to it; the message goes to the console alone.
    EXPECT_EQ(readHostFile(board.dir.file("NET/NETCALL.LOG")), "\x01" "0007\nan older run's log");
    EXPECT_NE(console.text().find("Net session aborted!"), std::string::npos);
}

// The log is posted as its file holds it read in text mode, header and all; a log that
// cannot be read is said, and nothing is posted.
TEST(SessionLog, PostedAsTheFileHoldsItAndNotWhenItIsGone) {
    Board board;
    Netcall nc;
    // boardNetcall returns nc itself, so the home and message paths are set before the room list
    // is read through them.
    ASSERT_EQ(readRoomList(boardNetcall(nc, board, 0).messageBase, false), 1);
    ConsoleCapture console;
    writeHostFile(board.dir.file("NET/NETCALL.LOG"),
                  "\x01" "0001\r\nVelmora\r\n\r\nTue Dec 22 04:42:29 2026\r\nSYSTEM\r\n\r\nNet Session "
                  "Results\r\n\r\n\r\n\r\nHere are the results from the last net session:\r\n  \r\n  (04:50) Done.");
    EXPECT_EQ(postSessionLog(nc), 1);
    EXPECT_EQ(readHostFile(board.dir.file("ROOM.002")),
              "\x01" "0001\nVelmora\n\nTue Dec 22 04:42:29 2026\nSYSTEM\n\nNet Session Results\n\n\n\n"
              "Here are the results from the last net session:\n  \n  (04:50) Done.");
    EXPECT_NE(console.text().find("\nNet session results posted to SYSTEM"), std::string::npos) << console.text();

    std::filesystem::remove(board.dir.file("NET/NETCALL.LOG"));
    console.clear();
    EXPECT_EQ(postSessionLog(nc), 0);
    EXPECT_EQ(console.text(), "\nNet session results not posted: cannot open " + nc.config.homePath + "NET\\NETCALL.LOG\a\n");
    // One post adds three bytes to the index. The size is still 3 after the second call, so the
    // failed post has left no entry behind.
    EXPECT_EQ(readHostFile(board.dir.file("INDEX.002")).size(), 3u);  // the first post only
}

TEST(Run, NodeThatNeverAnswersIsDialledFiveTimesAndListed) {
    OneNodeRun r;
    Board& board = r.board;
    line::ScriptedLine& remote = r.remote;
    ConsoleCapture& console = r.console;
    // Without a carrier each dial fails, and the attempt limit of the rotation ends the run after
    // five.
    remote.setCarrier(false);
    EXPECT_EQ(r.run(), 0);

    size_t dials = 0;
    for (size_t at = remote.sentBytes().find("ATDT555\r"); at != std::string::npos;
         at = remote.sentBytes().find("ATDT555\r", at + 1))
        ++dials;
    EXPECT_EQ(dials, 5u);
    EXPECT_NE(console.text().find("Dialing Nowhere (try #5):\n"), std::string::npos);
    EXPECT_EQ(console.text().find("Dialing Nowhere (try #6)"), std::string::npos);
    EXPECT_EQ(remote.dtrDrops(), 5);
    const std::string posted = readHostFile(board.dir.file("ROOM.002"));
    // The last digit of the time is left open, which admits 10:00 to 10:09, because the clock may
    // move on while the five calls are tried.
    EXPECT_NE(posted.find("\n  (10:0"), std::string::npos);
    EXPECT_NE(posted.find("Could not connect to:\n          Nowhere"), std::string::npos) << posted;
    EXPECT_NE(console.text().find("\nNETWORKING COMPLETED!\n"), std::string::npos);
    // A failed call records no date, so the node's line keeps its 0,0,0 and the node is still due
    // in the next run.
    EXPECT_EQ(readHostFile(board.dir.file("NET/NETLIST")), "Home Base,1234\nNowhere,555,2400,0,0,0\n");
}

// A session log that cannot be written (an older one root's, a directory in its place) is
// said on the console, and the run's results still reach the system room, whole.
TEST(Run, SessionLogThatCannotBeWrittenIsSaidAndTheResultsStillPosted) {
    OneNodeRun r;
    r.remote.setCarrier(false);
    // A directory under the log's name cannot be opened for writing by any user, root included,
    // whereas a read-only file would not stop root.
    std::filesystem::create_directory(r.board.dir.file("NET/NETCALL.LOG"));
    EXPECT_EQ(r.run(), 0);
    EXPECT_NE(r.console.text().find("Cannot write the session log .\\NET\\NETCALL.LOG"), std::string::npos)
        << r.console.text();
    const std::string posted = readHostFile(r.board.dir.file("ROOM.002"));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // post begins with the log's header. The header has to be there even though no file could hold
    // it.
    EXPECT_EQ(posted.rfind("\x01" "0001\nVelmora\n\n", 0), 0u) << posted;
    EXPECT_NE(posted.find("Here are the results from the last net session:\n"), std::string::npos);
    EXPECT_NE(posted.find("Could not connect to:\n          Nowhere"), std::string::npos) << posted;
    EXPECT_NE(r.console.text().find("\nNet session results posted to SYSTEM"), std::string::npos);
}

// A run killed while it translated a completed call's messages left SPOOL.IN with its
// progress mark: the next run stores the rest before it spools or calls. The same file
// without a mark (what a failed call leaves) is never translated.
TEST(Run, TranslationCutShortIsFinishedAtStartUp) {
    const std::string T = "\x80";
    const std::string done = "AAnn" + T + "D93Dec21" + T + "C2:05 pm" + T + "RLobby" + T + "MStored before" + T;
    const std::string rest = "ABob" + T + "D93Dec21" + T + "C2:06 pm" + T + "RLobby" + T + "MThe rest" + T + T;
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        OneNodeRun r;
        // No call can connect, so whatever reaches the Lobby has come from the file left in TMP.
        r.remote.setCarrier(false);
        writeHostFile(r.board.dir.file("NET/NETROOMS.000"), "Lobby,000,0,0\n");
        writeHostFile(r.board.dir.file("TMP/SPOOL.IN"), done + rest);
        // The second number of the mark is the offset in SPOOL.IN where the untranslated part
        // begins. Here the finished message takes 45 bytes, so the mark reads "0 45 Nowhere" and
        // the translation resumes at the A of "ABob".
        const std::string mark = "0 " + std::to_string(done.size()) + " Nowhere\r\n";
        if (marked) writeHostFile(r.board.dir.file("TMP/SPOOL.POS"), mark);
        EXPECT_EQ(r.run(), 0);

        const std::string& text = r.console.text();
        const size_t finishing =
            text.find("Finishing the translation of the messages from Nowhere, cut short in an earlier run.\n"
                      "  Translating Cit msg to Velmo msg 000/0001... msg translated.\n");
        // Comparing the result of the search with marked serves both passes: the notice must
        // appear with a mark and must be missing without one.
        EXPECT_EQ(finishing != std::string::npos, marked) << text;
        if (marked) {
            EXPECT_LT(finishing, text.find("GOING TO NETWORK"));
        }
        const std::string lobby = readHostFile(r.board.dir.file("ROOM.000"));
        // ROOM.000 starts empty in this test, so finding the first message there would mean that
        // it was translated a second time.
        EXPECT_EQ(lobby.find("Stored before"), std::string::npos);
        EXPECT_EQ(lobby.find("The rest") != std::string::npos, marked) << lobby;
        // TMP ends up empty either way: with a mark, the incoming file and its mark are gone once
        // the rest is stored; without one, the old file is removed untranslated.
        EXPECT_TRUE(std::filesystem::is_empty(r.board.dir.file("TMP")));
    }
}

TEST(EndOfRun, ListsTheUnreachedNodesAndPostsOnlyThisRunsLog) {
    struct Case {
        const char* name;
        // A node that never connected goes into the first list, one that connected but did not
        // complete into the second, and a completed one into neither. In the first case that puts
        // Node0 and Node3 in the first list, Node1 in the second, and leaves out Node2.
        std::vector<std::pair<int, int>> nodes;  // connected, completed
        // False stands for a run whose startLog did not succeed. The lists are still added to the
        // file, but it is not posted, because what it holds may not be this run's.
        bool startLogFirst;
        std::string logged;  // what the lists add to the log
        bool posted;
    } cases[] = {
        {"both lists", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, true,
         "\r\n  (10:00) Could not connect to:\r\n          Node0\r\n          Node3"
         "\r\n  (10:00) Could not complete call to:\r\n          Node1",
         true},
        {"every node completed", {{1, 1}, {1, 1}}, true, "", false},
        {"a log this run could not create", {{0, 0}}, false,
         "\r\n  (10:00) Could not connect to:\r\n          Node0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        dos::VirtualClock clock(localMoment(2026, 12, 22, 10, 0, 0));
        dos::ScopedClock useClock(clock);
        ScopedCwd cwd(board.dir.path());
        ConsoleCapture console;
        Netcall nc;
        ASSERT_EQ(readConfig(nc.config), 1);
        ASSERT_EQ(readRoomList(nc.messageBase, false), 1);
        boardNetcall(nc, board, static_cast<int>(c.nodes.size()));
        // boardNetcall has just set the home path to the board's full path. Once cleared, the
        // names under it start from the current directory, which cwd has made the board's.
        nc.config.homePath.clear();
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            nc.run.connected[i] = static_cast<int16_t>(c.nodes[i].first);
            nc.run.completed[i] = static_cast<int16_t>(c.nodes[i].second);
        }
        if (c.startLogFirst) {
            ASSERT_EQ(startLog(nc), 1);
        }
        // Taken before endOfRun so that the comparison covers just what the lists add, whether or
        // not a header is there already.
        const std::string before = readHostFile(board.dir.file("NET/NETCALL.LOG"));
        writeHostFile(board.dir.file("TMP/SPOOL003.001"), "x");
        endOfRun(nc);
        EXPECT_EQ(readHostFile(board.dir.file("NET/NETCALL.LOG")), before + c.logged);
        const std::string posted = readHostFile(board.dir.file("ROOM.002"));
        EXPECT_EQ(!posted.empty(), c.posted);
        if (c.posted) {
            EXPECT_EQ(posted.rfind("\x01" "0001\n", 0), 0u);
            EXPECT_NE(console.text().find("\nNet session results posted to SYSTEM"), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(board.dir.file("TMP/SPOOL003.001")));
        // Compared with the very end of the output, so the post and its notice must come before
        // the spool files are deleted, and nothing may be printed after the closing line.
        const std::string end = "\nDeleting SPOOL files...\nNETWORKING COMPLETED!\n";
        ASSERT_GE(console.text().size(), end.size());
        EXPECT_EQ(console.text().substr(console.text().size() - end.size()), end);
    }
}

TEST(Run, TerminalModeMakesNoCallAndEndsWithCtrlZ) {
    OneNodeRun r;
    Board& board = r.board;
    line::ScriptedLine& remote = r.remote;
    ConsoleCapture& console = r.console;
    writeHostFile(board.dir.file("TMP/SPOOL009.001"), "x");
    dos::ScriptedInput keys;
    dos::setConsoleInput(&keys);
    keys.type("\x1a");
    EXPECT_EQ(r.run({"1", "2400", "-t"}), 0);
    // The console keeps a pointer to keys, a local object, so it is taken back as soon as the run
    // is over and before any check.
    dos::setConsoleInput(nullptr);

    EXPECT_EQ(remote.sentBytes(), "\x1a");  // Ctrl-Z went to the modem, nothing was dialled
    EXPECT_EQ(remote.format().speed, 2400);
    EXPECT_EQ(remote.dtrDrops(), 1);
    const std::string& text = console.text();
    EXPECT_NE(text.find("GOING TO NETWORK...\n\nTERMINAL mode ON.  Press F10 for Help\n\n"), std::string::npos);
    // The command line sets debug mode along with terminal mode, which is why the memory line
    // below is printed, but the start-up names just the terminal mode.
    EXPECT_EQ(text.find("DEBUG mode ON."), std::string::npos);
    EXPECT_EQ(text.find("Dialing"), std::string::npos);
    EXPECT_NE(text.find("Memory left: "), std::string::npos);
    // Terminal mode calls no node, so the end of the run lists Nowhere as not connected, as it
    // would after failed calls.
    EXPECT_NE(readHostFile(board.dir.file("ROOM.002")).find("Could not connect to:\n          Nowhere"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(board.dir.file("TMP/SPOOL009.001")));
    EXPECT_NE(text.find("\nNETWORKING COMPLETED!\n"), std::string::npos);
}

TEST(Run, DebugModeShowsTheStartUpAndTheLineTraffic) {
    OneNodeRun r;
    line::ScriptedLine& remote = r.remote;
    ConsoleCapture& console = r.console;
    remote.setCarrier(false);
    // The command line asks for 1200 baud, yet the port is reported at 2400: the speed in the
    // node's own line replaces it, as it is within the board's BAUD=2400.
    EXPECT_EQ(r.run({"1", "1200", "-d"}), 0);

    const std::string& text = console.text();
    size_t at = 0;
    for (const char* expected : {"ver. 2.6.\nMemory left: ", " bytes\n\n", "Room  0: Lobby", "Room  2: SYSTEM",
                                 "GOING TO NETWORK...\n\nDEBUG mode ON.\n", "Port 1, 2400 baud.\n",
                                 "Dialing Nowhere (try #1):\nATDT555\r\n", "Port 1, 2400 baud.\n"}) {
        // Each search starts where the last text was found, so the texts must appear in this
        // order. The port line is listed twice for that reason: the second search starts at the
        // first dial and can only find the port line of a later try.
        at = text.find(expected, at);
        // This has to stop the test, since a search that starts from npos finds nothing and would
        // make each later text fail as well.
        ASSERT_NE(at, std::string::npos) << expected;
    }
    EXPECT_EQ(remote.dtrDrops(), 5);
}
