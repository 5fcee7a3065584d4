// The net room menu of one node: its NETROOMS file, written at once after every change.
#pragma once

#include "netedit/netedit.h"

// Runs the menu until ESC.
void netRoomMenu(Netedit& ed, int node);
// Draws the net room screen.
void drawNetRooms(Netedit& ed, int node);
// The add dialog.
void addNetRoom(Netedit& ed, int node);
// The delete question for the entry under the arrow, then the rewrite of the file.
void deleteNetRoom(Netedit& ed, int node);
