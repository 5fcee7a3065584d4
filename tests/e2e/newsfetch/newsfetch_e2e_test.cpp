// newsfetch against a real INN news server started by the test, and use2vel importing what it
// fetched; TLS through socat in front of the server. Without INN on the machine the server
// tests are skipped with the reason.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "common/usenet/transcript_format.h"
#include "tests/e2e/newsfetch/news_server.h"
#include "tests/support/support.h"
#include "tools/mkboard/board.h"
#include "use2vel/unpack.h"

namespace {

using testsupport::readHostFile;
using testsupport::runIn;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Runs the built newsfetch and use2vel programs on freshly made boards and judges them by exit
// status, output and the files they leave. The data path is a full circle: articles are posted to
// INN, newsfetch writes them to msgs.zip, use2vel imports that into a room file, and the result is
// compared byte for byte. The fixture shares one server among its tests but gives each a new
// board. The tests after it use a server of their own or none, for bulk fetching, exit statuses
// and waiting imports.
const std::string longBodyLine(600, 'b');
// A header longer than a reader's line buffer, whose cut-off part would read as a Subject.
const std::string longHeader = "X-Long: " + std::string(247, 'x') + "Subject: hijacked";

// The articles of local.test in the order they are fed: 1, 2 (cancelled by the control
// message that follows it), 3 and 4.
const std::vector<std::pair<std::string, std::string>> articles = {
    {"<one@velmora.test>",
     "Path: feeder\nFrom: Poster <poster@velmora.test>\nNewsgroups: local.test\nSubject: Folded\n"
     "  subject line\nDate: 19 Dec 1992 14:03:22 GMT\nMessage-ID: <one@velmora.test>\n\n"
     "First line\n.\n> quoted\n"},
    {"<two@velmora.test>",
     "Path: feeder\nFrom: Poster <poster@velmora.test>\nNewsgroups: local.test\nSubject: Withdrawn\n"
     "Date: 19 Dec 1992 14:04:00 GMT\nMessage-ID: <two@velmora.test>\n\nNever mind.\n"},
    {"<cancel@velmora.test>",
     "Path: feeder\nFrom: Poster <poster@velmora.test>\nNewsgroups: local.test\n"
     "Subject: cmsg cancel <two@velmora.test>\nControl: cancel <two@velmora.test>\n"
     "Date: 19 Dec 1992 14:05:00 GMT\nMessage-ID: <cancel@velmora.test>\n\ncancel\n"},
    {"<three@velmora.test>",
     "Path: feeder\nFrom: Poster <poster@velmora.test>\nNewsgroups: local.test\nSubject: Long lines\n" +
         longHeader + "\nDate: 19 Dec 1992 14:06:00 GMT\nMessage-ID: <three@velmora.test>\n\n" + longBodyLine + "\n"},
    {"<four@velmora.test>",
     "Path: feeder\nFrom: Poster <poster@velmora.test>\nNewsgroups: local.test\nSubject: Last\n"
     "Date: 19 Dec 1992 14:07:00 GMT\nMessage-ID: <four@velmora.test>\n\n.. two dots\n"},
};

// What use2vel stores for articles 1, 3 and 4 in an empty room.
const std::string expectedRoom =
    "\x04" "0001\nPoster <poster@velmora.test>\n\n19 Dec 1992 14:03:22 GMT\nlocal.test\n\n"
    "Folded  subject line\n\n\n\nFirst line\n..\n > quoted\n"
    "\xFF\x04" "0002\nPoster <poster@velmora.test>\n\n19 Dec 1992 14:06:00 GMT\nlocal.test\n\nLong lines\n\n\n\n" +
    std::string(254, 'b') + "\n" + std::string(254, 'b') + "\n" + std::string(92, 'b') + "\n" +
    "\xFF\x04" "0003\nPoster <poster@velmora.test>\n\n19 Dec 1992 14:07:00 GMT\nlocal.test\n\nLast\n\n\n\n"
    ".. two dots\n";

// News is the fourth room, counted from 0, which is why the tests read ROOM.003. The 0 beside the
// group is the last-read number, so a first run starts from the beginning.
mkboard::BoardSpec newsBoard() {
    mkboard::BoardSpec plan;
    plan.rooms = mkboard::namedRooms({"Lobby", "Mail", "SYSTEM", "News"});
    plan.usenet = {{"local.test", "News", 0}};
    return plan;
}

// The reader's login, given as the sysop gives it.
struct Login {
    // A null user or password is handed on as no value, which differs from an empty one. Give the
    // object a name in the test: a temporary would be gone before the program is run.
    Login(const char* user, const char* password, bool plain)
        : user_("VELMORA_NNTP_USER", user ? std::optional<std::string>(user) : std::nullopt),
          password_("VELMORA_NNTP_PASS", password ? std::optional<std::string>(password) : std::nullopt),
          plain_("VELMORA_NNTP_PLAIN_AUTH", plain ? std::optional<std::string>("1") : std::nullopt) {}
    ScopedEnv user_, password_, plain_;
};

// googletest makes a new fixture object for each test, so board_ is fresh every time, while the
// static server and its articles stay. Tests may therefore change their board but must not post to
// the server.
class NewsfetchWithInn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<newstest::InnServer>();
        // The failed server object is kept, because SetUp reads the reason for skipping from it.
        if (!server_->failure().empty()) return;
        for (const auto& [id, text] : articles)
            if (!server_->post(id, text)) posted_ = "INN did not take " + id;
    }
    // Stops the server at the end of the suite instead of leaving it to the destruction of statics
    // at program exit.
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        // Skipping or a fatal failure here keeps the test body from running, so the bodies can
        // count on a running server, posted articles and a board.
        if (!server_->failure().empty()) GTEST_SKIP() << server_->failure();
        ASSERT_TRUE(posted_.empty()) << posted_;
        ASSERT_EQ(mkboard::makeBoard(board_.path(), newsBoard()), 1);
    }
    std::string plainServer() const { return "127.0.0.1:" + std::to_string(server_->readerPort()); }
    // msgs.zip is what newsfetch leaves for use2vel, so its absence shows that a run fetched
    // nothing or that the import has used it up.
    bool archiveWritten() const { return std::filesystem::exists(board_.file("msgs.zip")); }

    static std::unique_ptr<newstest::InnServer> server_;
    static std::string posted_;
    TempDir board_;
};

