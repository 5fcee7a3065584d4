// newsfetch against news servers that misbehave, each run followed by use2vel: what is on
// disk, the exit status and what the next run brings.
#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/dos/board_lock.h"
#include "common/usenet/transcript_format.h"
#include "tests/e2e/newsfetch/hostile_server.h"
#include "tests/support/support.h"
#include "tools/mkboard/board.h"
#include "use2vel/unpack.h"

namespace {

using newstest::Fault;
using newstest::HostileNewsServer;
using newstest::newsArticle;
using newstest::NewsScript;
using testsupport::ProgramResult;
using testsupport::readHostFile;
using testsupport::runIn;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Articles 1..count with short bodies.
std::map<int64_t, std::string> smallArticles(int64_t count) {
    std::map<int64_t, std::string> articles;
    for (int64_t n = 1; n <= count; ++n) articles[n] = newsArticle(n, "Body of " + std::to_string(n) + "\n");
    return articles;
}

// Fills whole lines of 70 bytes, so the result is rounded up: bodyOf(5000) gives 72 lines or 5040
// bytes, bodyOf(20000) gives 286 lines or 20020 bytes.
std::string bodyOf(std::size_t bytes) {
    std::string body;
    while (body.size() < bytes) body += std::string(69, 'z') + "\n";
    return body;
}

// Runs the built programs as child processes inside a temporary board directory, so a test sees
// what a user would: output, exit status and files. The usual order is fetch(), then import(),
// then a look at room(). Tests that loop over cases call SetUp() again themselves to lay the board
// out anew in the same directory.
class HostileNews : public ::testing::Test {
protected:
    void SetUp() override {
        mkboard::BoardSpec plan;
        // The order matters: News is the fourth room and so has number 3, which is why room()
        // reads ROOM.003. The newsgroup starts with last-read 0, so a first run begins at article
        // 1.
        plan.rooms = mkboard::namedRooms({"Lobby", "Mail", "SYSTEM", "News"});
        plan.usenet = {{"local.test", "News", 0}};
        ASSERT_EQ(mkboard::makeBoard(board_.path(), plan), 1);
    }
    // Options go before the server's address, which is the last argument. The status is left to
    // the caller, since some runs are meant to fail.
    ProgramResult fetch(const HostileNewsServer& server, std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {NEWSFETCH_PROGRAM};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(server.address());
        return runIn(board_.path(), argv);
    }
    // use2vel imports what was fetched; the newsgroup's last-read number after it.
    std::string import() {
        // The log holds three lines for the one newsgroup: its name, the room and the last-read
        // number. The number is what stands between the fixed first two lines and the next CR, so
        // "local.test\r\nNews\r\n3\r\n" gives "3".
        ProgramResult r = runIn(board_.path(), {USE2VEL_PROGRAM});
        EXPECT_EQ(r.status, 0) << r.output;
        std::string log = readHostFile(board_.file("NET/USENET.LOG"));
        EXPECT_TRUE(log.starts_with("local.test\r\nNews\r\n")) << log;
        std::string last = log.substr(std::string("local.test\r\nNews\r\n").size());
        return last.substr(0, last.find('\r'));
    }
    std::string room() const { return readHostFile(board_.file("ROOM.003")); }
    // msgs.tmp as use2vel will unpack it.
    std::string transcript() {
        // The unpacking runs inside the test process, so its console output is captured to keep it
        // out of the test's own. It needs msgs.zip to be there, so call it after fetch() and
        // before import().
        testsupport::ConsoleCapture quiet;
        EXPECT_EQ(unpackArticles(board_.path() + "/", unzipLimit()), UnpackResult::unpacked);
        return readHostFile(board_.file("msgs.tmp"));
    }
    bool archived() const { return std::filesystem::exists(board_.file("msgs.zip")); }

