// The net room menu: list of a node's net rooms, the add dialog and the delete question.
#include "netedit/netrooms.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/config/text_fields.h"
#include "netedit/menu.h"

namespace {

// The menu adds entries only while fewer than this many exist (it never creates a 64th).
constexpr int netRoomAddLimit = 63;
constexpr int firstListRow = 3;
constexpr int arrowColumn = 2;
// Entries shown at once: rows 3 to 22, row 23 tells which of them, the menu line is row 24.
constexpr int pageRows = 20;
constexpr int16_t sharedWithAll = 1;       // room flag bit 0
constexpr int16_t sharedWithGateways = 16; // room flag bit 4

const char* trueFalse(int16_t gateway) { return gateway ? "TRUE" : "FALSE"; }

void listRooms(Netedit& ed) {
    DoorTerminal& term = ed.term;
    doorPrint(term, "\n");
    const RoomList& rooms = ed.base.roomList;
    for (int i = 0; i < rooms.roomCount; ++i) {
        if (rooms.rooms[i].name == "<deleted>") continue;
        doorPrint(term, "  Room %03d: %s\n", rooms.rooms[i].number, rooms.rooms[i].name.c_str());
    }
    // A listing stopped at the page prompt must not silence the prompt that follows.
    endListing(term);
    doorPrint(term, "\n");
}

int pageOf(int entry) { return entry / pageRows; }

// Entry 25 is the sixth on its page: 25 % 20 + 3 gives row 8.
int arrowRowOf(int entry) { return entry % pageRows + firstListRow; }

}  // namespace

// The arrow is not drawn here; netRoomMenu puts it on the fresh screen at its next pass.
// selectedRoom must already be set, as it picks the page.
void drawNetRooms(Netedit& ed, int node) {
    DoorTerminal& term = ed.term;
    const NetRoomTable& table = ed.netRooms;
    clearScreen(term);
    printTitle(term, "Currently defined net rooms for Node " + std::to_string(node) + " (" +
                         ed.netList.nodes[node].name + "):");
    // The page of the entry under the arrow: a longer list would scroll the screen away under
    // the arrow's rows.
    const int first = pageOf(ed.selectedRoom) * pageRows;
    // last is one past the final entry shown: 45 entries with the arrow on 42 give first 40 and
    // last 45, and an empty table gives no pass at all.
    const int last = std::min<int>(first + pageRows, table.netRoomCount);
    for (int i = first; i < last; ++i) {
        const NetRoomRecord& entry = table.entries[i];
        char line[160];
        std::snprintf(line, sizeof line, "    Room %03d: %-25s  Last msg# sent: %04ld  Gateway=%s", entry.roomNumber,
                      entry.roomName.c_str(), static_cast<long>(entry.lastMessageSent), trueFalse(entry.gateway));
        doorPrint(term, "%s\n", oneRow(line).c_str());
    }
    if (table.netRoomCount == 0) {
        doorPrint(term, "    ");
        printReverse(term, "No net rooms defined for this Node.");
    }
    endListing(term);
    if (table.netRoomCount > pageRows) {
        moveCursor(term, firstListRow + pageRows, 1);
        // first is an index, so it gets 1 added; last is exclusive and already has the right
        // number. The second page of 45 rooms reads 21 to 40.
        doorPrint(term, "    (rooms %d to %d of %d; the arrow pages on)", first + 1, last, table.netRoomCount);
    }
    drawMenuLine(term, " ESC=Back to Main Menu | D=Delete room | A=Add room ");
}

