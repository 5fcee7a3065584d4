// VELMO.SYS: both readers, their defaults, limits and line rules.
#include <gtest/gtest.h>

#include "common/config/config.h"
#include "tests/support/support.h"

namespace {
using namespace testsupport;

// Lines 1..9 from the "#" line on, with the values given; CR LF line ends as the board writes.
std::string velmoSys(const std::string& name, const std::string& line2, const std::string& line6,
                     const std::string& line8, const std::string& line9) {
    return "; board settings\r\nSOMETHING=1\r\n#NAME=" + name + "\r\nBASE=" + line2 +
           "\r\nA=1\r\nB=2\r\nC=3\r\nBAUD=" + line6 + "\r\nD=4\r\nHOME=" + line8 + "\r\nMSG=" + line9 +
           "\r\nAFTER=ignored\r\n";
}

// The fields that differ between cases. The room capacity is left out because check() expects 64
// every time.
struct Expect {
    std::string systemName, baseRoomName;
    int maxBaud;
    std::string homePath, messagePath;
};

// Writes the contents to a new directory and reads them by full path into a fresh config, so no
// case sees another's values or depends on the current directory.
void check(const std::string& contents, ConfigReader reader, const Expect& e) {
    TempDir dir;
    writeHostFile(dir.file("VELMO.SYS"), contents);
    SystemConfig config;
    // Reading succeeds as soon as the file exists; an empty file or one without a "#" line still
    // gives 1, with defaults.
    ASSERT_EQ(readConfigFrom(dir.file("VELMO.SYS"), config, reader), 1);
    EXPECT_EQ(config.systemName, e.systemName);
    EXPECT_EQ(config.baseRoomName, e.baseRoomName);
    EXPECT_EQ(config.maxBaud, e.maxBaud);
    EXPECT_EQ(config.homePath, e.homePath);
    EXPECT_EQ(config.messagePath, e.messagePath);
    EXPECT_EQ(config.roomCapacity, 64);
}

TEST(VelmoSys, NetcallReader) {
    const std::string line100(100, 'L');
    struct Case {
        const char* what;
        std::string contents;
        Expect expect;
    } cases[] = {
        {"ordinary", velmoSys("Velmora One", "Lobby", "2400", "C:\\BBS\\", "C:\\BBS\\MSG\\"),
         {"Velmora One", "Lobby", 2400, "C:\\BBS\\", "C:\\BBS\\MSG\\"}},
        {"no # line", "NAME=x\r\nBASE=y\r\nBAUD=2400\r\n", {"", "BASEROOM", 300, ".\\", ".\\"}},
        {"empty file", "", {"", "BASEROOM", 300, ".\\", ".\\"}},
        {"backslash appended", velmoSys("B", "R", "1200", "C:\\BBS", "D:\\MSGS"),
         {"B", "R", 1200, "C:\\BBS\\", "D:\\MSGS\\"}},
        {"empty paths", velmoSys("B", "R", "1200", "", ""), {"B", "R", 1200, ".\\", ".\\"}},
        {"baud with a word", velmoSys("B", "R", "2400 baud", "x", "y"), {"B", "R", 2400, "x\\", "y\\"}},
        {"baud below minimum", velmoSys("B", "R", "110", "x", "y"), {"B", "R", 300, "x\\", "y\\"}},
        {"baud not a number", velmoSys("B", "R", "fast", "x", "y"), {"B", "R", 300, "x\\", "y\\"}},
        {"baud out of range", velmoSys("B", "R", "9999999", "x", "y"), {"B", "R", 32767, "x\\", "y\\"}},
        {"baud negative", velmoSys("B", "R", "-9600", "x", "y"), {"B", "R", 300, "x\\", "y\\"}},
        {"25-character name", velmoSys("ABCDEFGHIJKLMNOPQRSTUVWXY", "ROOM0123456789abcdefXYZ", "300", "x", "y"),
         {"ABCDEFGHIJKLMNOPQRST", "ROOM0123456789abcdef", 300, "x\\", "y\\"}},
        {"value keeps later =", velmoSys("A=B", "R", "300", "x", "y"), {"A=B", "R", 300, "x\\", "y\\"}},
        {"lines without =", "#board\r\nlobby\r\n3\r\n4\r\n5\r\n2400\r\n7\r\nC:\\BBS\r\nC:\\M\r\n",
         {"", "", 300, ".\\", ".\\"}},
        {"path cut to 49", velmoSys("B", "R", "300", std::string(60, 'p'), std::string(49, 'q') + "\\"),
         {"B", "R", 300, std::string(49, 'p') + "\\", std::string(49, 'q') + "\\"}},
        // A 100-character line 2 is read as lines 2 and 3: every later line moves down one.
        {"long line 2", velmoSys("B", line100, "1200", "C:\\H", "C:\\M"),
         {"B", std::string(20, 'L'), 300, "4\\", "C:\\H\\"}},
        {"LF line ends and Ctrl-Z", "#NAME=B\nBASE=R\n3\n4\n5\nX=9600\n7\nH=C:\\H\x1AH=lost\n",
         {"B", "R", 9600, "C:\\H\\", ".\\"}},
        {"last line without break", "#N=B\nR=R\n3\n4\n5\nX=9600\n7\nH=C:\\H\nM=C:\\M", {"B", "R", 9600, "C:\\H\\", "C:\\M\\"}},
        {"short file", "#N=B\nR=Hall\n3\n", {"B", "Hall", 300, ".\\", ".\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check(c.contents, ConfigReader::netcall, c.expect);
    }
}

TEST(VelmoSys, Use2velReader) {
    struct Case {
        const char* what;
        std::string contents;
        Expect expect;
    } cases[] = {
        {"ordinary", velmoSys("Velmora One", "Lobby", "2400", "C:\\BBS\\", "C:\\BBS\\MSG"),
         {"", "Lobby", 300, "C:\\BBS\\", "C:\\BBS\\MSG\\"}},
        {"no # line: no base room default", "x=1\n", {"", "", 300, ".\\", ".\\"}},
        {"line 9 ends the file unbroken", "#N=B\nR=R\n3\n4\n5\nX=9600\n7\nH=C:\\H\nM=C:\\M",
         {"", "R", 300, "C:\\H\\", ".\\"}},
        {"line 8 ends the file unbroken", "#N=B\nR=R\n3\n4\n5\nX=9600\n7\nH=C:\\H", {"", "R", 300, ".\\", ".\\"}},
        {"short file", "#N=B\n", {"", "", 300, ".\\", ".\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check(c.contents, ConfigReader::use2vel, c.expect);
    }
}

TEST(VelmoSys, FoundInTheCurrentDirectoryInAnyCase) {
    TempDir dir;
    // readConfig takes no path and looks in the current directory, so the test has to move into
    // its own.
    ScopedCwd cwd(dir.path());
    SystemConfig config;
    // An old value shows that the defaults are set even when no file is found.
    config.systemName = "stale";
    EXPECT_EQ(readConfig(config), 0);
    EXPECT_EQ(config.systemName, "");
    EXPECT_EQ(config.baseRoomName, "BASEROOM");
    EXPECT_EQ(readConfig(config, ConfigReader::use2vel), 0);

    writeHostFile(dir.file("Velmo.Sys"), "#NAME=Here\r\nBASE=Hall\r\n");
    EXPECT_EQ(readConfig(config), 1);
    EXPECT_EQ(config.systemName, "Here");
    EXPECT_EQ(config.baseRoomName, "Hall");
}

TEST(VelmoSys, BinaryGarbageAndHugeLinesReadSafely) {
    std::string garbage = "#";
    for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 37 + 11) % 256));
    // A single line of 10000 characters, far beyond any field limit, made only of separators.
    garbage += "\n" + std::string(10000, '=') + "\n";
    for (auto reader : {ConfigReader::netcall, ConfigReader::use2vel}) {
        TempDir dir;
        writeHostFile(dir.file("VELMO.SYS"), garbage);
        SystemConfig config;
        ASSERT_EQ(readConfigFrom(dir.file("VELMO.SYS"), config, reader), 1);
        EXPECT_LE(config.systemName.size(), 20u);
        EXPECT_LE(config.baseRoomName.size(), 20u);
        EXPECT_GE(config.maxBaud, 300);
        // 49 characters and the closing backslash make 50.
        EXPECT_LE(config.homePath.size(), 50u);
        // The path must end in a backslash whatever was read; with nothing usable it is ".\", so
        // it is not empty here.
        EXPECT_EQ(config.homePath.back(), '\\');
        EXPECT_LE(config.messagePath.size(), 50u);
        EXPECT_EQ(config.messagePath.back(), '\\');
    }
}

}  // namespace
