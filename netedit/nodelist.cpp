// The node list editor: arrow, keys, the node form, this board's name and I.D., the save prompt.
#include "netedit/nodelist.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "common/config/text_fields.h"
#include "common/dos/console.h"
#include "netedit/menu.h"
#include "netedit/netrooms.h"

namespace {

// The editor adds nodes only while fewer than this many exist (it never creates a 20th).
constexpr int nodeAddLimit = 19;
constexpr int firstListRow = 3;
constexpr int arrowColumn = 3;

// The line speeds a node can be called at: those of the serial driver from 300 up (netcall
// calls a slower node at the board's own top speed), and 0 for that top speed itself.
bool usableSpeed(int32_t speed) {
    switch (speed) {
    case 0: case 300: case 600: case 1200: case 2400: case 4800: case 9600: return true;
    default: return false;
    }
}

// The node's speed: Enter keeps the old one; otherwise the input's leading number, asked
// again until it is one the board and netcall can use.
int16_t askSpeed(DoorTerminal& term, int16_t old) {
    for (;;) {
        doorPrint(term, "      New Baud rate: %s", ansi::saveCursor);
        const std::string text = doorGetLine(term, inputSize);
        if (text.empty()) {
            doorPrint(term, "%s%d\n", ansi::restoreCursor, old);
            return old;
        }
        const int32_t speed = textfields::parseInt32(text);
        const bool digits = text.find_first_of("0123456789") != std::string::npos;
        if (digits && usableSpeed(speed)) return static_cast<int16_t>(speed);
        doorPrint(term, "\aThe speed is one of 300, 600, 1200, 2400, 4800 and 9600 (0: the board's top speed).\n");
    }
}

void showDeleteRefusal(DoorTerminal& term) {
    doorPrint(term, "\a");
    moveCursor(term, menuRow, 1);
    doorPrint(term, "%s", ansi::clearToEnd);
    printReverse(term, std::string(ansi::blink) + "Only the last node may be deleted!    <press any key>");
    doorGetKey(term, false);
}

void addNode(Netedit& ed) {
    NetworkList& list = ed.netList;
    if (list.nodeCount >= nodeAddLimit) return;
    const int index = list.nodeCount;
    list.nodes[index] = NodeRecord{};
    if (editNode(ed, index)) {
        ed.selectedNode = static_cast<int16_t>(index);
        ++list.nodeCount;
    }
    drawNodeList(ed);
}

void deleteNode(Netedit& ed) {
    NetworkList& list = ed.netList;
    if (ed.selectedNode != list.nodeCount - 1) {
        showDeleteRefusal(ed.term);
    } else {
        // The node's NETROOMS file stays on disk: a node added again here finds its rooms.
        --list.nodeCount;
        if (ed.selectedNode > 0) --ed.selectedNode;
    }
    drawNodeList(ed);
}

struct SetAside {
    std::string original, aside;
};

// The list was not written: its nodes keep their files.
void putBack(const std::vector<SetAside>& setAside) {
    for (const SetAside& file : setAside) dos::renameFile(file.aside, file.original);
}

// The node lines kept beyond the table move into it at the next start, onto the indices of
// the nodes deleted here: each such index's net room file is set aside before the list is
// written, so that no node is given another node's net rooms and last-sent numbers. False,
// with nothing set aside, when a file that is there could not be.
bool setAsideRoomsOfFreedIndices(Netedit& ed, std::vector<SetAside>& done) {
    const NetworkList& list = ed.netList;
    const int movingIn = std::min(linesBeyondTableCount(list), maxNodes - list.nodeCount);
    for (int node = list.nodeCount; node < list.nodeCount + movingIn; ++node) {
        const std::string original = netRoomsPath(ed.config, node);
        const std::string aside = setNetRoomsAside(ed.config, node);
        if (!aside.empty()) {
            done.push_back({original, aside});
        } else if (dos::fileExists(original)) {
            putBack(done);
            done.clear();
            return false;
        }
    }
    return true;
}

void saveOrAbort(Netedit& ed) {
    DoorTerminal& term = ed.term;
    moveCursor(term, menuRow, 1);
    doorPrint(term, "%s", ansi::clearToEnd);
    doorPrint(term, "S=Save changes, ESC=Abort: ");
    int key;
    do {
        // A cursor key must not count as the ESC that abandons the changes.
        key = std::tolower(readMenuKey(term));
    } while (key != 's' && key != keyEsc);
    if (key == 's') {
        doorPrint(term, "\nUpdating files...");
        std::vector<SetAside> setAside;
        const bool roomsSafe = setAsideRoomsOfFreedIndices(ed, setAside);
        // The old file stays when the new one cannot be written; the text is the same.
        if (roomsSafe && !writeNetworkList(ed.config, ed.netList)) {
            putBack(setAside);
            setAside.clear();
        }
        doorPrint(term, "done.\n");
        if (!roomsSafe) dos::conWrite("\aNETLIST not rewritten: a deleted node's NETROOMS file could not be set aside.\n");
        for (const SetAside& file : setAside)
            dos::conPrintf("%s of a deleted node set aside as %s.\n", file.original.c_str(), file.aside.c_str());
    } else {
        doorPrint(term, "\nReturning to Velmora...\n");
    }
}

}  // namespace