// Fills the slot just past the counted entries. It joins the table when netRoomCount goes up after
// the final yes; on every other way through, count and file stay as they were. The caller must
// make sure a slot is free, as netRoomMenu does with netRoomAddLimit.
void addNetRoom(Netedit& ed, int node) {
    DoorTerminal& term = ed.term;
    NetRoomTable& table = ed.netRooms;
    const NodeRecord& target = ed.netList.nodes[node];
    NetRoomRecord& entry = table.entries[table.netRoomCount];
    // An abandoned dialog leaves its values in this slot, and a gateway of 1 would carry over,
    // since the code below sets gateway but does not clear it.
    entry = NetRoomRecord{};
    clearScreen(term);

    std::string answer;
    for (;;) {
        doorPrint(term, "Add room (Enter '?' for list)\n:");
        answer = doorGetLine(term, inputSize);
        if (answer.empty() || answer[0] != '?') break;
        listRooms(ed);
    }

    if (!answer.empty()) {
        const int room = findRoomByName(ed.base, answer);
        if (room < 0) {
            doorPrint(term, "\n%s: not found.\a", answer.c_str());
        } else {
            const RoomRecord& record = ed.base.roomList.rooms[room];
            entry.roomName = record.name.substr(0, 20);
            entry.roomNumber = static_cast<int16_t>(room);
            // Either bit makes a room eligible. With bit 0 alone the gateway question is skipped
            // and gateway stays 0.
            if (!(record.flags & (sharedWithAll | sharedWithGateways))) {
                doorPrint(term, "\n%s is not a Net room...\a", entry.roomName.c_str());
            } else {
                if (record.flags & sharedWithGateways) {
                    doorPrint(term, "\nGateway this room to %s?", target.name.c_str());
                    if (askYesNo(term) == 'y') entry.gateway = 1;
                    doorPrint(term, "\n");
                }
                doorPrint(term, "\nEnter last message sent to %s\n", target.name.c_str());
                doorPrint(term, "[%04ld]: ", static_cast<long>(record.lastMessage));
                const std::string start = doorGetLine(term, inputSize);
                // Empty: only messages written from now on go to the node.
                entry.lastMessageSent = start.empty() ? record.lastMessage : textfields::parseInt32(start);
                doorPrint(term, "\nRoom %03d: %s    Last msg# sent: %04ld  Gateway=%s\n", entry.roomNumber,
                          entry.roomName.c_str(), static_cast<long>(entry.lastMessageSent), trueFalse(entry.gateway));
                doorPrint(term, "Add to the room list for Node %d (%s)?", node, target.name.c_str());
                if (askYesNo(term) == 'y') {
                    // The old count is the index of the new entry, so this must come before the
                    // increment; the redraw at the end then opens its page.
                    ed.selectedRoom = table.netRoomCount;
                    ++table.netRoomCount;
                    writeNetRooms(ed.config, node, table);
                }
            }
        }
    }
    // Every outcome meets here, an empty answer too: the key wait keeps the last message readable
    // until drawNetRooms clears the screen.
    doorPrint(term, "\n<press any key>");
    doorGetKey(term, false);
    drawNetRooms(ed, node);
}

void deleteNetRoom(Netedit& ed, int node) {
    DoorTerminal& term = ed.term;
    NetRoomTable& table = ed.netRooms;
    if (table.netRoomCount == 0) {
        doorPrint(term, "\a");
        return;
    }
    NetRoomRecord& entry = table.entries[ed.selectedRoom];
    moveCursor(term, menuRow, 1);
    doorPrint(term, "%s", ansi::clearToEnd);
    doorPrint(term, "Delete %s -- Confirm:\a", entry.roomName.c_str());
    // An emptied name marks the entry to be left out of the file.
    if (askYesNo(term) == 'y') entry.roomName.clear();
    // Runs after a no as well. Reading the file back drops the emptied entry from the table and
    // renews the count, so later entries move up.
    writeNetRooms(ed.config, node, table);
    readNetRooms(ed.config, ed.netList, node, table, false);
    // The old index may lie past the end of the shortened table.
    ed.selectedRoom = 0;
    drawNetRooms(ed, node);
}

void netRoomMenu(Netedit& ed, int node) {
    DoorTerminal& term = ed.term;
    // netRooms is one table for whichever node is open, so it is loaded for this node before
    // anything draws or edits it.
    readNetRooms(ed.config, ed.netList, node, ed.netRooms, false);
    ed.selectedRoom = 0;
    drawNetRooms(ed, node);
    for (;;) {
        // Kept because the key may change selectedRoom while the arrow to rub out is still on the
        // old row.
        const int arrowEntry = ed.selectedRoom;
        drawArrow(term, arrowRowOf(arrowEntry), arrowColumn);
        const int key = readMenuKey(term);
        if (key == keyEsc) break;
        switch (key) {
        case 'A':
        case 'a':
            if (ed.netRooms.netRoomCount < netRoomAddLimit) addNetRoom(ed, node);
            break;
        case 'D':
        case 'd': deleteNetRoom(ed, node); break;
        case 'H':
        case 'k': ed.selectedRoom = stepSelection(ed.selectedRoom, ed.netRooms.netRoomCount, -1); break;
        case 'P':
        case 'j': ed.selectedRoom = stepSelection(ed.selectedRoom, ed.netRooms.netRoomCount, +1); break;
        case keyRedraw: drawNetRooms(ed, node); break;
        default: doorPrint(term, "\a"); break;
        }
        // A step from 19 to 20 changes the page and needs a full redraw, which also removes the
        // arrow. Within a page two spaces suffice, as the lines start with four blanks and lose no
        // text.
        if (pageOf(ed.selectedRoom) != pageOf(arrowEntry))
            drawNetRooms(ed, node);
        else
            eraseArrow(term, arrowRowOf(arrowEntry), arrowColumn);
    }
}