std::unique_ptr<newstest::InnServer> NewsfetchWithInn::server_;
std::string NewsfetchWithInn::posted_;

TEST_F(NewsfetchWithInn, Use2velStoresExactlyTheNewArticlesAndASecondRunFetchesNothing) {
    Login login("reader", "secret", true);
    testsupport::ProgramResult fetched = runIn(board_.path(), {NEWSFETCH_PROGRAM, plainServer()});
    ASSERT_EQ(fetched.status, 0) << fetched.output;
    ASSERT_TRUE(archiveWritten()) << fetched.output;
    testsupport::ProgramResult imported = runIn(board_.path(), {USE2VEL_PROGRAM});
    ASSERT_EQ(imported.status, 0) << imported.output;

    // The room numbers its messages 1 to 3 although they were articles 1, 3 and 4 in the group.
    // The 600-character line comes back as 254, 254 and 92. "X-Long: " and its 247 x's make 255
    // characters, so a reader that cut the header there would see "Subject: hijacked" as a new
    // line; the stored subject must remain "Long lines".
    EXPECT_EQ(readHostFile(board_.file("ROOM.003")), expectedRoom) << imported.output;
    // The log keeps the group's own number, 4, and not the count of stored messages, 3.
    EXPECT_EQ(readHostFile(board_.file("NET/USENET.LOG")), "local.test\r\nNews\r\n4\r\n");

    testsupport::ProgramResult again = runIn(board_.path(), {NEWSFETCH_PROGRAM, plainServer()});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("No new articles in local.test"), std::string::npos) << again.output;
    // Checks two things at once: use2vel removed the archive it imported, and the second run wrote
    // no new one.
    EXPECT_FALSE(archiveWritten());
}

// A last-read number above the group's last (the server renumbered the group) reads the group
// from its first article; with MAX 1 each run brings one article and none is passed over.
TEST_F(NewsfetchWithInn, ARenumberedGroupIsReadFromItsStartAtMostMaxARun) {
    mkboard::BoardSpec plan = newsBoard();
    plan.usenet = {{"local.test", "News", 1000}};
    // Makes the board again in the same directory, replacing the one from SetUp, with 1000 as the
    // last-read number where the group ends at 4.
    ASSERT_EQ(mkboard::makeBoard(board_.path(), plan), 1);
    Login login("reader", "secret", true);
    // The first run starts over and brings 1, the second steps over the cancelled 2 and brings 3,
    // and the third brings 4.
    for (const char* expectedLastRead : {"1", "3", "4"}) {
        testsupport::ProgramResult fetched = runIn(board_.path(), {NEWSFETCH_PROGRAM, "-m", "1", plainServer()});
        ASSERT_EQ(fetched.status, 0) << fetched.output;
        // The import belongs inside the loop, because a waiting archive would keep the next
        // newsfetch run from fetching.
        testsupport::ProgramResult imported = runIn(board_.path(), {USE2VEL_PROGRAM});
        ASSERT_EQ(imported.status, 0) << imported.output;
        EXPECT_EQ(readHostFile(board_.file("NET/USENET.LOG")), std::string("local.test\r\nNews\r\n") +
                                                                    expectedLastRead + "\r\n");
    }
    // Three runs of one article must leave the same bytes as one run that fetches all three.
    EXPECT_EQ(readHostFile(board_.file("ROOM.003")), expectedRoom);
}

