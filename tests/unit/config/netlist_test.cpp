// NET\NETLIST: reading, the written form, the 20-node table and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/config/netlist.h"
#include "common/dos/file.h"
#include "tests/support/support.h"

namespace {
using namespace testsupport;

// Gives each test its own home directory with an empty NET inside. Tests put NETLIST there as raw
// bytes, parse it through read(), and compare either the parsed list or the bytes that
// writeNetworkList leaves.
class NetlistTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(dir.file("NET").c_str(), 0755);
        // The home path carries its closing separator, as the paths from VELMO.SYS do after
        // reading.
        config.homePath = dir.path() + "/";
    }
    std::string netlist() const { return dir.file("NET/NETLIST"); }
    // Replaces NETLIST with the given bytes and parses it into a fresh list, so nothing carries
    // over between calls. The result is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    NetworkList read(const std::string& contents, int expect = 1) {
        writeHostFile(netlist(), contents);
        NetworkList list;
        EXPECT_EQ(readNetworkList(config, list), expect);
        return list;
    }
    TempDir dir;
    SystemConfig config;
};

TEST_F(NetlistTest, WrittenFormRoundTrips) {
    const std::string written =
        "Velmora One,VEL-1\r\n"
        "Citadel North,555-1234,2400,1993,4,17\r\n"
        "Far Board,host.example:2323,9600,0,0,0\r\n";
    NetworkList list = read(written);
    EXPECT_EQ(list.localNodeName, "Velmora One");
    EXPECT_EQ(list.localNodeId, "VEL-1");
    ASSERT_EQ(list.nodeCount, 2);
    EXPECT_EQ(list.nodes[0].name, "Citadel North");
    EXPECT_EQ(list.nodes[0].phone, "555-1234");
    EXPECT_EQ(list.nodes[0].baud, 2400);
    EXPECT_EQ(list.nodes[0].lastCallYear, 1993);
    EXPECT_EQ(list.nodes[0].lastCallMonth, 4);
    EXPECT_EQ(list.nodes[0].lastCallDay, 17);
    EXPECT_EQ(list.nodes[1].phone, "host.example:2323");

    // With the file gone, the bytes compared next can only come from the writer.
    std::remove(netlist().c_str());
    ASSERT_EQ(writeNetworkList(config, list), 1);
    EXPECT_EQ(readHostFile(netlist()), written);
    // Writing again over the file gives the same bytes and leaves no temporary file behind.
    ASSERT_EQ(writeNetworkList(config, list), 1);
    EXPECT_EQ(readHostFile(netlist()), written);
    int entries = 0;
    // Each regular file adds one, so a leftover temporary file beside NETLIST would make the count
    // 2.
    for (const auto& e : std::filesystem::directory_iterator(dir.file("NET"))) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST_F(NetlistTest, ReadingRules) {
    // Each case gives raw file text and what the local node and the first table entry must hold.
    // In the long line case, 100 n's and ",P,1200" are read in pieces of at most 79 characters:
    // the first node gets 79 n's and no other field, and the remaining 21 n's with the phone and
    // speed become a second node, hence a count of 2.
    struct Case {
        const char* what;
        std::string contents;
        std::string localName, localId;
        int nodeCount;
        std::string name0, phone0;
        int baud0, year0;
    } cases[] = {
        {"runs and leading commas are one separator", ",,Here,,ID\n,Node,,555,,300,1990\n", "Here", "ID", 1, "Node",
         "555", 300, 1990},
        {"missing fields read empty or 0", "Here\nNode\n", "Here", "", 1, "Node", "", 0, 0},
        {"numbers stop at other characters", "H,I\nN,P,2400baud,+1993x,4,17\n", "H", "I", 1, "N", "P", 2400, 1993},
        {"numbers out of range held at the limits", "H,I\nN,P,999999,-999999\n", "H", "I", 1, "N", "P", 32767,
         -32768},
        {"line 1 field ends at the line end, not past it", "H,I,extra\nN,P,1\n", "H", "I", 1, "N", "P", 1, 0},
        {"last line without a line break is not read", "H,I\nN,P,1200,1,2,3", "H", "I", 0, "", "", 0, 0},
        {"a long node line is read as several lines", "H,I\n" + std::string(100, 'n') + ",P,1200\n", "H", "I", 2,
         std::string(79, 'n'), "", 0, 0},
        {"Ctrl-Z ends the file", "H,I\nN,P,1200\n\x1AX,Y,1\n", "H", "I", 1, "N", "P", 1200, 0},
        {"empty file", "", "", "", 0, "", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkList list = read(c.contents);
        EXPECT_EQ(list.localNodeName, c.localName);
        EXPECT_EQ(list.localNodeId, c.localId);
        EXPECT_EQ(list.nodeCount, c.nodeCount);
        // The first entry is checked even when the count is 0, because unused entries must be
        // blank and not hold part of a rejected line.
        EXPECT_EQ(list.nodes[0].name, c.name0);
        EXPECT_EQ(list.nodes[0].phone, c.phone0);
        EXPECT_EQ(list.nodes[0].baud, c.baud0);
        EXPECT_EQ(list.nodes[0].lastCallYear, c.year0);
        EXPECT_EQ(list.nodes[0].messagesSent, 0);
    }
}

TEST_F(NetlistTest, MoreThanTwentyNodesKeepsTheFirstTwentyAndSaysSo) {
    std::string contents = "H,I\n";
    // Nodes 0 to 22 are written. Entries 0 to 19 fill the table, and the lines of 20, 21 and 22 go
    // to linesBeyondTable as text, which gives the 3 in the message.
    for (int i = 0; i < 23; ++i) contents += "Node" + std::to_string(i) + ",P" + std::to_string(i) + ",2400,1,2,3\n";
    // The capture has to start before the read, since the message is printed during it.
    ConsoleCapture console;
    NetworkList list = read(contents);
    EXPECT_EQ(list.nodeCount, 20);
    EXPECT_EQ(list.nodes[19].name, "Node19");
    EXPECT_EQ(list.linesBeyondTable, "Node20,P20,2400,1,2,3\nNode21,P21,2400,1,2,3\nNode22,P22,2400,1,2,3\n");
    EXPECT_EQ(console.text(), "\nNETLIST holds more than 20 nodes: 3 node lines kept but not called.\n");
}

// The lines after the 20 held go back as they were read, whatever their form, after the
// table's own lines, which carry what changed.
TEST_F(NetlistTest, RewriteKeepsTheLinesBeyondTheTableUnchanged) {
    std::string table = "H,I\r\n";
    for (int i = 0; i < 20; ++i) table += "Node" + std::to_string(i) + ",P" + std::to_string(i) + ",2400,1,2,3\r\n";
    // Five lines that parsing and rewriting would alter: an ordinary one, one with leading and
    // doubled commas, a blank one, one longer than a single 79-character read, and one without a
    // line break. Each counts once in the message, even the blank and the unfinished one.
    const std::string beyond = "Node20,P20,2400,1,2,3\r\n"
                               ",,Odd,,form,9600\r\n"
                               "\r\n"
                               "Long," + std::string(100, 'x') + ",2400,1993,4,17\r\n"
                               "Last line without a break";
    // The empty remainder is the control: exactly 20 nodes must print nothing and add nothing
    // after the table.
    for (const std::string& after : {std::string(), beyond}) {
        SCOPED_TRACE(after.size());
        ConsoleCapture console;
        NetworkList list = read(table + after);
        list.nodes[0].lastCallYear = 2026;
        ASSERT_EQ(writeNetworkList(config, list), 1);
        std::string expected = table + after;
        // The searched text is 15 characters long and ends with the year 1, so only the year of
        // the first node changes. All other bytes must match the original.
        expected.replace(expected.find("Node0,P0,2400,1"), 15, "Node0,P0,2400,2026");
        EXPECT_EQ(readHostFile(netlist()), expected);
        EXPECT_EQ(console.text(), after.empty() ? "" : "\nNETLIST holds more than 20 nodes: 5 node lines kept but not called.\n");
    }
}

TEST_F(NetlistTest, MissingFileGivesZeroWithoutAWord) {
    ConsoleCapture console;
    NetworkList list;
    // A leftover count shows that the reader clears the list even when there is no file to read.
    list.nodeCount = 5;
    EXPECT_EQ(readNetworkList(config, list), 0);
    EXPECT_EQ(list.nodeCount, 0);
    EXPECT_EQ(console.text(), "");
}

TEST_F(NetlistTest, FoundInAnyLetterCase) {
    // The rewrite must go to the file under the spelling found on disk. The expected text also
    // shows that bare LF line ends come back as CR LF.
    std::filesystem::rename(dir.file("NET"), dir.file("net"));
    writeHostFile(dir.file("net/NetList"), "H,I\nN,P,300,1,1,1\n");
    NetworkList list;
    ASSERT_EQ(readNetworkList(config, list), 1);
    EXPECT_EQ(list.nodeCount, 1);
    ASSERT_EQ(writeNetworkList(config, list), 1);
    EXPECT_EQ(readHostFile(dir.file("net/NetList")), "H,I\r\nN,P,300,1,1,1\r\n");
}

TEST_F(NetlistTest, BinaryGarbageReadsWithinTheLimits) {
    std::string garbage;
    // 131 is odd, so any 256 bytes in a row hold every byte value once, among them NUL, comma,
    // both line break characters and Ctrl-Z.
    for (int i = 0; i < 20000; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) % 256));
    NetworkList list = read(garbage);
    EXPECT_LE(list.nodeCount, 20);
    EXPECT_LE(list.localNodeName.size(), 79u);
    for (const auto& node : list.nodes) {
        EXPECT_LE(node.name.size(), 79u);
        EXPECT_LE(node.phone.size(), 79u);
    }
}

