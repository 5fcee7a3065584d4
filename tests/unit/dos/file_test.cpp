// dos::File text and binary modes, file operations, and whole-file replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/dos/board_lock.h"
#include "common/dos/file.h"
#include "tests/support/support.h"

namespace {
using namespace testsupport;

// Reads a whole file one byte at a time. The checks are EXPECT because gtest's ASSERT macros
// return without a value and cannot be used in a function that returns a string.
std::string readAll(const std::string& path, const char* mode, dos::CtrlZ z = dos::CtrlZ::endsFile) {
    dos::File f = dos::File::openHost(path, mode, z);
    EXPECT_TRUE(f.isOpen());
    std::string out;
    // c must be an int: as a char, the data byte 0xFF could compare equal to EOF and end the loop
    // early.
    for (int c; (c = f.getc()) != EOF;) out.push_back(static_cast<char>(c));
    EXPECT_TRUE(f.eof());
    EXPECT_EQ(f.getc(), EOF);  // the end stays the end
    return out;
}

// Only a CR directly before an LF is dropped: "a\r\r\nb" keeps its first CR, and in "x\r\x1A\n"
// the Ctrl-Z stands between the two, so the CR stays.
TEST(DosFile, TextModeReading) {
    struct Case {
        const char* what;
        std::string disk, text, data;  // data: read with Ctrl-Z as data
    } cases[] = {
        {"CR LF becomes LF", "a\r\nb\r\n", "a\nb\n", "a\nb\n"},
        {"lone CR stays", "a\rb\r", "a\rb\r", "a\rb\r"},
        {"CR CR LF", "a\r\r\nb", "a\r\nb", "a\r\nb"},
        {"LF alone stays", "a\nb", "a\nb", "a\nb"},
        {"Ctrl-Z ends the text", "one\r\n\x1Atwo\r\n", "one\n", "one\n\x1Atwo\n"},
        {"CR before Ctrl-Z", "x\r\x1A\n", "x\r", "x\r\x1A\n"},
        {"high bytes and NUL", std::string("\xFF\x80\0z", 4), std::string("\xFF\x80\0z", 4),
         std::string("\xFF\x80\0z", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeHostFile(dir.file("F"), c.disk);
        EXPECT_EQ(readAll(dir.file("F"), "r"), c.text);
        EXPECT_EQ(readAll(dir.file("F"), "r", dos::CtrlZ::isData), c.data);
        // Binary mode changes nothing and does not stop at Ctrl-Z.
        EXPECT_EQ(readAll(dir.file("F"), "rb"), c.disk);
    }
}

TEST(DosFile, TextModeWritingAndRoundTrip) {
    TempDir dir;
    const std::string text = "line one\nCtrl-Z \x1A inside\nlone \r CR\n\nlast";
    {
        dos::File f = dos::File::openHost(dir.file("T"), "w");
        ASSERT_TRUE(f);
        // The first 9 characters are "line one\n", putc adds the C at index 9 and printf the rest
        // from index 10, so all three ways of writing must join without a gap and translate alike.
        EXPECT_TRUE(f.write(text.substr(0, 9)));
        EXPECT_TRUE(f.putc('C'));
        EXPECT_TRUE(f.printf("%s", text.substr(10).c_str()));
        EXPECT_TRUE(f.close());
    }
    // Each LF gains a CR, while the lone CR and the Ctrl-Z go out as they are.
    EXPECT_EQ(readHostFile(dir.file("T")), "line one\r\nCtrl-Z \x1A inside\r\nlone \r CR\r\n\r\nlast");
    EXPECT_EQ(readAll(dir.file("T"), "r", dos::CtrlZ::isData), text);
    // By default the Ctrl-Z ends the reading, so the same file gives back only its start. Text
    // that may hold one needs CtrlZ::isData.
    EXPECT_EQ(readAll(dir.file("T"), "r"), "line one\nCtrl-Z ");

    dos::File b = dos::File::openHost(dir.file("B"), "wb");
    b.write(text);
    b.close();
    EXPECT_EQ(readHostFile(dir.file("B")), text);

    // Appending goes to the real end of the file, not to the Ctrl-Z in the middle, and translates
    // line ends like "w".
    dos::File a = dos::File::openHost(dir.file("T"), "a");
    a.write("\nmore\n");
    a.close();
    EXPECT_EQ(readAll(dir.file("T"), "r", dos::CtrlZ::isData), text + "\nmore\n");
}

TEST(DosFile, GetsReadsLikeFgetsOverTheTranslatedText) {
    TempDir dir;
    writeHostFile(dir.file("L"), "short\r\n" + std::string(100, 'x') + "\r\nabc\r\nno end");
    dos::File f = dos::File::openHost(dir.file("L"), "r");
    std::string line;
    std::vector<std::string> lines;
    while (f.gets(line, 80)) lines.push_back(line);
    // An ASSERT, since the lines below index up to 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "short\n");
    // A size of 80 leaves room for 79 characters, as in fgets. The 100 x's therefore come as 79
    // without a line end, then 21 with it, and no character is lost between the calls.
    EXPECT_EQ(lines[1], std::string(79, 'x'));
    EXPECT_EQ(lines[2], std::string(21, 'x') + "\n");
    EXPECT_EQ(lines[3], "abc\n");
    EXPECT_EQ(lines[4], "no end");
    EXPECT_TRUE(f.eof());
    EXPECT_FALSE(f.gets(line, 80));
    // A failed read empties the line, so no text of the last line is left in it.
    EXPECT_EQ(line, "");

    // A size of 2 takes one byte at a time.
    ASSERT_TRUE(f.seek(0));
    // The file had reached its end, so the seek must also clear that state for this read to work.
    EXPECT_TRUE(f.gets(line, 2));
    EXPECT_EQ(line, "s");
}

TEST(DosFile, PositionSizeAndOpenFailures) {
    TempDir dir;
    writeHostFile(dir.file("D"), "0123456789");
    dos::File f = dos::File::openHost(dir.file("D"), "r+b");
    ASSERT_TRUE(f);
    EXPECT_EQ(f.size(), 10);
    ASSERT_TRUE(f.seek(4));
    EXPECT_EQ(f.getc(), '4');
    EXPECT_EQ(f.tell(), 5);
    ASSERT_TRUE(f.seek(10));
    f.write("ab");
    // The size must include the two bytes just written, though nothing has flushed or closed the
    // file yet: 10 + 2 = 12.
    EXPECT_EQ(f.size(), 12);
    f.close();
    EXPECT_FALSE(f.isOpen());

    // A failed open gives a File that tests as false, so callers must check it before use.
    EXPECT_FALSE(dos::File::openHost(dir.file("missing"), "r"));
    EXPECT_FALSE(dos::File::openHost(dir.path(), "r"));  // a directory is no file
    // Missing parent directories are not created.
    EXPECT_FALSE(dos::File::openHost(dir.file("no/such/dir"), "w"));
}

TEST(DosFile, FailedWritesAreReported) {
    if (!hostExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    dos::File f = dos::File::openHost("/dev/full", "w");
    ASSERT_TRUE(f);
    // The result is not checked here, because a write may only fill a buffer. This device accepts
    // the open and fails when data reaches it, so the error has to show at flush, stay in failed()
    // and be reported again by close.
    f.write(std::string(100000, 'x'));
    EXPECT_FALSE(f.flush());
    EXPECT_TRUE(f.failed());
    EXPECT_FALSE(f.close());
}

TEST(DosFile, DirectoryOperations) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    mkdir("TMP", 0755);
    writeHostFile("TMP/Spool.In", "12345");
    EXPECT_EQ(dos::fileSize("tmp\\SPOOL.IN"), 5);
    EXPECT_EQ(dos::fileSize("tmp\\none"), -1);
    // A directory gives -1 like a missing file, which keeps both apart from an empty file of size
    // 0.
    EXPECT_EQ(dos::fileSize("TMP"), -1);
    EXPECT_TRUE(dos::fileExists("TMP\\spool.in"));
    EXPECT_FALSE(dos::fileExists("TMP"));

    writeHostFile("TMP/OTHER", "x");
    // The target exists only as "Spool.In", so the check for an existing file must ignore case
    // too, or a second file would appear beside it.
    EXPECT_FALSE(dos::renameFile("TMP\\OTHER", "tmp\\spool.in"));  // DOS does not rename over a file
    EXPECT_EQ(readHostFile("TMP/Spool.In"), "12345");
    EXPECT_TRUE(dos::removeFile("TMP\\SPOOL.IN"));
    EXPECT_FALSE(dos::removeFile("TMP\\SPOOL.IN"));
    // The refused rename above left OTHER in place, so it can still be renamed to a free name.
    EXPECT_TRUE(dos::renameFile("TMP\\other", "TMP\\ROOM.001"));
    EXPECT_EQ(readHostFile("TMP/ROOM.001"), "x");
    EXPECT_FALSE(hostExists("TMP/OTHER"));
    EXPECT_FALSE(dos::renameFile("TMP\\none", "TMP\\ROOM.002"));
}

TEST(ReplaceFile, CommitReplacesWholeAndKeepsPermissions) {
    TempDir dir;
    writeHostFile(dir.file("roomlist"), "old\r\n");
    // A mode that a new file would not normally get, so it can only survive if commit carries it
    // over from the old file.
    chmod(dir.file("roomlist").c_str(), 0640);
    {
        // The name differs in case from the file on disk and must still replace that file, not
        // create a second one.
        auto r = dos::ReplaceFile::create(dir.file("ROOMLIST"), "w");
        ASSERT_TRUE(r);
        r.file().write("new\n");
        EXPECT_EQ(readHostFile(dir.file("roomlist")), "old\r\n");  // untouched until commit
        EXPECT_TRUE(r.commit());
    }
    EXPECT_EQ(readHostFile(dir.file("roomlist")), "new\r\n");
    struct stat st;
    ASSERT_EQ(stat(dir.file("roomlist").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // One entry means that no working file is left behind and no ROOMLIST stands beside roomlist.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A sysop's files stay the sysop's when a program run as root (from cron) rewrites them:
// whole-file rewrites and a room data file replaced by a scroll.
TEST(ReplaceFile, ARunAsRootKeepsTheOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    // The two ids differ from root's and from each other, so a mix-up of owner and group would
    // show.
    const uid_t owner = 65534;
    const gid_t group = 65533;
    writeHostFile(dir.file("roomlist"), "old\r\n");
    writeHostFile(dir.file("ROOM.003"), "old");
    // This file is root's and gets no chown, so renameOver must take owner, group and mode from
    // the file it replaces, not from the one it moves.
    writeHostFile(dir.file("ROOM.TMP"), "new");
    for (const char* name : {"roomlist", "ROOM.003"}) {
        ASSERT_EQ(chown(dir.file(name).c_str(), owner, group), 0);
        chmod(dir.file(name).c_str(), 0660);
    }
    {
        auto r = dos::ReplaceFile::create(dir.file("ROOMLIST"), "w");
        ASSERT_TRUE(r);
        r.file().write("new\n");
        ASSERT_TRUE(r.commit());
    }
    ASSERT_TRUE(dos::renameOver(dir.file("ROOM.TMP"), dir.file("ROOM.003")));
    for (const char* name : {"roomlist", "ROOM.003"}) {
        struct stat st;
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner) << name;
        EXPECT_EQ(st.st_gid, group) << name;
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
    }
    EXPECT_EQ(readHostFile(dir.file("ROOM.003")), "new");
}

// A run as root never leaves the board's user a file that user cannot open: what it creates
// in a directory of the board's goes to the directory's owner and group, whichever way it is
// made (opened, written whole, the board lock).
TEST(DosFile, WhatARunAsRootCreatesBelongsToTheDirectorysOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    const uid_t owner = 65534;
    const gid_t group = 65533;
    ASSERT_EQ(mkdir(dir.file("NET").c_str(), 0755), 0);
    // mkdir as root made NET root's, so it needs its own chown: the owner comes from the directory
    // that directly holds the new file.
    for (const std::string& d : {dir.path(), dir.file("NET")}) ASSERT_EQ(chown(d.c_str(), owner, group), 0);
    // The temporary File is destroyed at the end of the statement, so the file is closed before it
    // is examined below.
    dos::File::open(dir.file("NET\\NETCALL.LOG"), "w").write("log");
    dos::File::open(dir.file("SPOOL.IN"), "a").write("spool");
    {
        auto r = dos::ReplaceFile::create(dir.file("roomlist"), "w");
        ASSERT_TRUE(r);
        // There is no old roomlist to copy an owner from, so here the directory decides. A commit
        // with nothing written still creates the file.
        ASSERT_TRUE(r.commit());
    }
    {
        dos::BoardLock lock;
        // The lock is gone at the end of this block, but its file stays on disk, which is why it
        // can be examined below.
        ASSERT_TRUE(lock.acquire(dir.path() + "/", 0));
    }
    for (const char* name : {"NET/NETCALL.LOG", "SPOOL.IN", "roomlist", dos::boardLockName}) {
        struct stat st;
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, owner) << name;
        EXPECT_EQ(st.st_gid, group) << name;
    }
    // A directory of root's keeps what is made in it root's.
    TempDir rootsOwn;
    dos::File::open(rootsOwn.file("F"), "w").write("x");
    struct stat st;
    ASSERT_EQ(stat(rootsOwn.file("F").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

TEST(ReplaceFile, EveryFailureKeepsTheOldFile) {
    TempDir dir;
    writeHostFile(dir.file("F"), "old");
    {
        // Leaving the block without a commit throws the new text away.
        auto r = dos::ReplaceFile::create(dir.file("F"), "wb");
        r.file().write("abandoned");
    }  // no commit
    EXPECT_EQ(readHostFile(dir.file("F")), "old");
    {
        auto r = dos::ReplaceFile::create(dir.file("F"), "wb");
        r.file().write("failed");
        // Affects one commit only. The commit on the next line uses it up, so the one at the end
        // of the test can succeed.
        dos::ReplaceFile::failNextCommitForTest();
        EXPECT_FALSE(r.commit());
    }
    EXPECT_EQ(readHostFile(dir.file("F")), "old");
    mkdir(dir.file("D").c_str(), 0755);
    {
        auto r = dos::ReplaceFile::create(dir.file("D"), "wb");
        // The directory in the way does not stop create; it shows only at commit, so callers must
        // check both results.
        ASSERT_TRUE(r);
        r.file().write("x");
        EXPECT_FALSE(r.commit());  // a directory stands where the file should go
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("D")));
    EXPECT_FALSE(dos::ReplaceFile::create(dir.file("none/F")));
    // Only F and D are left, so none of the failures above leaves a working file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    // A moved-from guard does nothing; the moved-to one commits.
    auto a = dos::ReplaceFile::create(dir.file("F"), "wb");
    a.file().write("moved");
    dos::ReplaceFile b = std::move(a);
    // The failed commit of the emptied guard must not touch the pending text, which b commits next
    // although it was written through a.
    EXPECT_FALSE(a.commit());
    EXPECT_TRUE(b.commit());
    EXPECT_EQ(readHostFile(dir.file("F")), "moved");
}

}  // namespace