std::string askFieldValue(Netedit& ed, const char* prompt, const std::string& old, const char* emptyRefusal) {
    DoorTerminal& term = ed.term;
    for (;;) {
        doorPrint(term, "%s%s", prompt, ansi::saveCursor);
        std::string input = doorGetLine(term, inputSize);
        if (input.find(',') != std::string::npos) {
            // A comma would split the field in two when the file is read back.
            doorPrint(term, "\aNo commas: they separate the fields of NETLIST.\n");
            continue;
        }
        if (input.empty() && old.empty() && emptyRefusal) {
            // Runs of commas are one separator: an empty field would shift the ones after it.
            doorPrint(term, "\a%s\n", emptyRefusal);
            continue;
        }
        if (input.empty()) {
            doorPrint(term, "%s%s\n", ansi::restoreCursor, old.c_str());
            return old;
        }
        return input;
    }
}

void drawNodeList(Netedit& ed) {
    DoorTerminal& term = ed.term;
    const NetworkList& list = ed.netList;
    clearScreen(term);
    // One row each, so that the arrow's row is always its node's.
    printTitle(term, "Current node list for " + list.localNodeName + " (ID=" + list.localNodeId + "):");
    for (int i = 0; i < list.nodeCount; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "    %2d: ", i);
        doorPrint(term, "%s\n", oneRow(number + list.nodes[i].name).c_str());
    }
    endListing(term);
    drawMenuLine(term, "ESC=Quit | CR=Edit node | D=Delete | A=Add | R=Room menu | C=Change system info");
}

int editNode(Netedit& ed, int node) {
    DoorTerminal& term = ed.term;
    NodeRecord& record = ed.netList.nodes[node];
    clearScreen(term);
    printReverse(term, "\tValues for Node " + std::to_string(node) + " (" + record.name + ")");
    doorPrint(term, "\n\n");

    if (!record.name.empty()) doorPrint(term, "      Old name: %s\n", record.name.c_str());
    const std::string name = askFieldValue(ed, "      New name: ", record.name);
    doorPrint(term, "\n");

    if (!record.name.empty()) doorPrint(term, "      Old Phone#: %s\n", record.phone.c_str());
    // A node without a name is not kept, so only a named node needs its number.
    const std::string phone = askFieldValue(ed, "      New Phone#: ", record.phone,
                                            name.empty() ? nullptr : "A node needs a phone number in NETLIST.");
    doorPrint(term, "\n");

    if (record.baud > 0) doorPrint(term, "      Old Baud rate: %d\n", record.baud);
    const int16_t baud = askSpeed(term, record.baud);

    NodeRecord changed = record;
    changed.name = name;
    changed.phone = phone;
    changed.baud = baud;
    if (!nodeLineFits(changed)) {
        // The network list could not be read back with a line this long.
        doorPrint(term, "\a\n\nName and phone number are too long together for the network list.");
        doorPrint(term, "\nChanges discarded, press any key...");
        doorGetKey(term, false);
        return 0;
    }
    doorPrint(term, "\n\nIs this okay?");
    if (askYesNo(term) == 'y') {
        record.name = name;
        record.phone = phone;
        record.baud = baud;
        doorPrint(term, "\n\nValues updated, press any key...");
        doorGetKey(term, false);
        return record.name.empty() ? 0 : 1;
    }
    doorPrint(term, "\n\nChanges discarded, press any key...");
    doorGetKey(term, false);
    return 0;
}

