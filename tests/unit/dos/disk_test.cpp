// DOS wildcard matching, deletion by pattern, free disk space.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/dos/disk.h"
#include "tests/support/support.h"

namespace {
using namespace testsupport;

// Name and extension are matched as separate fields, without regard to case. A ? takes one
// character or, past the end of a field, none: in "SPOOL.IN" the first three take nothing and the
// extension's take I, N and nothing. Letters must be there, so "SPOO.IN" fails.
TEST(Wildcard, DosEightThreeRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"SPOOL???.???", "SPOOL001.002", true},
        {"SPOOL???.???", "SPOOL.IN", true},
        {"SPOOL???.???", "spool012.000", true},
        {"SPOOL???.???", "SPOOL", true},
        {"SPOOL???.???", "SPOOL0012.002", false},  // a longer name is no 8.3 name
        {"SPOOL???.???", "SPOOL001.0023", false},
        {"SPOOL???.???", "SPOOLX.TXT", true},
        {"SPOOL???.???", "SPOO.IN", false},
        {"SPOOL???.???", "XSPOOL.IN", false},
        {"SPOOL???.???", "SPOOL.IN.BAK", false},
        {"SPOOL???.???", ".SPOOL", false},
        {"*.*", "ANYTHING.TXT", true},
        {"*.*", "NOEXT", true},
        {"*", "NOEXT", true},
        {"*", "FILE.TXT", false},
        {"*.TXT", "readme.txt", true},
        {"*.TXT", "readme.tx", false},
        {"R*E.TXT", "ROOM.TXT", true},  // what follows * in a field is not looked at
        {"ROOM.???", "ROOM.001", true},
        {"ROOM.???", "ROOM.TMP", true},
        {"ROOM.???", "ROOM", true},
        {"ROOM.?", "ROOM.01", false},
        {"ROOM.001", "room.001", true},
        {"ROOM.001", "ROOM.002", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST(Wildcard, DeleteMatchingLeavesOtherFiles) {
    TempDir dir;
    mkdir(dir.file("TMP").c_str(), 0755);
    for (const char* name : {"SPOOL001.000", "SPOOL.IN", "spool002.013", "SPOOL0001.000", "ROOM.001", "SPOOLER.TXT"}) {
        writeHostFile(dir.file(std::string("TMP/") + name), "x");
    }
    // DIR fills the three ?, so this name fits the pattern and only its being a directory keeps
    // it.
    mkdir(dir.file("TMP/SPOOLDIR").c_str(), 0755);
    ScopedEnv drive("VELMORA_DRIVE_C", dir.path());
    // The four are SPOOL001.000, SPOOL.IN, spool002.013 and SPOOLER.TXT, whose ER fits the ?.
    // SPOOL0001.000 has four characters after SPOOL and stays.
    EXPECT_EQ(dos::deleteMatching("C:\\tmp\\SPOOL???.???"), 4);
    EXPECT_FALSE(hostExists(dir.file("TMP/SPOOL.IN")));
    EXPECT_FALSE(hostExists(dir.file("TMP/spool002.013")));
    EXPECT_TRUE(hostExists(dir.file("TMP/SPOOL0001.000")));
    EXPECT_TRUE(hostExists(dir.file("TMP/ROOM.001")));
    EXPECT_TRUE(hostExists(dir.file("TMP/SPOOLDIR")));
    // The directory still matches but is not counted either. A directory that does not exist also
    // gives 0, not an error value.
    EXPECT_EQ(dos::deleteMatching("C:\\TMP\\SPOOL???.???"), 0);
    EXPECT_EQ(dos::deleteMatching("C:\\NONE\\*.*"), 0);

    ScopedCwd cwd(dir.file("TMP"));
    // A pattern without a directory part works in the current directory.
    EXPECT_EQ(dos::deleteMatching("room.*"), 1);
    EXPECT_FALSE(hostExists(dir.file("TMP/ROOM.001")));
}

TEST(FreeDiskSpace, MeasuresTheDirectorysFilesystem) {
    TempDir dir;
    EXPECT_GT(dos::freeDiskSpace(dir.path() + "\\"), 0);
    EXPECT_GT(dos::freeDiskSpace(".\\"), 0);
    // A missing directory gives 0, the same answer as a full disk, so a caller cannot tell the two
    // apart by the result.
    EXPECT_EQ(dos::freeDiskSpace(dir.file("missing\\")), 0);
}

}  // namespace
