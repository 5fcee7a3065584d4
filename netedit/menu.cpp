// The selection arrow of the menus.
#include "netedit/menu.h"

int16_t stepSelection(int16_t selected, int count, int step) {
    if (count <= 0) return 0;
    // Adding count before the second remainder keeps a step up from the top non-negative: with 5
    // rows, 0 - 1 becomes 4, and 4 + 1 becomes 0.
    return static_cast<int16_t>(((selected + step) % count + count) % count);
}

void drawArrow(DoorTerminal& term, int row, int column) {
    moveCursor(term, row, column);
    doorPrint(term, "->");
}

void eraseArrow(DoorTerminal& term, int row, int column) {
    moveCursor(term, row, column);
    doorPrint(term, "  ");
}