TEST_F(NewsfetchWithInn, ALoginThatFailsOrWouldGoOutInClearWritesNoArchive) {
    struct Case {
        const char* user;
        const char* password;
        bool plainAllowed;
        int status;
        const char* shown;
    };
    // A wrong password and a missing login both reach the server, which answers 481 and 480, and
    // end in status 6. A good login without leave to send it in clear ends in status 1, with a
    // message naming the setting that would allow it.
    for (const Case& c : {Case{"reader", "wrong", true, 6, "481"},
                          Case{nullptr, nullptr, false, 6, "480"},
                          Case{"reader", "secret", false, 1, "VELMORA_NNTP_PLAIN_AUTH=1"}}) {
        Login login(c.user, c.password, c.plainAllowed);
        testsupport::ProgramResult r = runIn(board_.path(), {NEWSFETCH_PROGRAM, "nntp://" + plainServer()});
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        // The third case is the one that carries this password, and the message about it must not
        // print it.
        EXPECT_EQ(r.output.find("secret"), std::string::npos) << r.output;
        EXPECT_FALSE(archiveWritten());
    }
}

TEST_F(NewsfetchWithInn, TlsIsVerifiedAgainstTheNamedCa) {
    newstest::TlsTerminator tls(server_->readerPort());
    if (!tls.failure().empty()) GTEST_SKIP() << tls.failure();
    // Sending in clear is not allowed here, yet the login must succeed below, since the connection
    // is encrypted.
    Login login("reader", "secret", false);
    const std::string server = "nntps://127.0.0.1:" + std::to_string(tls.port());
    {
        // The test's own CA is in no system store.
        testsupport::ProgramResult r = runIn(board_.path(), {NEWSFETCH_PROGRAM, "-m", "2", server});
        // The same command is run twice. Without the CA it has to fail on trust, which shows that
        // the success below comes from naming the CA and not from skipping the check.
        EXPECT_EQ(r.status, 6) << r.output;
        EXPECT_NE(r.output.find("not trusted"), std::string::npos) << r.output;
        EXPECT_FALSE(archiveWritten());
    }
    ScopedEnv ca("VELMORA_NNTP_CA", tls.caFile());
    testsupport::ProgramResult r = runIn(board_.path(), {NEWSFETCH_PROGRAM, "-m", "2", server});
    EXPECT_EQ(r.status, 0) << r.output;
    // With a limit of 2 the run takes articles 1 and 3; the cancelled 2 doesn't count towards it.
    EXPECT_NE(r.output.find("2 articles written"), std::string::npos) << r.output;
    EXPECT_TRUE(archiveWritten());
}

// Replies read while many commands wait at the server are the same bytes as replies to
// commands sent one at a time.
TEST(NewsfetchPipelined, ManyArticlesFromInnEqualThemAskedForOneAtATime) {
    // A server of its own, since 300 more articles would change the numbers and contents that the
    // fixture's tests expect.
    newstest::InnServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    constexpr int count = 300;
    for (int n = 1; n <= count; ++n) {
        const std::string id = "<many" + std::to_string(n) + "@velmora.test>";
        std::string body;
        // Bodies have 0 to 8 such lines, so article 9, for example, has an empty body.
        for (int line = 0; line < n % 9; ++line)
            body += "Line " + std::to_string(line) + " of " + std::to_string(n) + "\n";
        // Every tenth article also gets a long line, from 310 characters at 10 up to 600 at 300,
        // and a lone dot that has to survive dot-stuffing.
        if (n % 10 == 0) body += std::string(300 + n, 'x') + "\n.\n";
        ASSERT_TRUE(server.post(id, "Path: feeder\nFrom: Poster <poster@velmora.test>\nNewsgroups: local.test\n"
                                    "Subject: Many " + std::to_string(n) + "\nDate: 19 Dec 1992 14:03:22 GMT\n"
                                    "Message-ID: " + id + "\n\n" + body))
            << n;
    }
    Login login("reader", "secret", true);
    std::vector<std::string> transcripts;
    // The window is the number of commands that may wait at the server: 1 asks for the articles
    // one at a time, 32 sends ahead. A new board for each round makes both start from last-read 0.
    for (const char* window : {"1", "32"}) {
        TempDir board;
        ASSERT_EQ(mkboard::makeBoard(board.path(), newsBoard()), 1);
        testsupport::ProgramResult r =
            runIn(board.path(), {NEWSFETCH_PROGRAM, "-m", "1000", "-w", window,
                                 "127.0.0.1:" + std::to_string(server.readerPort())});
        ASSERT_EQ(r.status, 0) << r.output;
        testsupport::ConsoleCapture quiet;
        // Unpacks the archive into msgs.tmp without importing it, so that the raw replies can be
        // compared.
        ASSERT_EQ(unpackArticles(board.path() + "/", unzipLimit()), UnpackResult::unpacked);
        transcripts.push_back(readHostFile(board.file("msgs.tmp")));
    }
    EXPECT_EQ(transcripts[0], transcripts[1]);
    std::size_t articlesSeen = 0;
    // Counts the ARTICLE status lines. Stepping at forward by one keeps the same match from being
    // found again. No body line made above starts with "220 ", so bodies can't add to the count.
    // Equal transcripts alone would not do, as both could lack the same articles.
    for (std::size_t at = 0; (at = transcripts[1].find("\n220 ", at)) != std::string::npos; ++at) ++articlesSeen;
    EXPECT_EQ(articlesSeen, static_cast<std::size_t>(count));
}

