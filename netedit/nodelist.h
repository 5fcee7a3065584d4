// The node list editor: the main menu of the door.
#pragma once

#include "netedit/netedit.h"

// Runs the menu until ESC, then the save prompt.
void editNodeList(Netedit& ed);
// Draws the main menu screen.
void drawNodeList(Netedit& ed);
// The node form. 1 when the user accepted the values and the node has a name, else 0.
int editNode(Netedit& ed, int node);
// Changes this board's node name and I.D. in memory.
void changeSystemInfo(Netedit& ed);
// Asks for a value that goes into a comma-separated file: a comma is refused with a bell and
// the reason, and the prompt is shown again. Empty input keeps `old`, which is then written
// after the prompt; when `old` is empty too and emptyRefusal is given, that text refuses it.
std::string askFieldValue(Netedit& ed, const char* prompt, const std::string& old,
                          const char* emptyRefusal = nullptr);