    TempDir board_;
};

TEST_F(HostileNews, AnArticleOverTheLimitIsLeftOnTheServerAndTheGroupMovesOn) {
    ScopedEnv limit("VELMORA_UNZIP_LIMIT", "8000");
    for (bool over : {true, false}) {
        SCOPED_TRACE(over ? "sizes known from OVER" : "no OVER: abandoned while it arrives");
        // Each pass needs last-read back at 0, or the second pass would find articles 1 to 5
        // already imported.
        SetUp();
        NewsScript script;
        script.over = over;
        script.articles = smallArticles(5);
        // With a limit of 8000, article 2 is too big by itself at 20020 bytes of body. Articles 3
        // and 4 have 5040 each, 10080 together, so the first run ends after 3.
        script.articles[2] = newsArticle(2, bodyOf(20000));
        // 3 and 4 fit alone, not together: 4 waits for the next run.
        script.articles[3] = newsArticle(3, bodyOf(5000));
        script.articles[4] = newsArticle(4, bodyOf(5000));
        // The last article: only its stand-in can move last-read past it.
        script.articles[5] = newsArticle(5, bodyOf(20000));
        HostileNewsServer server(script);
        ASSERT_EQ(server.failure(), "");

        ProgramResult r = fetch(server);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("Article 2 left on the server"), std::string::npos) << r.output;
        // With OVER the size is known beforehand and the article is not even asked for. Without it
        // the command has to be sent once before the size shows.
        EXPECT_EQ(server.count("ARTICLE 2"), over ? 0 : 1);
        EXPECT_EQ(import(), "3");
        EXPECT_NE(room().find("[Article 2 was left on the news server"), std::string::npos);

        // The server goes on counting over both runs, so what the first run may have asked for is
        // subtracted to leave the second run's share.
        const int askedBefore = server.count("ARTICLE 5");
        r = fetch(server);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(import(), "5");
        const std::string stored = room();
        EXPECT_NE(stored.find("Article 4\n"), std::string::npos);
        EXPECT_NE(stored.find("[Article 5 was left on the news server"), std::string::npos);
        EXPECT_EQ(server.count("ARTICLE 5") - askedBefore, over ? 0 : 1);
        // The two bodies take 10080 bytes, which leaves some 3900 for headers and the notes about
        // articles 2 and 5. One body of 20020 would break the bound by itself.
        EXPECT_LT(stored.size(), 14000u);  // two bodies of 5000 bytes, none of 20000
    }
}

