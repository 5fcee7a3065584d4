// DOS path mapping: drive variables, backslashes, case-blind lookup, new names in their case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/dos/exit_status.h"
#include "common/dos/file.h"
#include "common/dos/path.h"
#include "tests/support/support.h"

namespace {
using namespace testsupport;

class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(dir.file("BBS").c_str(), 0755);
        mkdir(dir.file("BBS/NET").c_str(), 0755);
        writeHostFile(dir.file("BBS/NET/NETLIST"), "x");
        writeHostFile(dir.file("BBS/roomlist"), "x");
    }
    TempDir dir;
};

TEST_F(PathTest, MapsDrivesBackslashesAndCase) {
    ScopedEnv drive("VELMORA_DRIVE_C", dir.path());
    ScopedCwd cwd(dir.path());
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\BBS\\NET\\NETLIST", dir.path() + "/BBS/NET/NETLIST"},
        {"c:\\bbs\\net\\netlist", dir.path() + "/BBS/NET/NETLIST"},
        {"C:\\BBS\\ROOMLIST", dir.path() + "/BBS/roomlist"},
        {"C:\\BBS\\net\\NETROOMS.000", dir.path() + "/BBS/NET/NETROOMS.000"},
        {"C:\\bbs\\New\\File.Txt", dir.path() + "/BBS/New/File.Txt"},
        {"C:\\BBS\\", dir.path() + "/BBS/"},
        {"bbs\\net\\netlist", "BBS/NET/NETLIST"},
        {".\\BBS\\Roomlist", "./BBS/roomlist"},
        {".\\", "./"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::hostPath(c.dos), c.host) << c.dos;
    // A host path stands as given, looked up in the same way (HOME=/srv/bbs/ in VELMO.SYS).
    EXPECT_EQ(dos::hostPath(dir.path() + "/bbs/NET/netlist"), dir.path() + "/BBS/NET/NETLIST");
    EXPECT_EQ(dos::hostPath(dir.path() + "\\bbs\\"), dir.path() + "/BBS/");

    ScopedEnv withSlash("VELMORA_DRIVE_D", dir.path() + "/BBS/");
    EXPECT_EQ(dos::hostPath("D:\\"), dir.path() + "/BBS/");
    EXPECT_EQ(dos::hostPath("d:\\Net\\NetList"), dir.path() + "/BBS/NET/NETLIST");
    EXPECT_EQ(dos::hostPath("D:NET\\NETLIST"), dir.path() + "/BBS/NET/NETLIST");
}

TEST_F(PathTest, ExactNameWinsOverOtherCases) {
    mkdir(dir.file("BBS/net").c_str(), 0755);
    writeHostFile(dir.file("BBS/net/netlist"), "y");
    ScopedCwd cwd(dir.path());
    EXPECT_EQ(dos::hostPath("BBS\\net\\netlist"), "BBS/net/netlist");
    EXPECT_EQ(dos::hostPath("BBS\\NET\\NETLIST"), "BBS/NET/NETLIST");
    EXPECT_EQ(dos::hostPath("bbs\\Net\\x"), "BBS/NET/x");  // the first in byte order otherwise
}

