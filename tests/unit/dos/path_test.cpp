// DOS path mapping: drive variables, backslashes, case-blind lookup, new names in their case.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST_F(PathTest, UnmappedDriveNamesTheVariableAndEndsWithZero) {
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
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_NE(console.text().find("VELMORA_DRIVE_Q"), std::string::npos) << console.text();
}

}  // namespace
