// Whole runs of the importer on a board in a temporary directory, with archives made by zip.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/dos/exit_status.h"
#include "common/usenet/import_mark.h"
#include "tests/unit/use2vel/board.h"
#include "use2vel/usenet.h"

namespace {

using namespace use2veltest;

// Runs the whole importer on a fresh board and checks what it leaves behind. A test sets up rooms,
// room list and log, adds a zipped transcript or a bare msgs.tmp, and calls run. It then compares
// the room's records and index, the room list, the summary in room 2, the log and the console
// text. These must agree after a run: a stored article shows up in the first three, and the log
// entry served moves to the end. The last test checks the command line on its own.
const std::string group = "comp.sys.ibm.pc";
// The words are code, count, first, last and group name. The last number, 1203, is what the log
// should hold after a complete import.
const std::string status1203 = "211 3 1201 1203 comp.sys.ibm.pc";

// Sender, subject, date and body differ in each article, so a test can tell which one ended up in
// which record.
std::string threeArticles() {
    return article(1201, headers("one@x", group, "First", "Mon, 21 Dec 92"), "body one\n") +
           article(1202, headers("two@x", group, "Second", "Tue, 22 Dec 92"), "body two\n") +
           article(1203, headers("three@x", group, "Third", "Wed, 23 Dec 92"), "body three\n");
}

// The records of a room's data file, split at its separators.
std::vector<std::string> records(const std::string& data) {
    std::vector<std::string> out;
    std::string current;
    for (char c : data) {
        // The cast matters where char is signed: there the byte reads as -1 and would not equal
        // the plain integer 0xFF.
        if (c == char(0xFF)) {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // A separator at the very end leaves no empty record behind, so a count of records cannot
    // reveal one. Tests that care must look at the raw bytes.
    if (!current.empty()) out.push_back(current);
    return out;
}

// Skips the type byte and takes the four digits after it: "\x04" followed by "0058" gives "0058".
// The record must not be empty, or substr throws.
std::string recordNumber(const std::string& rec) { return rec.substr(1, 4); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ImportRun, HeaderExampleAppendedToA500ByteRoom) {
    Board board;
    std::string old = record(1, 12, "");
    // Padding the old record to exactly 500 bytes makes the offsets easy to check: the separator
    // lands at 500 and the new record starts at 501.
    old += std::string(500 - old.size(), 'x');
    standardBoard(board, {old}, 1, 12, 1180);
    board.articles(transcript("211 1 1181 1181 comp.sys.ibm.pc",
                              article(1181,
                                      "From: A. Reader\nNewsgroups: comp.sys.ibm.pc,comp.os.msdos\n"
                                      "Subject: Modem question\nDate: 19 Dec 92 14:03:22 GMT\n",
                                      "Is 2400 enough?\n\tYes.\n")));
    EXPECT_EQ(board.run(), exitNormal);

    const std::string data = board.roomBytes(3);
    ASSERT_EQ(data.substr(0, 500), old);
    // Articles are stored with type byte 4. Only the first newsgroup is kept, the message number
    // follows the old 12, and the tab in the body has become eight spaces.
    EXPECT_EQ(data.substr(500), std::string("\xFF\x04") +
                                    "0013\nA. Reader\n\n19 Dec 92 14:03:22 GMT\ncomp.sys.ibm.pc\n\n"
                                    "Modem question\n\n\n\nIs 2400 enough?\n        Yes.\n");
    EXPECT_EQ(board.indexEntries(3), (std::vector<int32_t>{0, 501}));
    // An index entry is three bytes with the highest first, so 501 is 00 01 F5. The length is
    // given because the string starts with a zero byte, which would otherwise end it.
    EXPECT_EQ(board.read("MSG/INDEX.003").substr(3), std::string("\x00\x01\xF5", 3));
    // The first number follows the oldest record the room holds.
    EXPECT_EQ(board.roomListLines()[3], "PC News,0,12,13");

    const std::string& out = board.output();
    EXPECT_TRUE(has(out, "\nTranslating Usenet messages to Velmora format.\n\n")) << out;
    EXPECT_TRUE(has(out, "\nNewsgroup: comp.sys.ibm.pc  to\nRoom 003:  PC News\nlast read: 1180\n")) << out;
    EXPECT_TRUE(has(out, "Translating 1181 to 003/0013...\r\n")) << out;
    EXPECT_TRUE(has(out, "Updating Usenet log file... done\n\nDone!\n")) << out;
    // Both spellings are checked because file names may be case-sensitive on the host.
    EXPECT_FALSE(board.exists("msgs.zip") || board.exists("MSGS.ZIP") || board.exists("msgs.tmp"));
}

TEST(ImportRun, ThreeArticlesAfterMessage57WithEachDirectoryForm) {
    struct Case { std::vector<std::string> args; std::string sub; };
    // An unknown option is ignored, a backslash after the directory is optional, "news" finds the
    // directory NEWS, and extra arguments do no harm.
    const Case cases[] = {
        {{}, ""}, {{"-x"}, ""}, {{"-p", "NEWS"}, "NEWS"}, {{"-p", "NEWS\\"}, "NEWS"}, {{"-p", "news", "extra"}, "NEWS"},
    };
    for (const Case& c : cases) {
        Board board;
        standardBoard(board, {record(1, 57, "old\n")}, 57, 57, 1180);
        board.articles(transcript(status1203, threeArticles()), c.sub);
        EXPECT_EQ(board.run(c.args), exitNormal);

        std::vector<std::string> recs = records(board.roomBytes(3));
        ASSERT_EQ(recs.size(), 4u) << board.output();
        EXPECT_EQ(recordNumber(recs[1]), "0058");
        EXPECT_EQ(recordNumber(recs[2]), "0059");
        EXPECT_EQ(recordNumber(recs[3]), "0060");
        // Six characters are skipped: the type byte, four digits and a line feed.
        EXPECT_EQ(recs[3].substr(6), "three@x\n\nWed, 23 Dec 92\ncomp.sys.ibm.pc\n\nThird\n\n\n\nbody three\n");
        EXPECT_EQ(board.indexEntries(3).size(), 4u);
        EXPECT_EQ(board.roomListLines()[3], "PC News,0,57,60");
        // The log's second entry comes first now, the served one last with its new number.
        EXPECT_EQ(board.usenetLogLines(),
                  (std::vector<std::string>{"alt.test", "Lobby", "77", group, "pc news", "1203"}));
        std::vector<std::string> system = records(board.roomBytes(2));
        ASSERT_EQ(system.size(), 1u);
        // The summary has type 1, unlike the articles' 4. Its room name comes from the log, hence
        // the lower case.
        EXPECT_EQ(system[0][0], 1);
        EXPECT_TRUE(system[0].ends_with("\n\n\n\n   3 articles added to pc news.")) << system[0];
        EXPECT_EQ(board.roomListLines()[2], "SYSTEM,0,1,1");
        const std::string dir = c.sub.empty() ? "" : c.sub + "/";
        EXPECT_FALSE(board.exists(dir + "MSGS.ZIP"));
        EXPECT_FALSE(board.exists(dir + "msgs.tmp"));
    }
}

TEST(ImportRun, ACrLfTranscriptImportsAsItsLfForm) {
    // A line that fills the 255-byte buffer with its LF alone must stay whole with CR LF too.
    const std::string full(254, 'w');
    // The first article is replaced by one with the awkward lines: a full one, a quote, an empty
    // one and one starting with dots. The other two are cut from the usual transcript at "220
    // 1202".
    const std::string lf = transcript(status1203, article(1201, headers("one@x", group, "First", "Mon"),
                                                          full + "\n> quote\n\n.. dots\n") +
                                                      threeArticles().substr(threeArticles().find("220 1202")));
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string rooms[2];
    for (int i = 0; i < 2; ++i) {
        Board board;
        standardBoard(board, {}, 0, 0, 1180);
        board.articles(i == 0 ? lf : crlf);
        EXPECT_EQ(board.run(), exitNormal);
        EXPECT_EQ(board.usenetLogLines().back(), "1203") << board.output();
        rooms[i] = board.roomBytes(3);
    }
    // Checked before the comparison, since two empty rooms would also be equal.
    EXPECT_EQ(records(rooms[0]).size(), 3u);
    EXPECT_TRUE(has(rooms[0], "\n\n\n\n" + full + "\n > quote\n\n.. dots\n")) << rooms[0];
    EXPECT_EQ(rooms[1], rooms[0]);
}

// A run killed mid-import left msgs.tmp and its mark: article 1201 stored, and a batch with
// 1202 under way. The next run goes on after what reached the room, whether the batch did or
// not, and leaves a newer msgs.zip for the run after.
TEST(ImportRun, AnImportCutShortIsFinishedFromItsMark) {
    const std::string text = transcript(status1203, threeArticles());
    const std::string old = record(1, 57, "old\n");
    // These are the exact bytes the importer should store for article 1202 after message 57. In
    // one case they are already in the room; in the other the run must produce them.
    const std::string stored1202 =
        std::string("\x04") + "0058\ntwo@x\n\nTue, 22 Dec 92\ncomp.sys.ibm.pc\n\nSecond\n\n\n\nbody two\n";
    struct Case {
        const char* what;
        std::vector<std::string> room;
        std::vector<std::string> subjectsAdded;
    };
    const Case cases[] = {
        {"the batch reached the room", {old, stored1202}, {"Second", "Third"}},
        {"the batch did not", {old}, {"Second", "Third"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        standardBoard(board, c.room, 57, 57, 1180);
        board.write("msgs.tmp", text);
        ImportMark mark;
        mark.room = 3;
        mark.newsgroup = group;
        mark.articlesSize = long(text.size());
        // Each progress entry holds a position in msgs.tmp, the last article read and the number
        // added so far. The finished one goes on at article 1202 with one added; the pending one
        // goes on at 1203 with two.
        mark.done = {long(text.find("220 1202")), 1201, 1};
        mark.pending = {long(text.find("220 1203")), 1202, 2};
        // The batch adds one separator and one record to the room.
        const long batchEnd = long(old.size() + 1 + stored1202.size());
        // The lengths before and after the batch tell whether it reached the room. The index grows
        // from 3 to 6 bytes, one three-byte entry to two, and the new entry points just past the
        // separator.
        mark.batch = {3, long(old.size()), batchEnd, 3, 6, int32_t(old.size() + 1), 57, 57};
        ASSERT_TRUE(ImportMarkFile("").write(mark));
        board.articles(transcript("211 1 1300 1300 comp.sys.ibm.pc", ""));
        EXPECT_EQ(board.run(), exitNormal);

        const std::vector<std::string> recs = records(board.roomBytes(3));
        // Three records in both cases: article 1202 is neither stored twice nor lost.
        ASSERT_EQ(recs.size(), 3u) << board.output();
        EXPECT_EQ(recs[1], stored1202);
        EXPECT_EQ(recs[2].substr(0, 5), "\x04" "0059");
        EXPECT_TRUE(has(recs[2], "\nThird\n")) << recs[2];
        EXPECT_EQ(board.indexEntries(3).size(), 3u);
        // The list was written with 57 as the last message in both cases, so a record that had
        // already reached the room must still be counted here.
        EXPECT_EQ(board.roomListLines()[3], "PC News,0,57,59");
        EXPECT_TRUE(has(board.output(), "cut short in an earlier run")) << board.output();
        // The one article counted in the mark is added to the two finished now.
        EXPECT_TRUE(records(board.roomBytes(2))[0].ends_with("   3 articles added to pc news."));
        // The archive waiting outside ends at 1300. A log number of 1203 shows that the old
        // msgs.tmp was used, not the newer archive.
        EXPECT_EQ(board.usenetLogLines().back(), "1203");
        EXPECT_FALSE(board.exists("msgs.tmp") || board.exists("msgs.pos"));
        EXPECT_TRUE(board.exists("MSGS.ZIP"));
    }
}

// The hidden copies runs killed while rewriting left (an unpacked msgs.tmp, roomlist, an
// index, the log) are removed by the next run; a file that only looks alike stays.
TEST(ImportRun, WhatKilledRewritesLeftIsRemoved) {
    Board board;
    standardBoard(board, {}, 0, 0, 1180);
    // The leftovers share one shape: a dot, the file's name, another dot and six letters or
    // digits. "backup-1" is longer and has a hyphen, so the file below must stay.
    const std::vector<std::string> left = {".msgs.tmp.Ab12Cd", ".roomlist.x9Y8z7", "MSG/.INDEX.003.q1w2e3",
                                           "NET/.USENET.LOG.00aaZZ"};
    for (const std::string& name : left) board.write(name, std::string(5000, 'x'));
    board.write(".roomlist.backup-1", "mine");
    board.articles(transcript(status1203, threeArticles()));
    EXPECT_EQ(board.run(), exitNormal);
    for (const std::string& name : left) EXPECT_FALSE(board.exists(name)) << name;
    EXPECT_TRUE(board.exists(".roomlist.backup-1"));
    EXPECT_EQ(records(board.roomBytes(3)).size(), 3u);
}

// Marks that name no import to finish are removed; the run goes on as without them.
TEST(ImportRun, AMarkOfNoUnfinishedImportIsPassedOver) {
    const std::string text = transcript(status1203, threeArticles());
    struct Case {
        const char* what;
        std::string newsgroup;
        long size;
        bool articlesLeft;
        std::size_t imported;
    };
    // With the log at another newsgroup, the leftover msgs.tmp is removed without being imported.
    // With a size that does not fit, the mark is dropped and msgs.tmp is imported from its start.
    const Case cases[] = {
        // The log names the next newsgroup: the import was finished before the kill.
        {"another newsgroup", "alt.test", long(text.size()), true, 0},
        {"a mark without msgs.tmp", group, long(text.size()), false, 0},
        {"a mark made for another msgs.tmp", group, long(text.size()) + 1, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        standardBoard(board, {}, 0, 0, 1180);
        if (c.articlesLeft) board.write("msgs.tmp", text);
        ImportMark mark;
        mark.room = 3;
        mark.newsgroup = c.newsgroup;
        mark.articlesSize = c.size;
        // Had the mark been followed, the run would have gone on at article 1202 and stored two
        // records. The expected counts of 0 and 3 rule that out.
        mark.done = {long(text.find("220 1202")), 1201, 1};
        ASSERT_TRUE(ImportMarkFile("").write(mark));
        EXPECT_EQ(board.run(), exitNormal);
        EXPECT_EQ(records(board.roomBytes(3)).size(), c.imported) << board.output();
        EXPECT_FALSE(board.exists("msgs.tmp") || board.exists("msgs.pos"));
    }
}

TEST(ImportRun, RejectedStatusLinesImportNothing) {
    struct Case { std::string status; std::string message; };
    // The group name must match in case as well, the line needs its five words, and the last
    // number must be numeric. In the control byte case, escape is shown as ^[ and carriage return
    // as ^M.
    const Case cases[] = {
        {"211 3 1201 1203 Comp.Sys.IBM.PC",
         "\nERROR -- Newsgroup name conflict in MSGS.TMP:\nGot 'Comp.Sys.IBM.PC' instead of 'comp.sys.ibm.pc'\n"
         "Room transfer aborted.\a\n"},
        {"211 3 1201 1203", "\nERROR -- No group status line (code, count, first, last, name) in MSGS.TMP.\n"
                            "Room transfer aborted.\a\n"},
        {"211 3 1201 last comp.sys.ibm.pc", "No group status line"},
        // Control bytes are shown, not sent to the console, where they would hide the names.
        {"211 3 1201 1203 comp.sys.ibm.pc\x1b[2K\rX",
         "Got 'comp.sys.ibm.pc^[[2K^MX' instead of 'comp.sys.ibm.pc'\n"},
        {"", "No group status line"},
    };
    for (const Case& c : cases) {
        Board board;
        standardBoard(board, {record(1, 57, "old\n")}, 57, 57, 1180);
        const std::string roomlist = board.read("roomlist");
        board.articles(transcript(c.status, threeArticles()));
        // A rejected transcript is no failure of the program, so the status stays normal.
        EXPECT_EQ(board.run(), exitNormal);
        EXPECT_TRUE(has(board.output(), c.message)) << board.output();
        EXPECT_EQ(board.roomBytes(3), record(1, 57, "old\n"));
        EXPECT_EQ(board.read("roomlist"), roomlist);  // not rewritten, no summary
        EXPECT_EQ(board.roomBytes(2), "");
        EXPECT_FALSE(board.exists("msgs.tmp"));
        // The entry still moves to the end, with its number unchanged. The next run serves the
        // other newsgroup instead of meeting the same trouble again.
        EXPECT_EQ(board.usenetLogLines(),
                  (std::vector<std::string>{"alt.test", "Lobby", "77", group, "pc news", "1180"}));
    }
}

TEST(ImportRun, TwoLineLogEntryStartsFromZero) {
    Board board;
    standardBoard(board, {}, 0, 0, 0);
    // Replaces the log with a single entry that has no last-read line. The run must take 0 and
    // write the missing line.
    board.usenetLog({group, "PC NEWS"});
    board.articles(transcript(status1203, threeArticles()));
    EXPECT_EQ(board.run(), exitNormal);
    EXPECT_TRUE(has(board.output(), "last read: 0\n"));
    EXPECT_EQ(board.usenetLogLines(), (std::vector<std::string>{group, "PC NEWS", "1203"}));
    // The room was empty: its first message gets the entry 0 and no separator.
    std::string data = board.roomBytes(3);
    EXPECT_EQ(data.substr(0, 5), "\x04" "0001");
    EXPECT_EQ(board.indexEntries(3).front(), 0);
    // Both numbers are set here: an empty room has no oldest message, so the first one imported,
    // 1, becomes it.
    EXPECT_EQ(board.roomListLines()[3], "PC News,0,1,3");
}

TEST(ImportRun, LastReadPulledBackToTheGroupsLastArticle) {
    // Articles numbered below the old last-read number are imported all the same.
    for (bool withArticles : {false, true}) {
        Board board;
        standardBoard(board, {record(1, 57, "old\n")}, 57, 57, 1500);
        board.articles(transcript(status1203, withArticles ? threeArticles() : ""));
        EXPECT_EQ(board.run(), exitNormal);
        EXPECT_EQ(board.usenetLogLines().back(), "1203");
        EXPECT_EQ(records(board.roomBytes(3)).size(), withArticles ? 4u : 1u);
        // The line prints the highest number seen so far, not the article's own. It therefore
        // stays at 1500 up to the third article, stored as message 60.
        EXPECT_EQ(has(board.output(), "Translating 1500 to 003/0060..."), withArticles) << board.output();
        EXPECT_EQ(board.roomBytes(2).empty(), !withArticles);  // nothing added, nothing posted
    }
}

TEST(ImportRun, RoomMissingFromTheRoomList) {
    Board board;
    standardBoard(board, {}, 0, 0, 1180);
    board.usenetLog({group, "Nowhere", "1180", "alt.test", "Lobby", "77"});
    board.articles(transcript(status1203, threeArticles()));
    // The archive is deleted without being unpacked, so a msgs.tmp that was already there must
    // keep its text.
    board.write("msgs.tmp", "left alone\n");
    EXPECT_EQ(board.run(), exitNormal);
    EXPECT_TRUE(has(board.output(), "\aERROR -- Nowhere not in ROOMLIST.\n")) << board.output();
    EXPECT_FALSE(board.exists("MSGS.ZIP"));
    EXPECT_EQ(board.read("msgs.tmp"), "left alone\n");
    // The entry rotates with its old number, so a wrong room name does not hold up the other
    // newsgroups.
    EXPECT_EQ(board.usenetLogLines(), (std::vector<std::string>{"alt.test", "Lobby", "77", group, "Nowhere", "1180"}));
}

TEST(ImportRun, TargetRoomMatchedOverTwentyCharacters) {
    Board board;
    standardBoard(board, {}, 0, 0, 0);
    // "Twenty Characters Xy" is exactly 20 characters long. A longer name that agrees up to there
    // matches, while one of 19 does not.
    board.roomList({"Lobby,0,0,0", "Mail,0,0,0", "SYSTEM,0,0,0", "Twenty Characters Xy,0,0,0"});
    UsenetRun run;
    ASSERT_TRUE(readConfig(run.config, ConfigReader::use2vel));
    readRoomList(run.base, false);
    EXPECT_EQ(findTargetRoom(run.base, "twenty characters xy and more"), 3);
    EXPECT_EQ(findTargetRoom(run.base, "TWENTY CHARACTERS XY"), 3);
    EXPECT_EQ(findTargetRoom(run.base, "Twenty Characters X"), -1);
    // 0 is a real room, so callers must test for -1 to find out that there is none.
    EXPECT_EQ(findTargetRoom(run.base, "lobby"), 0);
    EXPECT_EQ(findTargetRoom(run.base, ""), -1);
}

TEST(ImportRun, RoomPassingTheSizeLimitIsScrolledAndTheImportGoesOn) {
    Board board;
    std::vector<std::string> old;
    // Each record is 1007 bytes: 56 before the body and 951 in it. With 149 separators the room
    // holds 151199 bytes, just under 151512, so the first article of over 900 bytes passes the
    // limit.
    for (int i = 1; i <= 150; ++i) old.push_back(record(1, i, std::string(950, 'o') + "\n"));
    standardBoard(board, old, 1, 150, 1180);
    const std::size_t before = board.roomBytes(3).size();
    ASSERT_LT(before, 151512u);
    std::string articles;
    for (int i = 0; i < 4; ++i)
        articles += article(1201 + i, headers("a@b", group, "Big", "today"), std::string(900, 'n') + "\n");
    board.articles(transcript("211 4 1201 1204 comp.sys.ibm.pc", articles));
    EXPECT_EQ(board.run(), exitNormal);

    EXPECT_TRUE(has(board.output(), "Scrolling room.  One moment, please...")) << board.output();
    const std::string data = board.roomBytes(3);
    std::vector<std::string> recs = records(data);
    // 113634 is three quarters of 151512. The extra 3000 leaves space for the articles appended
    // after the scroll, each about 940 bytes.
    EXPECT_LT(data.size(), 113634u + 3000u);
    EXPECT_EQ(recordNumber(recs.back()), "0154");
    // The index was rebuilt and the articles after the scroll were indexed in the scrolled file.
    std::vector<int32_t> index = board.indexEntries(3);
    ASSERT_EQ(index.size(), recs.size());
    // The last offset must point at a type byte 4 followed by the newest number. An index still
    // using offsets from before the scroll would point elsewhere.
    EXPECT_EQ(data[index.back()], 4);
    EXPECT_EQ(data.substr(index.back() + 1, 4), "0154");
    const std::string line = board.roomListLines()[3];
    // The list must name the oldest record still in the room. stoi drops the leading zeros, which
    // the list does not have.
    EXPECT_EQ(line, "PC News,0," + std::to_string(std::stoi(recordNumber(recs.front()))) + ",154");
    EXPECT_GT(std::stoi(recordNumber(recs.front())), 1);
    EXPECT_EQ(board.usenetLogLines().back(), "1204");
}

TEST(ImportRun, EmptyBodyStopsTheImportWithoutAPartialRecord) {
    Board board;
    standardBoard(board, {record(1, 57, "old\n")}, 57, 57, 1180);
    // The empty article stands in the middle, so the test shows both that the one before it is
    // kept and that the one after it is not reached.
    board.articles(transcript(status1203, article(1201, headers("a@x", group, "One", "d"), "text\n") +
                                              article(1202, headers("b@x", group, "Empty", "d"), "") +
                                              article(1203, headers("c@x", group, "Three", "d"), "text\n")));
    EXPECT_EQ(board.run(), exitNormal);
    EXPECT_TRUE(has(board.output(), "Translating 1202 to 003/0059...\n*ERR* -- No text copied...\r\n")) << board.output();
    std::vector<std::string> recs = records(board.roomBytes(3));
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(recs[1].ends_with("One\n\n\n\ntext\n"));
    // Looks at the raw bytes because records() would not show a separator written ahead of a
    // record that never came.
    EXPECT_FALSE(board.roomBytes(3).ends_with(std::string(1, char(0xFF))));
    EXPECT_EQ(board.indexEntries(3).size(), 2u);
    EXPECT_EQ(board.roomListLines()[3], "PC News,0,57,58");
    // The number of the empty article is kept as last read, even though nothing of it was stored.
    EXPECT_EQ(board.usenetLogLines().back(), "1202");
    EXPECT_TRUE(records(board.roomBytes(2))[0].ends_with("   1 articles added to pc news."));
}

TEST(ImportRun, ArticleWithoutHeaderKeywordsSkippedWhole) {
    Board board;
    standardBoard(board, {}, 0, 0, 1180);
    // The middle article has header lines but none with a known keyword. Its body must be passed
    // over too, or it would turn up in the room.
    board.articles(transcript(status1203, article(1201, headers("a@x", group, "One", "d"), "first\n") +
                                              article(1202, "Path: a!b\nMessage-ID: <q@r>\n", "orphan body\n") +
                                              article(1203, headers("c@x", group, "Three", "d"),
                                                      "caf\xFF\n")));
    EXPECT_EQ(board.run(), exitNormal);
    const std::string data = board.roomBytes(3);
    EXPECT_EQ(data.find("orphan"), std::string::npos);
    std::vector<std::string> recs = records(data);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(recs[0].ends_with("first\n"));
    // A skipped article uses up no message number, so the third article becomes message 2.
    EXPECT_EQ(recordNumber(recs[1]), "0002");
    // The 0xFF of a body never reaches the file as a separator.
    EXPECT_TRUE(recs[1].ends_with("caf\xFE\n")) << recs[1];
    EXPECT_EQ(board.usenetLogLines().back(), "1203");
}

TEST(ImportRun, RefusedOrDamagedArchivesGoTheMissingFilePath) {
    struct Case { const char* name; std::string message; };
    const Case cases[] = {{"climbing", "refused: its name leads out of the directory"},
                          {"damaged", "ERROR -- NEWS\\msgs.zip is damaged: "},
                          {"missing", "No NEWS\\msgs.zip to unpack."}};
    for (const Case& c : cases) {
        Board board;
        standardBoard(board, {record(1, 57, "old\n")}, 57, 57, 1180);
        std::filesystem::create_directories(board.file("NEWS"));
        const std::string text = transcript(status1203, threeArticles());
        // The entry name climbs out of NEWS. Unpacked as named, it would land in the board's own
        // directory, which is where the check for msgs.tmp looks.
        if (std::string(c.name) == "climbing") zipWithPython(board.file("NEWS/msgs.zip"), "../msgs.tmp", text);
        // The text starts like a zip entry and then breaks off, so the file exists but cannot be
        // unpacked.
        if (std::string(c.name) == "damaged") board.write("NEWS/msgs.zip", "PK\x03\x04 cut short");
        const std::string roomlist = board.read("roomlist");
        EXPECT_EQ(board.run({"-p", "NEWS"}), exitNormal);
        EXPECT_TRUE(has(board.output(), c.message)) << board.output();
        EXPECT_FALSE(board.exists("msgs.tmp"));  // nothing escaped into the parent directory
        EXPECT_FALSE(board.exists("NEWS/msgs.zip"));
        EXPECT_EQ(board.roomBytes(3), record(1, 57, "old\n"));
        EXPECT_EQ(board.read("roomlist"), roomlist);
        EXPECT_EQ(board.usenetLogLines(),
                  (std::vector<std::string>{"alt.test", "Lobby", "77", group, "pc news", "1180"}));
        EXPECT_TRUE(has(board.output(), "\nDone!\n"));
    }
}

TEST(ImportRun, TranscriptPlacedWithoutAnArchiveIsImported) {
    Board board;
    standardBoard(board, {}, 0, 0, 1180);
    // A msgs.tmp without a mark or an archive counts as a transcript to import, and it is removed
    // afterwards as an unpacked one would be.
    board.write("msgs.tmp", transcript(status1203, threeArticles()));
    EXPECT_EQ(board.run(), exitNormal);
    EXPECT_EQ(records(board.roomBytes(3)).size(), 3u);
    EXPECT_FALSE(board.exists("msgs.tmp"));
}

TEST(ImportRun, EndsAndTheirStatuses) {
    {
        Board board;
        std::filesystem::remove(board.file("VELMO.SYS"));
        EXPECT_EQ(board.run(), exitConfigMissing);
        // The whole output is compared: without the configuration, the run ends right after its
        // banner.
        EXPECT_EQ(board.output(), "\nTranslating Usenet messages to Velmora format.\n\n");
    }
    {
        Board board;
        standardBoard(board, {}, 0, 0, 0);
        std::filesystem::remove(board.file("NET/USENET.LOG"));
        board.articles(transcript(status1203, threeArticles()));
        EXPECT_EQ(board.run(), exitUsenetLogMissing);
        EXPECT_TRUE(board.output().ends_with("Usenet log file not found.  Use '*l' in Velmora to create.\n"));
        // The archive must survive a missing log, so the articles are still there once the log has
        // been created.
        EXPECT_TRUE(board.exists("MSGS.ZIP"));
        EXPECT_FALSE(board.exists("NET/USENET.LOG"));
    }
    // Help needs neither room list nor log, which this board lacks, and a further argument is
    // ignored.
    for (const char* help : {"-?", "/?", "?"}) {
        Board board;
        EXPECT_EQ(board.run({help, "ignored"}), exitNormal);
        EXPECT_EQ(board.output(), "\nUsage:\n  use2vel [-p <message_file_dir>\\]\n  (current directory is default)\n");
    }
    {
        Board board;
        standardBoard(board, {}, 0, 0, 0);
        // 80 characters is one more than the longest directory name accepted.
        EXPECT_EQ(board.run({"-p", std::string(80, 'd')}), exitBadArgument);
        EXPECT_TRUE(has(board.output(), "Directory name too long")) << board.output();
        EXPECT_FALSE(has(board.output(), "Translating"));
        // The served group is still first in the log, so the command line was refused before the
        // rotation.
        EXPECT_EQ(board.usenetLogLines().front(), group);
    }
    {
        // A drive nobody mapped is found out before any file is touched.
        Board board;
        standardBoard(board, {}, 0, 0, 0);
        // Clears the variable for this block, so a mapping in the tester's own environment cannot
        // change the result.
        testsupport::ScopedEnv unmapped("VELMORA_DRIVE_Q", std::nullopt);
        EXPECT_EQ(board.run({"-p", "Q:\\NEWS"}), dos::exit_status::unmappedDrive);
        EXPECT_TRUE(has(board.output(), "VELMORA_DRIVE_Q")) << board.output();
        EXPECT_FALSE(has(board.output(), "Translating"));
        EXPECT_EQ(board.usenetLogLines().front(), group);
    }
}

TEST(CommandLineForms, DirectoryOfTheArchive) {
    struct Case { std::vector<std::string> args; CommandLine result; std::string dir; };
    // The directory ends with exactly one backslash, added only where it is missing. That
    // backslash is not counted: 79 characters pass with or without it, and 80 are refused.
    const Case cases[] = {
        {{}, CommandLine::run, ""},
        {{"-x", "C:\\NEWS"}, CommandLine::run, ""},
        {{"-p", "C:\\NEWS"}, CommandLine::run, "C:\\NEWS\\"},
        {{"-p", "C:\\NEWS\\"}, CommandLine::run, "C:\\NEWS\\"},
        // An empty directory would be the file system's root: refused, not taken as "\".
        {{"-p"}, CommandLine::refused, ""},
        {{"-p", ""}, CommandLine::refused, ""},
        {{"-p", std::string(79, 'd')}, CommandLine::run, std::string(79, 'd') + "\\"},
        {{"-p", std::string(79, 'd') + "\\"}, CommandLine::run, std::string(79, 'd') + "\\"},
        {{"-p", std::string(80, 'd')}, CommandLine::refused, ""},
        {{"?"}, CommandLine::usage, ""},
    };
    for (const Case& c : cases) {
        testsupport::ConsoleCapture console;
        UsenetRun run;
        EXPECT_EQ(parseCommandLine(c.args, run), c.result);
        // Refused and usage cases leave the directory empty, as the runs without -p do, so the
        // returned value is what tells them apart.
        EXPECT_EQ(run.messageFileDir, c.dir);
    }
}

}  // namespace