TEST_F(PathTest, DotDotStopsAtTheDriveRoot) {
    ScopedEnv drive("VELMORA_DRIVE_C", dir.file("BBS"));
    const std::string root = dir.file("BBS");
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\..\\x", root + "/x"},
        {"C:\\..\\..\\NET\\NETLIST", root + "/NET/NETLIST"},
        {"C:\\NET\\..\\..\\roomlist", root + "/roomlist"},
        {"C:\\NET\\.\\..\\net\\netlist", root + "/NET/NETLIST"},
        {"C:..", root + "/"},
        {"C:\\..\\", root + "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::hostPath(c.dos), c.host) << c.dos;
}

// Boards made in upper, lower and mixed case: every name the programs use finds the file
// whatever its case, a new file keeps the case it is given below the directory found, and
// what the program itself creates, renames or deletes is found afterwards in any case.
TEST(PathLookup, BoardsInEveryCaseAndTheProgramsOwnChanges) {
    struct Board {
        const char* net;
        const char* netlist;
        const char* tmp;
        const char* room;
    } boards[] = {
        {"NET", "NETLIST", "TMP", "ROOM.003"},
        {"net", "netlist", "tmp", "room.003"},
        {"Net", "NetList", "Tmp", "Room.003"},
    };
    for (const auto& b : boards) {
        TempDir dir;
        ScopedEnv drive("VELMORA_DRIVE_C", dir.path());
        const std::string net = dir.file(b.net), tmp = dir.file(b.tmp);
        mkdir(net.c_str(), 0755);
        mkdir(tmp.c_str(), 0755);
        writeHostFile(net + "/" + b.netlist, "x");
        writeHostFile(dir.file(b.room), "r");
        SCOPED_TRACE(b.net);
        for (int twice = 0; twice < 2; ++twice) {  // the second time from what was read
            EXPECT_EQ(dos::hostPath("C:\\NET\\NETLIST"), net + "/" + b.netlist);
            EXPECT_EQ(dos::hostPath("c:\\net\\netlist"), net + "/" + b.netlist);
            EXPECT_EQ(dos::hostPath("C:\\ROOM.003"), dir.file(b.room));
            EXPECT_EQ(dos::hostPath("C:\\TMP\\SPOOL.IN"), tmp + "/SPOOL.IN");
        }

        ASSERT_TRUE(dos::File::open("C:\\TMP\\SPOOL.IN", "w"));
        EXPECT_EQ(dos::hostPath("c:\\tmp\\spool.in"), tmp + "/SPOOL.IN");
        ASSERT_TRUE(dos::renameFile("c:\\tmp\\spool.in", "C:\\TMP\\Spool.Old"));
        EXPECT_EQ(dos::hostPath("C:\\TMP\\SPOOL.OLD"), tmp + "/Spool.Old");
        EXPECT_EQ(dos::hostPath("C:\\TMP\\spool.in"), tmp + "/spool.in");
        ASSERT_TRUE(dos::removeFile("C:\\TMP\\SPOOL.OLD"));
        EXPECT_EQ(dos::hostPath("C:\\TMP\\SPOOL.OLD"), tmp + "/SPOOL.OLD");
        EXPECT_FALSE(dos::fileExists("c:\\tmp\\spool.old"));

        // A file another program made since the directory was read is found as well.
        writeHostFile(tmp + "/spool.new", "n");
        EXPECT_EQ(dos::hostPath("C:\\TMP\\SPOOL.NEW"), tmp + "/spool.new");
        // So is one renamed to another letter case behind the program's back: the name read
        // before is gone, and the directory is read again before the file counts as missing.
        ASSERT_EQ(std::rename(dir.file(b.room).c_str(), dir.file("rOOM.003").c_str()), 0);
        EXPECT_EQ(dos::hostPath("C:\\ROOM.003"), dir.file("rOOM.003"));
        EXPECT_TRUE(dos::fileExists("C:\\room.003"));
    }
}

TEST_F(PathTest, UnmappedDriveNamesTheVariableAndEndsWithItsStatus) {
    ScopedEnv drive("VELMORA_DRIVE_Q", std::nullopt);
    ScopedEnv empty("VELMORA_DRIVE_R", "");
    EXPECT_FALSE(dos::tryHostPath("Q:\\BBS\\").has_value());
    EXPECT_FALSE(dos::tryHostPath("r:\\").has_value());
    EXPECT_EQ(dos::driveVariable('q'), "VELMORA_DRIVE_Q");
    EndThrows ends;
    ConsoleCapture console;
    try {
        dos::hostPath("q:\\BBS\\NET\\NETLIST");
        FAIL() << "an unmapped drive must end the program";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, dos::exit_status::unmappedDrive);
    }
    EXPECT_NE(console.text().find("VELMORA_DRIVE_Q"), std::string::npos) << console.text();
}

}  // namespace
