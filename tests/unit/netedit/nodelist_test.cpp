// The node list editor driven as a user at the console drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "door_fixture.h"
#include "netedit/nodelist.h"

namespace netedit_test {
namespace {

// Plays scripted keys into the node list editor and checks what comes out: the bytes written, the
// screen they would draw, the tables left in memory and the NETLIST text on the board. A test
// first queues its keys, and run() then plays them, so captured variables are filled only during
// the run. Callbacks queued with then() run between two keys and keep a state that later output
// would replace. Tests that need several runs build a board and a session per case. The last test
// skips the session and calls editNode directly.
std::string nodesList(int count) {
    std::string text = "Here,1234\r\n";
    for (int i = 0; i < count; ++i) text += "Node" + std::to_string(i) + ",555-" + std::to_string(i) + ",2400,0,0,0\r\n";
    return text;
}

class NodeList : public ConsoleDoorTest {
protected:
    // Output written from now on, read after the run.
    std::function<void()> mark(size_t& at) {
        // The offset is stored when the key script reaches this step, not when mark() is called.
        // The variable is held by reference, so it must still exist while run() plays the keys.
        return [this, &at] { at = session.output().size(); };
    }
    // The screen as it stands at the moment of the next key.
    std::function<void()> snap(Screen& screen) {
        return [this, &screen] { screen = session.screen(); };
    }
};

// The first row (from 1) holding the text, 0 when none does.
int rowWith(const Screen& screen, const std::string& text) {
    for (int r = 1; r <= Screen::rows; ++r)
        if (screen.row(r).find(text) != std::string::npos) return r;
    return 0;
}

const char* const nodeMenuLine = "ESC=Quit | CR=Edit node | D=Delete | A=Add | R=Room menu | C=Change system info";

TEST_F(NodeList, ScreenAndArrowMovedByKeys) {
    Screen first;
    keys().then([&] { first = session.screen(); });
    // The arrow starts on row 3, and the eight keys give the other eight entries checked below: k
    // wraps from node 0 to the last node (row 5), j wraps back to row 3 and goes on to 4, scan
    // codes 72 and 80 go up to 3 and down to 4, the two escape sequences do the same, and z rings
    // and leaves the arrow on row 4.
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
    // Checked in the raw bytes because Screen drops attributes such as reverse video.
    EXPECT_NE(out.find("\x1b[7mCurrent node list for Here (ID=1234):\n\n\x1b[0m"), std::string::npos);
    EXPECT_EQ(arrowRows(out, 3), (std::vector<int>{3, 5, 3, 4, 3, 4, 3, 4, 4}));
    EXPECT_EQ(countOf(out, "\a"), 1);  // for z
    EXPECT_NE(out.find("\x1b[24;1H\x1b[KS=Save changes, ESC=Abort: \nReturning to Velmora...\n"), std::string::npos);
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST_F(NodeList, OnlyTheLastNodeMayBeDeleted) {
    // Starts at a value no count can have, so the check also fails if the callback never runs.
    int countAfterRefusal = -1;
    keys().keys("j").keys("d").then([&] { countAfterRefusal = session.tables().netList.nodeCount; });
    // x is the key that clears the refusal; only then does j reach Gamma, the last node, where D
    // deletes and the arrow steps back from row 5 to row 4.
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
    // Node 18 stands on row 3 + 18 = 21. The arrow is blanked and written again in the same place,
    // and the text between the mark and the save prompt holds nothing else.
    EXPECT_EQ(afterA, "\x1b[21;3H  \x1b[21;3H->");
    EXPECT_EQ(session.tables().netList.nodeCount, 19);
    EXPECT_EQ(board.netlistText(), nodesList(18) + "New,123,2400,0,0,0\r\n");
}

// The editor holds 20 nodes of a list of 25; a save puts the other five back unchanged.
TEST_F(NodeList, SaveKeepsTheNodesBeyondTheTwentyHeld) {
    board.netlist(nodesList(25));
    keys().keys(" ");  // past the start-up word on the kept lines
    keys().keys("c").keys("There\r").keys("\r").keys(" ").esc().keys("s");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(session.tables().netList.nodeCount, 20);
    EXPECT_NE(session.output().find("5 node lines kept but not called."), std::string::npos);
    // Dropping the first four characters removes Here and leaves the id, the line end and all 25
    // node lines, so the five lines that were not in the table are compared too.
    EXPECT_EQ(board.netlistText(), "There" + nodesList(25).substr(4));
}

// Deleting the last of 20 nodes lets the 21st line move into the table at the next start:
// it must not find the deleted node's net rooms, which are set aside, not lost.
TEST_F(NodeList, NodeMovingIntoTheTableGetsNoOtherNodesRooms) {
    board.netlist(nodesList(25));
    board.netrooms(19, "Tech,003,0,340\r\n");
    keys().keys(" ").keys("k").keys("d").esc().keys("s");
    EXPECT_EQ(run(), 0);
    std::string expected = nodesList(25);
    const size_t node19 = expected.find("Node19,");
    // Cuts the text from Node19 up to Node20, one whole line. Node20 now has number 19 and would
    // take over a NETROOMS.019 left behind by the deleted node.
    expected.erase(node19, expected.find("Node20,") - node19);
    EXPECT_EQ(board.netlistText(), expected);
    EXPECT_FALSE(board.netroomsExists(19));
    EXPECT_EQ(testsupport::readHostFile(board.hostHome() + "NET/DELROOMS.019"), "Tech,003,0,340\r\n");
    EXPECT_NE(session.output().find("NETROOMS.019 of a deleted node set aside as"), std::string::npos);
}

TEST_F(NodeList, NewNodeRefusedOrWithoutNameAddsNothing) {
    keys().keys("a").keys("Delta\r").keys("1\r").keys("300\r").keys("n").keys(" ");
    // An empty name accepted with y: the form reports an update, yet the count stays at 3 because
    // a node without a name is not added.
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
    // ESC [ u puts the cursor back where the answer began, and the kept value is written there as
    // if it had been typed.
    EXPECT_NE(out.find("\x1b[uBeta\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[u555-2222\n"), std::string::npos);
    EXPECT_NE(out.find("\x1b[u1200\n"), std::string::npos);
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST(NodeListSave, PromptTakesOnlySOrEsc) {
    // Each case lists the keys pressed at the prompt. In the fourth, x, Enter and y are passed
    // over before s saves; the cases that end with Esc must leave the file alone.
    struct Case {
        std::vector<const char*> keys;  // at the save prompt
        bool saved;
    } cases[] = {{{"S"}, true}, {{"s"}, true}, {{"\x1b"}, false}, {{"x", "\r", "y", "s"}, true},
                 {{"n", "\x1b"}, false}, {{"\x1b[A", "\x1b"}, false}};
    for (const auto& c : cases) {
        DoorBoard b;
        b.standardBoard();
        ConsoleSession s;
        // The board's name is changed first, so that saving and aborting leave different files.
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
            // The farewell is 25 characters with its two line ends, so this demands that nothing
            // follows it.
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
    // A comma separates the fields of a NETLIST line, so a value holding one would shift the rest.
    // Each refused value is followed by a good one for the same prompt; Enter at the speed keeps
    // 2400.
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
    // Name and phone of 40 characters each do not fit. The refusal comes after the speed, in place
    // of the y question, and the space dismisses it, so Alpha stays as it was.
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
    // The space clears the message from D and moves nothing. The first arrow, k, j, D, Enter and r
    // make the six entries on row 3.
    keys().keys("k").keys("j").keys("D").keys(" ").then(mark(before)).keys("\r").keys("r").esc().esc();
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    EXPECT_EQ(arrowRows(out, 3), (std::vector<int>{3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(out.substr(before, out.find("\x1b[24;1H\x1b[KS=Save", before) - before),
              "\a\x1b[3;3H  \x1b[3;3H->\a\x1b[3;3H  \x1b[3;3H->");
    EXPECT_EQ(session.tables().netList.nodeCount, 0);
}

TEST_F(NodeList, ApplicationModeCursorKeysMoveTheArrow) {
    Screen down, up;
    // Some terminals send ESC O A and ESC O B for the cursor keys. The letter must be taken as
    // part of the sequence, or the A of cursor-up would open the form for a new node.
    keys().keys("\x1bOB").then(snap(down)).keys("\x1bOA").then(snap(up));
    // F4 of such a terminal (ESC O S) at the save prompt is no "s".
    keys().esc().keys("\x1bOS").esc();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(down.row(4), "  -> 1: Beta") << down.dump();
    EXPECT_EQ(up.row(3), "  -> 0: Alpha") << up.dump();
    EXPECT_EQ(up.row(1), "Current node list for Here (ID=1234):");  // "A" opened no form
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST_F(NodeList, ExtendedConsoleKeysOtherThanTheCursorKeysAreRefused) {
    Screen list;
    // F10 is scan code 0x44 ("D") on the last node, F7 0x41 ("A"), Delete 83 ("S") at the save prompt.
    keys().keys("k").scan(0x44).scan(0x41).then(snap(list));
    // Cursor-up arrives in the middle of the name. Its scan code 72 is also the letter H, and the
    // name must still come out as XY.
    keys().keys("\r").keys("X").scan(72).keys("Y\r").keys("\r\r").keys("y").keys(" ");
    keys().esc().scan(83).esc();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(list.row(5), "  -> 2: Gamma") << list.dump();
    EXPECT_EQ(list.row(1), "Current node list for Here (ID=1234):");
    // The accepted form changes the table in memory at once; the file still has Gamma because the
    // run ends with Esc at the save prompt.
    EXPECT_EQ(session.tables().netList.nodes[2].name, "XY");  // no "H" for the cursor key in the name
    EXPECT_EQ(session.tables().netList.nodeCount, 3);
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST_F(NodeList, EmptyFieldsNetlistCannotHoldAreRefusedWithTheReason) {
    // The first key list ends with the Enter that is refused, and the screen is taken there. The
    // second starts with a value for the same prompt, so the run also shows that the form goes on
    // after a refusal.
    struct Case {
        const char* netlist;
        std::vector<const char*> keys;  // up to the refused Enter
        const char* reason;
        std::vector<const char*> then;  // a value, the rest of the form, and leaving with s
        const char* saved;
    } cases[] = {
        {threeNodes, {"a", "Epsilon\r", "\r"}, "A node needs a phone number in NETLIST.",
         {"555\r", "1200\r", "y", " "}, "Epsilon,555,1200,0,0,0\r\n"},
        {"\r\nAlpha,555-1111,2400,1993,4,17\r\n", {"c", "\r"}, "This board needs a node name in NETLIST.",
         {"There\r", "77\r", " "}, "There,77\r\n"},
    };
    for (const auto& c : cases) {
        DoorBoard b;
        b.standardBoard();
        b.netlist(c.netlist);
        ConsoleSession s;
        Screen refused;
        for (const char* k : c.keys) s.typist().keys(k);
        s.typist().then([&] { refused = s.screen(); });
        for (const char* k : c.then) s.typist().keys(k);
        s.typist().esc().keys("s");
        EXPECT_EQ(s.run(b.args(true)), 0);
        const int row = rowWith(refused, c.reason);
        // Stops here when the reason is missing: with row 0 the next check would read rows outside
        // the screen.
        ASSERT_NE(row, 0) << refused.dump();
        // The prompt comes again below the reason.
        EXPECT_EQ(refused.row(row + 1).substr(0, 8), refused.row(row - 1).substr(0, 8)) << refused.dump();
        const std::string file = b.netlistText();
        EXPECT_NE(file.find(c.saved), std::string::npos) << file;
    }
}

TEST_F(NodeList, IdThatCannotFitIsExplainedAndEnterKeepsTheOldValues) {
    Screen refused, left;
    const std::string longName(77, 'N');
    // 77 characters and the comma leave nothing for an id, hence the 0 in the message. The old id
    // would not fit either, so Enter gives up the new name as well and restores both old values.
    keys().keys("c").keys(longName + "\r").keys("12\r").then(snap(refused)).keys("\r").then(snap(left));
    keys().keys(" ").esc().keys("s");
    EXPECT_EQ(run(), 0);
    EXPECT_NE(rowWith(refused, "Name and I.D. must fit one line of NETLIST: 0 characters for this I.D."), 0)
        << refused.dump();
    EXPECT_NE(rowWith(refused, "(Enter keeps the old name and I.D.)"), 0);
    EXPECT_NE(rowWith(left, "Name and I.D. must fit one line of NETLIST: the old ones are kept."), 0) << left.dump();
    EXPECT_NE(rowWith(left, "<press any key>"), 0);
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST_F(NodeList, LongTitleIsCutToOneRowAndTheArrowStaysOnItsNode) {
    // With this name and id the title would take 22 + 50 + 5 + 27 = 104 characters, and it is cut
    // at 79. A second title row would push the nodes down, away from the fixed rows where the
    // arrow is written.
    const std::string name(50, 'N'), id(27, 'I'), node(60, 'L');
    board.netlist(name + "," + id + "\r\n" + node + ",1,2400,0,0,0\r\nBeta,2,2400,0,0,0\r\n");
    board.netrooms(0, "Tech,003,0,340\r\n");
    Screen list, rooms;
    keys().then(snap(list)).keys("r").then(snap(rooms)).esc().esc().esc();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(list.row(1), ("Current node list for " + name + " (ID=" + id).substr(0, 79)) << list.dump();
    EXPECT_EQ(list.row(3), "  -> 0: " + node);
    EXPECT_EQ(list.row(4), "     1: Beta");
    EXPECT_EQ(rooms.row(1), ("Currently defined net rooms for Node 0 (" + node).substr(0, 79)) << rooms.dump();
    EXPECT_EQ(rooms.row(3).substr(0, 21), " -> Room 003: Tech   ");
}

TEST_F(NodeList, StoppedListingStillShowsTheMenuLineAndTheArrow) {
    board.users("op,x,x,x,x,x,3\n");  // the page prompt after Alpha's row
    Screen stopped;
    keys().keys("s").then(snap(stopped)).keys("j").esc().esc();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(stopped.row(3), "  -> 0: Alpha") << stopped.dump();
    EXPECT_EQ(stopped.row(24), nodeMenuLine);
    EXPECT_EQ(arrowRows(session.output(), 3), (std::vector<int>{3, 4}));
}

TEST_F(NodeList, CtrlLRedrawsAGarbledScreen) {
    size_t before = 0;
    keys().keys("j").then(mark(before)).keys("\x0c").esc().esc();
    EXPECT_EQ(run(), 0);
    Screen screen;
    screen.feed("\x1b[2;1Hgarbage left by a resize\x1b[24;60Hstale");
    const std::string& out = session.output();
    // Feeds only what was written after Ctrl-L onto a screen spoiled beforehand, so the redraw has
    // to clear the old text itself; one that merely wrote over it would leave garbage on row 2.
    screen.feed(out.substr(before, out.find("\x1b[24;1H\x1b[KS=Save", before) - before));
    EXPECT_EQ(screen.row(2), "") << screen.dump();
    EXPECT_EQ(screen.row(4), "  -> 1: Beta");
    EXPECT_EQ(screen.row(24), nodeMenuLine);
}

// The node form on its own, with the keys typed at once. A speed no line can be called at
// is refused with the reason, and asked for again.
TEST(NodeForm, SpeedIsTheInputsLeadingNumberAndOneALineCanUse) {
    // The typed text may hold several answers, split by Enter. For 57600, 115200 and 4800 the
    // first two are refused and 4800 is stored. An empty answer keeps 1200, which is also how the
    // last case ends: two refusals, then the Enter added after it.
    struct Case {
        const char* typed;
        int baud;
    } cases[] = {{"2400bps", 2400}, {"9600", 9600}, {"0", 0},           {"", 1200},
                 {"fast\r300", 300}, {"99999\r600", 600}, {"57600\r115200\r4800", 4800}, {"-2400\r19200\r", 1200}};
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
        // Each answer followed by an Enter inside the typed text is a refused one, so the count of
        // those Enters is the expected number of reasons.
        const int refusals = static_cast<int>(std::count(c.typed, c.typed + std::strlen(c.typed), '\r'));
        EXPECT_EQ(countOf(capture.text(), "The speed is one of 300, 600, 1200, 2400, 4800 and 9600 (0: the board's top speed)."),
                  refusals)
            << c.typed;
        EXPECT_EQ(ed.netList.nodes[1].name, "Beta");
        // The console input points to a local of this pass, so it is cleared before that object
        // goes away.
        dos::setConsoleInput(nullptr);
    }
}

}  // namespace
}  // namespace netedit_test