TEST(Newsfetch, ExitStatusesWithoutAServer) {
    TempDir empty;
    // Status 1 stands for a command line that can't be used: no server, an empty path, or a limit
    // of 0.
    EXPECT_EQ(runIn(empty.path(), {NEWSFETCH_PROGRAM}).status, 1);
    EXPECT_EQ(runIn(empty.path(), {NEWSFETCH_PROGRAM, "-p", "", "host"}).status, 1);
    EXPECT_EQ(runIn(empty.path(), {NEWSFETCH_PROGRAM, "-m", "0", "host"}).status, 1);
    {
        // Takes the mapping for drive Q away, so the path can't be turned into a host path, which
        // has a status of its own.
        ScopedEnv unmapped("VELMORA_DRIVE_Q", std::nullopt);
        EXPECT_EQ(runIn(empty.path(), {NEWSFETCH_PROGRAM, "-p", "Q:\\NEWS", "host"}).status, 10);
    }
    // The directory holds no board, so the run ends with 3. The cases below have a board but no
    // usable group in it, and end with 4.
    EXPECT_EQ(runIn(empty.path(), {NEWSFETCH_PROGRAM, "host"}).status, 3);

    TempDir board;
    mkboard::BoardSpec plan = newsBoard();
    plan.usenet.clear();
    ASSERT_EQ(mkboard::makeBoard(board.path(), plan), 1);
    EXPECT_EQ(runIn(board.path(), {NEWSFETCH_PROGRAM, "host"}).status, 4);
    // Sent as it stands, the carriage return could end the GROUP line early and make QUIT a
    // command of its own. The name has to be refused, and shown with the return as ^M so that it
    // can't disturb the terminal.
    plan.usenet = {{"local.test\rQUIT", "News", 0}};
    ASSERT_EQ(mkboard::makeBoard(board.path(), plan), 1);
    testsupport::ProgramResult r = runIn(board.path(), {NEWSFETCH_PROGRAM, "host"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.output.find("'local.test^MQUIT'"), std::string::npos) << r.output;
}

TEST(Newsfetch, WhatUse2velHasYetToImportIsLeftAloneAndAnUnreachableServerIsStatus6) {
    TempDir board;
    ASSERT_EQ(mkboard::makeBoard(board.path(), newsBoard()), 1);
    // Port 1 of the loopback: nothing listens there.
    testsupport::ProgramResult r = runIn(board.path(), {NEWSFETCH_PROGRAM, "127.0.0.1:1"});
    EXPECT_EQ(r.status, 6) << r.output;
    EXPECT_NE(r.output.find("Could not reach"), std::string::npos) << r.output;

    // What use2vel has yet to import keeps newsfetch from the server: an archive, or an
    // import cut short (msgs.tmp with its mark).
    for (const char* waiting : {"msgs.zip", "msgs.pos"}) {
        // A new board for each round, so that msgs.zip and msgs.pos are tested apart, each beside
        // an unfinished msgs.tmp.
        TempDir stage;
        ASSERT_EQ(mkboard::makeBoard(stage.path(), newsBoard()), 1);
        testsupport::writeHostFile(stage.file(waiting), "waiting");
        testsupport::writeHostFile(stage.file("msgs.tmp"), "unfinished");
        r = runIn(stage.path(), {NEWSFETCH_PROGRAM, "127.0.0.1:1"});
        // The same address gave status 6 above, so a 0 here shows that the run ended before it
        // tried to connect.
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("nothing is fetched"), std::string::npos) << r.output;
        // The waiting files must come through unchanged, or messages not yet imported would be
        // lost.
        EXPECT_EQ(readHostFile(stage.file(waiting)), "waiting");
        EXPECT_EQ(readHostFile(stage.file("msgs.tmp")), "unfinished");
    }
}

}  // namespace