TEST_F(HostileNews, AHighWaterFarAboveTheArticlesCostsNoMoreCommandsThanMax) {
    struct Case {
        const char* what;
        bool listgroup, over;
        int articleCommands;  // at most, in two runs
    };
    // The server says its last article is 2^31 while only 1 to 5 exist. Where it can list what
    // exists, five ARTICLE commands must do for both runs; where it can't, the two runs together
    // may use ten.
    for (const Case& c : {Case{"LISTGROUP with a range", true, true, 5}, Case{"OVER with a range", false, true, 5},
                          Case{"neither: a walk of MAX numbers from the next article", false, false, 10}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        NewsScript script;
        script.listgroup = c.listgroup;
        script.over = c.over;
        script.last = 2147483648LL;  // 2^31, past what a last-read number holds
        script.articles = smallArticles(5);
        HostileNewsServer server(script);
        ASSERT_EQ(server.failure(), "");

        ProgramResult r = fetch(server, {"-m", "10"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_LE(server.count("ARTICLE"), 10);
        // Last-read stops at 5, the last article that came, and not at the high water or at the
        // end of the numbers tried. Otherwise an article posted later in the gap would be passed
        // over.
        EXPECT_EQ(import(), "5");
        r = fetch(server, {"-m", "10"});
        EXPECT_EQ(r.status, 0) << r.output;
        // The second run finds only empty numbers after 5. That counts as success, but it must say
        // so and leave no archive for use2vel to import.
        EXPECT_NE(r.output.find("No new articles"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("numbers skipped"), std::string::npos) << r.output;
        EXPECT_LE(server.count("ARTICLE"), c.articleCommands);
        EXPECT_FALSE(archived());

        // An article far past the last read arrives next, whatever lies between.
        script.articles[2000000000] = newsArticle(2000000000, "Far on\n");
        // This server has its own command count, so the bound of ten below covers this run alone.
        // Article 2000000000 still fits a last-read number, being under 2^31.
        HostileNewsServer later(script);
        r = fetch(later, {"-m", "10"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(import(), "2000000000");
        EXPECT_LE(later.count("ARTICLE"), 10);
    }
}

TEST_F(HostileNews, AFailureMidRunKeepsTheArticlesBeforeItAndTheNextRunGoesOn) {
    struct Case {
        Fault fault;
        const char* shown;
    };
    // A server that trickles must end in the same timeout as one that is silent: bytes that still
    // arrive now and then must not keep the run alive.
    for (const Case& c : {Case{Fault::drop, "closed the connection"}, Case{Fault::silence, "timed out"},
                          Case{Fault::trickle, "timed out"}}) {
        SCOPED_TRACE(c.shown);
        SetUp();
        NewsScript script;
        script.articles = smallArticles(5);
        script.faultAt = 3;
        script.fault = c.fault;
        HostileNewsServer server(script);
        ASSERT_EQ(server.failure(), "");

        // The one-second timeout keeps the silent and trickling cases short.
        ProgramResult r = fetch(server, {"-t", "1"});
        EXPECT_EQ(r.status, 6) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        // Status 6 reports the failure, yet articles 1 and 2 are archived all the same. The import
        // then sets last-read to 2, so the next run starts at the article that failed.
        EXPECT_TRUE(archived()) << r.output;
        EXPECT_EQ(import(), "2");
        // No part of the broken article may reach the room, or the next run would store it a
        // second time.
        EXPECT_EQ(room().find("Article 3\n"), std::string::npos);

        server.heal();
        r = fetch(server, {"-t", "1"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(import(), "5");
    }
}

TEST_F(HostileNews, ALineOfTwoMegabytesIsWrappedLikeAnyLongLine) {
    NewsScript script;
    script.articles = smallArticles(3);
    // The line has 2097152 letters q. Cut at 254 it makes 8256 full lines and a rest of 128.
    script.articles[2] = newsArticle(2, std::string(2 << 20, 'q') + "\nafter\n");
    HostileNewsServer server(script);
    ASSERT_EQ(server.failure(), "");
    ProgramResult r = fetch(server);
    EXPECT_EQ(r.status, 0) << r.output;
    // Read before import() runs use2vel, while the archive is still there to unpack.
    const std::string stored = transcript();
    EXPECT_EQ(import(), "3");
    EXPECT_NE(stored.find(std::string(254, 'q') + "\n" + std::string(254, 'q') + "\n"), std::string::npos);
    // Together with the count of q below, this shows that the wrapping neither leaves a longer
    // line nor drops or repeats a byte at a cut.
    EXPECT_EQ(stored.find(std::string(255, 'q')), std::string::npos);
    EXPECT_NE(stored.find("\nafter\n"), std::string::npos);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), 'q'), 2 << 20);
}

TEST_F(HostileNews, AServerThatRefusesPipelinedCommandsIsAskedOneAtATime) {
    NewsScript script;
    script.pipelining = false;
    script.articles = smallArticles(40);
    HostileNewsServer server(script);
    ASSERT_EQ(server.failure(), "");
    ProgramResult r = fetch(server);
    EXPECT_EQ(r.status, 0) << r.output;
    // The refusal must not end the run: it says that it changes its way of asking and still brings
    // all 40 articles, the last one included.
    EXPECT_NE(r.output.find("one at a time"), std::string::npos) << r.output;
    EXPECT_EQ(import(), "40");
    EXPECT_NE(room().find("Article 40\n"), std::string::npos);
}

TEST_F(HostileNews, ReadableNewsIsStoredInTheBoardsCharacterSetOnlyWhenAskedFor) {
    NewsScript script;
    // One article carries each form to be decoded: a UTF-8 name and an ISO-8859-1 subject as
    // encoded words, and a base64 text part beside an HTML part.
    script.articles[1] =
        "From: =?utf-8?q?J=C3=BCrgen?= <j@hostile.test>\nNewsgroups: local.test\n"
        "Subject: =?ISO-8859-1?Q?Caf=E9?=\nDate: 19 Dec 1992 14:03:22 GMT\nMessage-ID: <1@hostile.test>\n"
        "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n\n--b\n"
        "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nR3LDvMOfZQo=\n"
        "--b\nContent-Type: text/html\n\n<p>Gr&uuml;&szlig;e</p>\n--b--\n";
    HostileNewsServer server(script);
    ASSERT_EQ(server.failure(), "");
    ProgramResult r = fetch(server, {"--decode", "cp437"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(import(), "1");
    // In code page 437 the letter ü is 0x81, é is 0x82 and ß is 0xE1, whichever character set the
    // article used.
    EXPECT_NE(room().find("J\x81rgen <j@hostile.test>\n"), std::string::npos) << room();
    EXPECT_NE(room().find("Caf\x82\n"), std::string::npos) << room();
    // The literal is split after \xe1 because a hex escape takes in every hex digit that follows,
    // and the letter e is one.
    EXPECT_NE(room().find("Gr\x81\xe1" "e\n[A part of type text/html is left out.]\n"), std::string::npos) << room();

    // A new board puts last-read back to 0, so the same article comes again, this time without
    // --decode, and its encoded text must be stored as it was sent.
    SetUp();
    r = fetch(server);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(import(), "1");
    EXPECT_NE(room().find("=?ISO-8859-1?Q?Caf=E9?=\n"), std::string::npos) << room();
    EXPECT_NE(room().find("R3LDvMOfZQo=\n"), std::string::npos) << room();
}

// The log and the archive are handed over with the board locked: a run started while
// another program holds the board waits, and reads the log as that program left it.
TEST_F(HostileNews, TheHandOverWaitsForTheBoardAndNeverFetchesAnImportAgain) {
    NewsScript script;
    script.articles = smallArticles(5);
    HostileNewsServer server(script);
    ASSERT_EQ(server.failure(), "");
    // What a killed run left while writing an archive goes.
    for (const char* left : {"msgs.zip.part", "msgs.zip.part.Ab12Cd"})
        testsupport::writeHostFile(board_.file(left), "x");

    // The test itself plays the other program by holding the lock. The run has to go in a thread,
    // since it blocks until the lock is released further down.
    dos::BoardLock lock;
    ASSERT_TRUE(lock.acquire(board_.path() + "/", 0));
    ProgramResult r;
    std::thread run([&] { r = fetch(server); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The group must not be asked for before the lock is held, because the last-read number may
    // still change.
    EXPECT_EQ(server.count("GROUP"), 0);
    // As use2vel ends an import of articles 1-3.
    testsupport::writeHostFile(board_.file("NET/USENET.LOG"), "local.test\r\nNews\r\n3\r\n");
    lock.release();
    // The thread writes r, so it may be read only after the join.
    run.join();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("waiting"), std::string::npos) << r.output;
    // Only articles 4 and 5 are asked for. A run that had read the log before it got the lock
    // would have started from 0 and asked for all five.
    EXPECT_EQ(server.count("ARTICLE"), 2);
    for (const char* left : {"msgs.zip.part", "msgs.zip.part.Ab12Cd", "msgs.fetch"})
        EXPECT_FALSE(std::filesystem::exists(board_.file(left))) << left;
    EXPECT_EQ(import(), "5");

    // The log moving on while the articles come: nothing is written.
    testsupport::writeHostFile(board_.file("NET/USENET.LOG"), "local.test\r\nNews\r\n0\r\n");
    NewsScript moving = script;
    // Changes last-read from 0 to 2 after the run has read it, as an import in between would.
    moving.onFirstArticle = [this] {
        testsupport::writeHostFile(board_.file("NET/USENET.LOG"), "local.test\r\nNews\r\n2\r\n");
    };
    HostileNewsServer movingServer(moving);
    r = fetch(movingServer);
    EXPECT_EQ(r.status, 0) << r.output;
    // What was fetched no longer fits the log, so it is dropped. The run still ends with status 0,
    // as the next one can start from the new number.
    EXPECT_NE(r.output.find("moved on"), std::string::npos) << r.output;
    EXPECT_FALSE(archived());
}

}  // namespace
