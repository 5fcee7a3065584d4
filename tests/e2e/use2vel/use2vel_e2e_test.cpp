// The use2vel program run as the board runs it: in the board's directory, on a board built by
// mkboard, with an archive made by Info-ZIP's zip; exit statuses as scripts see them.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/support.h"
#include "tools/mkboard/board.h"

namespace {

using testsupport::readHostFile;
using testsupport::TempDir;
using testsupport::writeHostFile;

using Result = testsupport::ProgramResult;
using testsupport::runIn;

// PC News is room 3 and already holds two messages, so the three articles become numbers 3 to 5. A
// usenet entry ends in the last article read: 1180 lies just below the transcript's first, 1181.
mkboard::BoardSpec newsBoard() {
    mkboard::BoardSpec plan;
    plan.rooms = mkboard::namedRooms({"Lobby", "Mail", "SYSTEM", "PC News"});
    mkboard::addMessages(plan.rooms[3], 2, 40);
    plan.usenet = {{"comp.sys.ibm.pc", "PC News", 1180}, {"alt.test", "Lobby", 5}};
    return plan;
}

// The 211 line gives the count, the first and last number and the group. Each article ends with a
// line holding a single dot.
std::string transcript() {
    std::string text = "200 news ready\n211 3 1181 1183 comp.sys.ibm.pc\n";
    for (int n = 1181; n <= 1183; ++n)
        text += "220 " + std::to_string(n) + " <" + std::to_string(n) + "@x>\nFrom: poster@x\n"
                "Newsgroups: comp.sys.ibm.pc\nSubject: Article " + std::to_string(n) +
                "\nDate: 19 Dec 92\n\n> quoted\nText\twith a tab.\n.\n";
    return text;
}

TEST(Use2velProgram, ImportsTheFirstNewsgroupAndRotatesTheLog) {
    TempDir board;
    ASSERT_EQ(mkboard::makeBoard(board.path(), newsBoard()), 1);
    // The text is zipped in a directory of its own, so the board starts with the archive alone and
    // the program has to unpack it.
    TempDir stage;
    writeHostFile(stage.file("MSGS.TMP"), transcript());
    ASSERT_EQ(runIn(stage.path(), {"zip", "-q", "-X", board.file("msgs.zip"), "MSGS.TMP"}).status, 0);

    Result r = runIn(board.path(), {USE2VEL_PROGRAM});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Translating 1183 to 003/0005..."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nDone!\n"), std::string::npos);

    std::string log = readHostFile(board.file("NET/USENET.LOG"));
    // Only the first entry is imported. It moves to the end with 1183 as its last article, which
    // puts alt.test, still at 5, first for the next run.
    EXPECT_EQ(log, "alt.test\r\nLobby\r\n5\r\ncomp.sys.ibm.pc\r\nPC News\r\n1183\r\n");
    std::string roomlist = readHostFile(board.file("roomlist"));
    EXPECT_NE(roomlist.find("PC News,0,1,5"), std::string::npos) << roomlist;
    std::string room = readHostFile(board.file("ROOM.003"));
    // The quoted line gains a leading space and the tab becomes eight spaces.
    EXPECT_NE(room.find("\xFF\x04" "0005\nposter@x\n\n19 Dec 92\ncomp.sys.ibm.pc\n\nArticle 1183\n\n\n\n"
                        " > quoted\nText        with a tab.\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(board.file("msgs.zip")));
    EXPECT_FALSE(std::filesystem::exists(board.file("msgs.tmp")));
}

TEST(Use2velProgram, ExitStatuses) {
    TempDir empty;
    EXPECT_EQ(runIn(empty.path(), {USE2VEL_PROGRAM}).status, 3);  // no VELMO.SYS
    // Answered with 0 even where there is no board, while the overlong argument below gives 1 and
    // not the 3 of a missing VELMO.SYS.
    EXPECT_EQ(runIn(empty.path(), {USE2VEL_PROGRAM, "-?"}).status, 0);
    EXPECT_EQ(runIn(empty.path(), {USE2VEL_PROGRAM, "-p", std::string(90, 'x')}).status, 1);

    TempDir board;
    mkboard::BoardSpec plan = newsBoard();
    // The rest of the board stays as in the test above, so the status comes from the empty
    // newsgroup list.
    plan.usenet.clear();
    ASSERT_EQ(mkboard::makeBoard(board.path(), plan), 1);
    Result r = runIn(board.path(), {USE2VEL_PROGRAM});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.output.find("Usenet log file not found.  Use '*l' in Velmora to create.\n"), std::string::npos);
}

}  // namespace
