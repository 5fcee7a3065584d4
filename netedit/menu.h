// What the two menus share: the selection arrow and its movement over the list.
#pragma once

#include <cstdint>

#include "netedit/door.h"

// The selection one step up (-1) or down (+1), wrapping at both ends; 0 on an empty list,
// so the arrow stays on the first row.
int16_t stepSelection(int16_t selected, int count, int step);
// Writes the arrow at row, column, or rubs it out with two spaces.
void drawArrow(DoorTerminal& term, int row, int column);
void eraseArrow(DoorTerminal& term, int row, int column);
