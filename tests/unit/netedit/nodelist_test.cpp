// The node list editor driven as a user at the console drives it.
#include <gtest/gtest.h>

#include "door_fixture.h"
#include "netedit/nodelist.h"

namespace netedit_test {
namespace {

std::string nodesList(int count) {
    std::string text = "Here,1234\r\n";
    for (int i = 0; i < count; ++i) text += "Node" + std::to_string(i) + ",555-" + std::to_string(i) + ",2400,0,0,0\r\n";
    return text;
}

class NodeList : public ConsoleDoorTest {
protected:
    // Output written from now on, read after the run.
    std::function<void()> mark(size_t& at) {
        return [this, &at] { at = session.output().size(); };
    }
};

TEST_F(NodeList, ScreenAndArrowMovedByKeys) {
    Screen first;
    keys().then([&] { first = session.screen(); });
    keys().keys("k").keys("j").keys("j").scan(72).scan(80).keys("\x1b[A").keys("\x1b[B").keys("z");
    keys().esc().esc();
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(first.row(1), "Current node list for Here (ID=1234):");
    EXPECT_EQ(first.row(2), "");
    EXPECT_EQ(first.row(3), "  -> 0: Alpha");
    EXPECT_EQ(first.row(4), "     1: Beta");
    EXPECT_EQ(first.row(5), "     2: Gamma");
    EXPECT_EQ(first.row(24), "ESC=Quit | CR=Edit node | D=Delete | A=Add | R=Room menu | C=Change system info");
    const std::string& out = session.output();
    EXPECT_NE(out.find("\x1b[7mCurrent node list for Here (ID=1234):\n\n\x1b[0m"), std::string::npos);
    EXPECT_EQ(arrowRows(out, 3), (std::vector<int>{3, 5, 3, 4, 3, 4, 3, 4, 4}));
    EXPECT_EQ(countOf(out, "\a"), 1);  // for z
    EXPECT_NE(out.find("\x1b[24;1H\x1b[KS=Save changes, ESC=Abort: \nReturning to Velmora...\n"), std::string::npos);
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST_F(NodeList, OnlyTheLastNodeMayBeDeleted) {
    int countAfterRefusal = -1;
    keys().keys("j").keys("d").then([&] { countAfterRefusal = session.tables().netList.nodeCount; });
    keys().keys("x").keys("j").keys("D").esc().keys("s");
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    EXPECT_NE(out.find("\a\x1b[24;1H\x1b[K\x1b[7m\x1b[5mOnly the last node may be deleted!    <press any key>\x1b[0m"),
              std::string::npos);
    EXPECT_EQ(countAfterRefusal, 3);
    EXPECT_EQ(arrowRows(out, 3), (std::vector<int>{3, 4, 4, 5, 4}));
    EXPECT_NE(out.find("\nUpdating files...done.\n"), std::string::npos);
    EXPECT_EQ(out.find("Returning to Velmora"), std::string::npos);
    EXPECT_EQ(board.netlistText(),
              "Here,1234\r\nAlpha,555-1111,2400,1993,4,17\r\nBeta,555-2222,1200,0,0,0\r\n");
}

TEST_F(NodeList, AddAtEighteenNodesThenNothingAtNineteen) {
    board.netlist(nodesList(18));
    size_t before = 0;
    keys().keys("a").keys("New\r").keys("123\r").keys("2400bps\r").keys("y").keys(" ");
    keys().then(mark(before)).keys("A").esc().keys("S");
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    EXPECT_NE(out.find("\x1b[7m\tValues for Node 18 ()\x1b[0m\n\n      New name: \x1b[s"), std::string::npos);
    EXPECT_EQ(out.find("Old name"), std::string::npos);
    EXPECT_EQ(out.find("Old Baud rate"), std::string::npos);
    // At 19 nodes A neither opens a form nor rings.
    const std::string afterA = out.substr(before, out.find("\x1b[24;1H\x1b[KS=Save", before) - before);
    EXPECT_EQ(afterA, "\x1b[21;3H  \x1b[21;3H->");
    EXPECT_EQ(session.tables().netList.nodeCount, 19);
    EXPECT_EQ(board.netlistText(), nodesList(18) + "New,123,2400,0,0,0\r\n");
}

// The editor holds 20 nodes of a list of 25; a save puts the other five back unchanged.
TEST_F(NodeList, SaveKeepsTheNodesBeyondTheTwentyHeld) {
    board.netlist(nodesList(25));
    keys().keys("c").keys("There\r").keys("\r").keys(" ").esc().keys("s");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(session.tables().netList.nodeCount, 20);
    EXPECT_EQ(board.netlistText(), "There" + nodesList(25).substr(4));
}

TEST_F(NodeList, NewNodeRefusedOrWithoutNameAddsNothing) {
    keys().keys("a").keys("Delta\r").keys("1\r").keys("300\r").keys("n").keys(" ");
    keys().keys("a").keys("\r").keys("9\r").keys("\r").keys("y").keys(" ");
    keys().esc().keys("s");
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    EXPECT_NE(out.find("\n\nChanges discarded, press any key..."), std::string::npos);
    EXPECT_NE(out.find("\n\nValues updated, press any key..."), std::string::npos);
    EXPECT_EQ(session.tables().netList.nodeCount, 3);
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST_F(NodeList, EnterAtEveryPromptKeepsTheValues) {
    Screen form;
    keys().keys("j").keys("\r").keys("\r").keys("\r").keys("\r").then([&] { form = session.screen(); });
    keys().keys("y").keys(" ").esc().keys("s");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(form.row(1), "        Values for Node 1 (Beta)") << form.dump();
    EXPECT_EQ(form.row(3), "      Old name: Beta");
    EXPECT_EQ(form.row(4), "      New name: Beta");
    EXPECT_EQ(form.row(6), "      Old Phone#: 555-2222");
    EXPECT_EQ(form.row(7), "      New Phone#: 555-2222");
    EXPECT_EQ(form.row(9), "      Old Baud rate: 1200");
    EXPECT_EQ(form.row(10), "      New Baud rate: 1200");
    EXPECT_EQ(form.row(13), "Is this okay?");
    const std::string& out = session.output();
    EXPECT_NE(out.find("\x1b[uBeta\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[u555-2222\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[u1200\n"), std::string::npos);
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST(NodeListSave, PromptTakesOnlySOrEsc) {
    struct Case {
        std::vector<const char*> keys;  // at the save prompt
        bool saved;
    } cases[] = {{{"S"}, true}, {{"s"}, true}, {{"\x1b"}, false}, {{"x", "\r", "y", "s"}, true},
                 {{"n", "\x1b"}, false}, {{"\x1b[A", "\x1b"}, false}};
    for (const auto& c : cases) {
        DoorBoard b;
        b.standardBoard();
        ConsoleSession s;
        s.typist().keys("c").keys("There\r").keys("\r").keys(" ").esc();
        for (const char* k : c.keys) s.typist().keys(k);
        EXPECT_EQ(s.run(b.args(true)), 0);
        const std::string& out = s.output();
        if (c.saved) {
            EXPECT_EQ(b.netlistText().substr(0, 12), "There,1234\r\n") << c.keys.size();
            EXPECT_NE(out.find("\nUpdating files...done.\n"), std::string::npos);
            EXPECT_EQ(out.find("Returning to Velmora"), std::string::npos);
        } else {
            EXPECT_EQ(b.netlistText(), threeNodes) << c.keys.size();
            EXPECT_EQ(out.substr(out.size() - 25), "\nReturning to Velmora...\n");
            EXPECT_EQ(out.find("Updating files"), std::string::npos);
        }
    }
}

TEST_F(NodeList, ChangeOfThisBoardsNameAndId) {
    Screen screen;
    keys().keys("C").keys("There\r").keys("\r").then([&] { screen = session.screen(); });
    keys().keys(" ").esc().keys("s");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(screen.row(4), "Old name: Here") << screen.dump();
    EXPECT_EQ(screen.row(5), "New name: There");
    EXPECT_EQ(screen.row(7), "Old I.D.: 1234");
    EXPECT_EQ(screen.row(8), "New I.D.: 1234");
    EXPECT_EQ(screen.row(10), "<press any key>");
    EXPECT_NE(session.output().find("\x1b[u1234\n"), std::string::npos);
    EXPECT_EQ(board.netlistText().substr(0, 12), "There,1234\r\n");
}

TEST_F(NodeList, CommaInAValueIsRefusedAndAskedAgain) {
    keys().keys("\r").keys("A,B\r").keys("AB\r").keys("555,1\r").keys("5551\r").keys("\r").keys("y").keys(" ");
    keys().keys("c").keys("x,y\r").keys("\r").keys("1,2\r").keys("12\r").keys(" ");
    keys().esc().keys("s");
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    EXPECT_EQ(countOf(out, "New name: \x1b[s"), 4);
    EXPECT_EQ(countOf(out, "New Phone#: \x1b[s"), 2);
    EXPECT_EQ(countOf(out, "New I.D.: \x1b[s"), 2);
    EXPECT_EQ(board.netlistText(),
              "Here,12\r\nAB,5551,2400,1993,4,17\r\nBeta,555-2222,1200,0,0,0\r\nGamma,555-3333,9600,1994,1,2\r\n");
}

TEST_F(NodeList, ValuesTooLongForOneNetlistLineAreRefused) {
    const std::string longName(40, 'N'), longPhone(40, '5'), longId(40, 'I');
    keys().keys("\r").keys(longName + "\r").keys(longPhone + "\r").keys("\r").keys(" ");
    keys().keys("c").keys(longName + "\r").keys(longId + "\r").keys("ID\r").keys(" ");
    keys().esc().keys("s");
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    EXPECT_NE(out.find("Name and phone number are too long together for the network list."), std::string::npos);
    EXPECT_EQ(countOf(out, "New I.D.: \x1b[s"), 2);
    EXPECT_EQ(board.netlistText(), longName + ",ID\r\nAlpha,555-1111,2400,1993,4,17\r\n"
                                   "Beta,555-2222,1200,0,0,0\r\nGamma,555-3333,9600,1994,1,2\r\n");
}

TEST_F(NodeList, EmptyListKeepsTheArrowAndRefusesEnterAndR) {
    board.netlist("Here,1234\r\n");
    size_t before = 0;
    keys().keys("k").keys("j").keys("D").keys(" ").then(mark(before)).keys("\r").keys("r").esc().esc();
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    EXPECT_EQ(arrowRows(out, 3), (std::vector<int>{3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(out.substr(before, out.find("\x1b[24;1H\x1b[KS=Save", before) - before),
              "\a\x1b[3;3H  \x1b[3;3H->\a\x1b[3;3H  \x1b[3;3H->");
    EXPECT_EQ(session.tables().netList.nodeCount, 0);
}

// The node form on its own, with the keys typed at once.
TEST(NodeForm, SpeedIsTheInputsLeadingNumber) {
    struct Case {
        const char* typed;
        int baud;
    } cases[] = {{"2400bps", 2400}, {"9600", 9600}, {"fast", 0}, {"", 1200}, {"99999", 32767}};
    for (const auto& c : cases) {
        dos::VirtualClock clock;
        dos::ScopedClock scoped(clock);
        dos::ScriptedInput input;
        dos::setConsoleInput(&input);
        testsupport::ConsoleCapture capture;
        testsupport::EndThrows endThrows;
        Netedit ed;
        ed.term.consoleMode = true;
        ed.netList.nodeCount = 2;
        ed.netList.nodes[1] = NodeRecord{"Beta", "555", 1200, 0, 0, 0, 0};
        input.type(std::string("\r\r") + c.typed + "\ry ");
        EXPECT_EQ(editNode(ed, 1), 1);
        EXPECT_EQ(ed.netList.nodes[1].baud, c.baud) << c.typed;
        EXPECT_EQ(ed.netList.nodes[1].name, "Beta");
        dos::setConsoleInput(nullptr);
    }
}

}  // namespace
}  // namespace netedit_test