void changeSystemInfo(Netedit& ed) {
    DoorTerminal& term = ed.term;
    NetworkList& list = ed.netList;
    clearScreen(term);
    doorPrint(term, "\n\n");
    doorPrint(term, "\nOld name: %s\n", list.localNodeName.c_str());
    // Name and I.D. share the network list's first line, which must stay readable as one line;
    // the values the list already holds are always taken back, so Enter is a way out.
    std::string name;
    for (;;) {
        name = askFieldValue(ed, "New name: ", list.localNodeName, "This board needs a node name in NETLIST.");
        if (name == list.localNodeName || headerLineFits(name, "")) break;
        doorPrint(term, "\aThe name must leave room for the I.D. on one line of NETLIST.\n");
    }
    doorPrint(term, "\nOld I.D.: %s\n", list.localNodeId.c_str());
    for (;;) {
        const std::string id = askFieldValue(ed, "New I.D.: ", list.localNodeId);
        if (headerLineFits(name, id)) {
            list.localNodeName = name;
            list.localNodeId = id;
            break;
        }
        if (id == list.localNodeId) {
            doorPrint(term, "\aName and I.D. must fit one line of NETLIST: the old ones are kept.\n");
            break;
        }
        const int room = std::max(0, netlistLineLimit - static_cast<int>(name.size()) - 1);
        doorPrint(term, "\aName and I.D. must fit one line of NETLIST: %d characters for this I.D.\n", room);
        doorPrint(term, "(Enter keeps the old name and I.D.)\n");
    }
    doorPrint(term, "\n<press any key>");
    doorGetKey(term, false);
}

void editNodeList(Netedit& ed) {
    DoorTerminal& term = ed.term;
    drawNodeList(ed);
    ed.selectedNode = 0;
    for (;;) {
        const int arrowRow = ed.selectedNode;
        drawArrow(term, arrowRow + firstListRow, arrowColumn);
        const int key = readMenuKey(term);
        if (key == keyEsc) break;
        // Enter and R act on the node under the arrow; with no node there is none.
        const bool onNode = ed.netList.nodeCount > 0;
        switch (key) {
        case keyEnter:
        case 'R':
        case 'r':
            if (!onNode)
                doorPrint(term, "\a");
            else if (key == keyEnter)
                editNode(ed, ed.selectedNode);
            else
                netRoomMenu(ed, ed.selectedNode);
            if (onNode) drawNodeList(ed);
            break;
        case 'A':
        case 'a': addNode(ed); break;
        case 'C':
        case 'c':
            changeSystemInfo(ed);
            drawNodeList(ed);
            break;
        case keyRedraw: drawNodeList(ed); break;
        case 'D':
        case 'd': deleteNode(ed); break;
        case 'H':
        case 'k': ed.selectedNode = stepSelection(ed.selectedNode, ed.netList.nodeCount, -1); break;
        case 'P':
        case 'j': ed.selectedNode = stepSelection(ed.selectedNode, ed.netList.nodeCount, +1); break;
        default: doorPrint(term, "\a"); break;
        }
        eraseArrow(term, arrowRow + firstListRow, arrowColumn);
    }
    saveOrAbort(ed);
}
