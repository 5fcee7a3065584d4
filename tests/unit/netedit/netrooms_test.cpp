// The net room menu driven as a user at the console drives it.
#include <gtest/gtest.h>

#include "door_fixture.h"

namespace netedit_test {
namespace {

// Checks the net room menu through complete runs of the program. A test queues its keys, run()
// plays them, and only then are the output, the captured screens and the node's room file
// compared; screens taken in then() callbacks are filled during the run. The key r opens the room
// menu for the node under the arrow, and leave() is queued last so that the program ends. Tests
// that loop over cases build a board and a session for each one, so no files or keys carry over.
class NetRooms : public ConsoleDoorTest {
protected:
    // Sixty rooms, one of them a deleted slot, for a user whose screen has 24 lines.
    void sixtyRoomsPagedAt24() {
        std::vector<RoomLine> rooms;
        for (int i = 0; i < 60; ++i) rooms.push_back({"Room" + std::to_string(i), 1, 0, 0});
        // Renamed in place, so the rooms after it keep their numbers: Room8 is still room 8.
        rooms[7].name = "<deleted>";
        board.rooms(rooms);
        // The last field is the screen length that makes listings stop at a page prompt;
        // standardBoard has 0 there.
        board.users("op,x,x,x,x,x,24\n");
    }
    // Leaves the room menu and the node list, abandoning node list changes.
    void leave() { keys().esc().esc().esc(); }
};

TEST_F(NetRooms, AddRoomSharedWithEveryNode) {
    Screen dialog, menu;
    // Typed in lower case on purpose: the room is found regardless of case and stored as "Tech"
    // from the room list.
    keys().keys("r").keys("a").keys("tech\r").then([&] { dialog = session.screen(); });
    keys().keys("\r").keys("y").keys(" ").then([&] { menu = session.screen(); });
    leave();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(dialog.row(1), "Add room (Enter '?' for list)") << dialog.dump();
    EXPECT_EQ(dialog.row(2), ":tech");
    EXPECT_EQ(dialog.row(4), "Enter last message sent to Alpha");
    // The number offered is the room's own last message, 340 in standardRooms; the bare Enter that
    // follows accepts it.
    EXPECT_EQ(dialog.row(5), "[0340]:");
    const std::string& out = session.output();
    // Tech has flags 1 and gets no gateway question, while Usenet with flags 16 does in the next
    // test.
    EXPECT_EQ(out.find("Gateway this room"), std::string::npos);
    EXPECT_NE(out.find("\nRoom 003: Tech    Last msg# sent: 0340  Gateway=FALSE\n"
                       "Add to the room list for Node 0 (Alpha)?"),
              std::string::npos);
    EXPECT_EQ(menu.row(1), "Currently defined net rooms for Node 0 (Alpha):") << menu.dump();
    EXPECT_EQ(menu.row(3), " -> Room 003: Tech                       Last msg# sent: 0340  Gateway=FALSE");
    EXPECT_EQ(menu.row(24), " ESC=Back to Main Menu | D=Delete room | A=Add room");
    // Name, room number in three digits, gateway as 0 or 1, last message sent.
    EXPECT_EQ(board.netroomsText(0), "Tech,003,0,340\r\n");
    // Written at once: leaving the node list without saving does not take it back.
    EXPECT_EQ(board.netlistText(), threeNodes);
}

TEST_F(NetRooms, AddGatewayRoomWithAStartingNumber) {
    // The j moves the arrow to node 1, Beta, whose file is checked below. Then come the gateway
    // answer, the starting number, the confirmation and a key to go on.
    keys().keys("j").keys("r").keys("a").keys("USENET\r").keys("y").keys("12\r").keys("y").keys(" ");
    leave();
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    // The console echoes Enter as a carriage return before the line feed.
    EXPECT_NE(out.find("\nGateway this room to Beta?\n(<Y>es or <N>o): y\n"), std::string::npos);
    EXPECT_NE(out.find("[0055]: 12\r\n"), std::string::npos);
    EXPECT_NE(out.find("Room 004: Usenet                     Last msg# sent: 0012  Gateway=TRUE\n"),
              std::string::npos);
    // The typed 12 replaces the offered 55, and the 1 before it records the gateway answer.
    EXPECT_EQ(board.netroomsText(1), "Usenet,004,1,12\r\n");
}

TEST_F(NetRooms, RoomsThatCannotBeAdded) {
    // Private is found but refused, having flags 0; Nowhere matches no room; an empty name gives
    // up without a message. All three end at the same key prompt.
    struct Case {
        const char* typed;
        const char* text;
    } cases[] = {
        {"private\r", "\nPrivate is not a Net room...\a\n<press any key>"},
        {"Nowhere\r", "\nNowhere: not found.\a\n<press any key>"},
        {"\r", "Add room (Enter '?' for list)\n:\r\n\n<press any key>"},
    };
    for (const auto& c : cases) {
        DoorBoard b;
        b.standardBoard();
        ConsoleSession s;
        s.typist().keys("r").keys("a").keys(c.typed).keys(" ").esc().esc().esc();
        EXPECT_EQ(s.run(b.args(true)), 0);
        EXPECT_NE(s.output().find(c.text), std::string::npos) << c.typed << s.output();
        // A refused room must not even create the file, so its absence is tested and not just its
        // content.
        EXPECT_FALSE(b.netroomsExists(0)) << c.typed;
        EXPECT_EQ(s.tables().netRooms.netRoomCount, 0);
    }
}

TEST_F(NetRooms, AnsweringNoAddsNothing) {
    // One entry is stored beforehand, so that an unwanted write would show as a changed file.
    board.netrooms(0, "Lobby,000,0,5\r\n");
    keys().keys("r").keys("a").keys("Tech\r").keys("\r").keys("n").keys(" ");
    leave();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(board.netroomsText(0), "Lobby,000,0,5\r\n");
    EXPECT_EQ(session.tables().netRooms.netRoomCount, 1);
}

TEST_F(NetRooms, RoomListingPagesAndStops) {
    sixtyRoomsPagedAt24();
    // The s stops the listing at its first page prompt, and Room9 is then typed at the room prompt
    // that returns.
    keys().keys("r").keys("a").keys("?\r").keys("s").keys("Room9\r").keys("\r").keys("y").keys(" ");
    leave();
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    EXPECT_EQ(countOf(out, "[more..]"), 1);
    EXPECT_NE(out.find("  Room 000: Room0\n"), std::string::npos);
    // Slot 7 would fall on the first page, so it is missing because it is skipped and not because
    // the listing was stopped.
    EXPECT_EQ(out.find("<deleted>"), std::string::npos);
    EXPECT_EQ(out.find("Room 059: Room59"), std::string::npos);  // stopped
    // The prompt comes back in full after the stopped listing.
    EXPECT_EQ(countOf(out, "Add room (Enter '?' for list)\n:"), 2);
    EXPECT_EQ(board.netroomsText(0), "Room9,009,0,0\r\n");
}

TEST_F(NetRooms, RoomListingWithoutStopShowsEveryRoom) {
    sixtyRoomsPagedAt24();
    keys().keys("r").keys("a").keys("?\r").keys(" ").keys(" ").keys("\r").keys(" ");
    leave();
    EXPECT_EQ(run(), 0);
    const std::string& out = session.output();
    // 59 rooms at 24 lines a screen fill two pages and part of a third, hence two prompts.
    EXPECT_EQ(countOf(out, "[more..]"), 2);
    EXPECT_NE(out.find("  Room 059: Room59\n"), std::string::npos);
    // Numbers 000 to 059 all begin with 0; without the deleted slot 59 of the 60 are left.
    EXPECT_EQ(countOf(out, "  Room 0"), 59);
}

TEST_F(NetRooms, DeleteAnsweredYesAndNo) {
    const char* three = "Lobby,000,0,5\r\nTech,003,0,340\r\nUsenet,004,1,55\r\n";
    struct Case {
        const char* answer;
        const char* file;
    } cases[] = {{"y", "Lobby,000,0,5\r\nUsenet,004,1,55\r\n"}, {"n", three}};
    for (const auto& c : cases) {
        DoorBoard b;
        b.standardBoard();
        b.netrooms(0, three);
        ConsoleSession s;
        // The j puts the arrow on Tech, the middle entry, so a wrong index would remove a
        // neighbour and show in the file.
        s.typist().keys("r").keys("j").keys("d").keys(c.answer).esc().esc().esc();
        EXPECT_EQ(s.run(b.args(true)), 0);
        EXPECT_NE(s.output().find("\x1b[24;1H\x1b[KDelete Tech -- Confirm:\a\n(<Y>es or <N>o): "), std::string::npos);
        EXPECT_EQ(b.netroomsText(0), c.file) << c.answer;
        // The menu arrow: first entry, second, then the first again after the question.
        EXPECT_EQ(arrowRows(s.output(), 2), (std::vector<int>{3, 4, 3})) << c.answer;
    }
}

TEST_F(NetRooms, EmptyListKeepsTheArrowAndDeleteRings) {
    Screen menu;
    keys().keys("r").keys("k").keys("j").keys("d").then([&] { menu = session.screen(); });
    leave();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(menu.row(3), " -> No net rooms defined for this Node.") << menu.dump();
    // With no entry to move to, k and j leave the arrow on row 3.
    EXPECT_EQ(arrowRows(session.output(), 2), (std::vector<int>{3, 3, 3, 3}));
    EXPECT_FALSE(board.netroomsExists(0));
}

TEST_F(NetRooms, SixtyThreeEntriesAreNotExtendedAndSixtyFourAreShown) {
    for (int count : {63, 64}) {
        DoorBoard b;
        b.standardBoard();
        std::string file;
        // All entries name the same room, so the last message number is what tells them apart.
        for (int i = 0; i < count; ++i) file += "Lobby,000,0," + std::to_string(i) + "\r\n";
        b.netrooms(0, file);
        ConsoleSession s;
        // A page at a time: the arrow walks over every entry.
        s.typist().keys("r").keys("a").keys(std::string(count - 1, 'j')).esc().esc().esc();
        EXPECT_EQ(s.run(b.args(true)), 0);
        const std::string& out = s.output();
        // The a has to be ignored at 63 entries as well as at 64. If the prompt opened, the j keys
        // after it would be taken as a room name.
        EXPECT_EQ(out.find("Add room (Enter"), std::string::npos) << count;
        for (int i = 0; i < count; ++i) {
            char row[96];
            // Four leading blanks match an entry drawn without the arrow, which has " -> " in
            // their place.
            std::snprintf(row, sizeof row, "    Room 000: Lobby                      Last msg# sent: %04d", i);
            EXPECT_NE(out.find(row), std::string::npos) << count << " " << i;
        }
        EXPECT_EQ(b.netroomsText(0), file);
    }
}

TEST_F(NetRooms, SixtyFourEntriesArePagedUnderTheArrow) {
    std::string file;
    for (int i = 0; i < 64; ++i) file += "Net" + std::to_string(i) + ",003,0," + std::to_string(i) + "\r\n";
    board.netrooms(0, file);
    Screen page2, asked, last;
    // 21 steps down from Net0 reach Net21. Pages hold 20 entries from row 3 on, so the second
    // begins with Net20 and the arrow stands on row 4.
    keys().keys("r").keys(std::string(21, 'j')).then([&] { page2 = session.screen(); });
    keys().keys("d").then([&] { asked = session.screen(); }).keys("n");
    // From the first entry up to the last, on the last page; D then asks about that one.
    keys().keys("k").then([&] { last = session.screen(); }).keys("d").keys("y");
    leave();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(page2.row(3), "    Room 003: Net20                      Last msg# sent: 0020  Gateway=FALSE")
        << page2.dump();
    EXPECT_EQ(page2.row(4), " -> Room 003: Net21                      Last msg# sent: 0021  Gateway=FALSE");
    EXPECT_EQ(page2.row(23), "    (rooms 21 to 40 of 64; the arrow pages on)");
    EXPECT_EQ(page2.row(24), " ESC=Back to Main Menu | D=Delete room | A=Add room");
    EXPECT_EQ(asked.row(24), "Delete Net21 -- Confirm:") << asked.dump();
    // The last page begins with Net60 on row 3, which puts Net63 on row 6 and leaves row 7 empty.
    EXPECT_EQ(last.row(6), " -> Room 003: Net63                      Last msg# sent: 0063  Gateway=FALSE")
        << last.dump();
    EXPECT_EQ(last.row(7), "");
    // Net63 is the last line, so cutting the text there gives the file expected after the
    // deletion.
    EXPECT_EQ(board.netroomsText(0), file.substr(0, file.find("Net63")));
}

TEST_F(NetRooms, CtrlLRedrawsTheMenu) {
    board.netrooms(0, "Tech,003,0,340\r\n");
    // Output length once the menu is drawn; what Ctrl-L prints starts at this offset.
    size_t before = 0;
    keys().keys("r").then([&] { before = session.output().size(); }).keys("\x0c");
    leave();
    EXPECT_EQ(run(), 0);
    // A new screen with stray text on row 3 stands in for a damaged one: both rows checked below
    // come out right only if Ctrl-L draws the menu in full.
    Screen screen;
    screen.feed("\x1b[3;1Hgarbage left by a resize");
    const std::string& out = session.output();
    // Up to the clear of the node list's screen.
    screen.feed(out.substr(before, out.rfind("\x1b[2J", out.find("Current node list", before)) - before));
    EXPECT_EQ(screen.row(3), " -> Room 003: Tech                       Last msg# sent: 0340  Gateway=FALSE")
        << screen.dump();
    EXPECT_EQ(screen.row(24), " ESC=Back to Main Menu | D=Delete room | A=Add room");
}

TEST_F(NetRooms, DeletedNodeAddedAgainFindsItsRooms) {
    board.netrooms(2, "Tech,003,0,340\r\n");
    // Gamma is node 2, as the "Here" line of NETLIST is not counted. Deleting it frees the number,
    // which the added node takes over.
    keys().keys("jj").keys("d").keys("a").keys("Again\r").keys("1\r").keys("300\r").keys("y").keys(" ");
    keys().keys("r");
    leave();
    EXPECT_EQ(run(), 0);
    // The stored rooms go with the node's number and not its name, so Again shows the Tech entry
    // written for node 2 above.
    EXPECT_NE(session.output().find("Currently defined net rooms for Node 2 (Again):\n\n\x1b[0m    Room 003: Tech"),
              std::string::npos);
}

}  // namespace
}  // namespace netedit_test