TEST_F(NetlistTest, FailedWriteKeepsTheOldFile) {
    const std::string old = "Old,ID\r\nN,P,300,1,1,1\r\n";
    writeHostFile(netlist(), old);
    NetworkList list;
    list.localNodeName = "New";
    // Set just before the write it is meant for, as it makes the next commit fail. The new content
    // must then not reach NETLIST.
    dos::ReplaceFile::failNextCommitForTest();
    EXPECT_EQ(writeNetworkList(config, list), 0);
    EXPECT_EQ(readHostFile(netlist()), old);

    // No NET directory at all: the file cannot be created.
    config.homePath = dir.file("nowhere") + "/";
    EXPECT_EQ(writeNetworkList(config, list), 0);
}

}  // namespace

// A line must be read back in one piece together with its break, so 78 characters fit and 79 do
// not. The node check reserves room for a full call date even while the date is still zero;
// otherwise a node accepted today could become unwritable after its first call.
TEST_F(NetlistTest, LineTooLongToReadBackIsNeverWritten) {
    const std::string old = "Home,1\r\nNode,555,2400,0,0,0\r\n";
    NetworkList list = read(old);
    list.nodes[0].name = std::string(40, 'N');
    // Now the line has 40 + 1 + 26 + 11 = 78 characters, but with a date like 2026,12,22 it would
    // have 83, so the check refuses it.
    list.nodes[0].phone = std::string(26, '5');  // 40 + 1 + 26 + ",2400,0,0,0" fits; a date would not
    EXPECT_FALSE(nodeLineFits(list.nodes[0]));
    list.nodes[0].phone = std::string(21, '5');
    EXPECT_TRUE(nodeLineFits(list.nodes[0]));
    // With the date filled in the line is 40 + 1 + 21 + 16 = 78 characters, the longest that still
    // reads back whole.
    list.nodes[0].lastCallYear = 2026, list.nodes[0].lastCallMonth = 12, list.nodes[0].lastCallDay = 22;
    EXPECT_EQ(writeNetworkList(config, list), 1);
    EXPECT_EQ(read(readHostFile(netlist())).nodes[0].phone, std::string(21, '5'));

    // This line would be 97 characters long. The writer refuses the whole file instead of cutting
    // the line.
    list.nodes[0].phone = std::string(40, '5');
    EXPECT_EQ(writeNetworkList(config, list), 0);
    EXPECT_EQ(readHostFile(netlist()).find(std::string(40, '5')), std::string::npos);
    // The header is both fields and a comma: 40 + 1 + 37 = 78 fits, one character more does not.
    EXPECT_TRUE(headerLineFits(std::string(40, 'a'), std::string(37, 'b')));
    EXPECT_FALSE(headerLineFits(std::string(40, 'a'), std::string(38, 'b')));
}
