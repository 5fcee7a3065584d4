// The one way a program ends from deep inside: fatal file errors, aborted sessions, a door left.
#pragma once

#include <functional>

namespace dos {

// Thrown by the end handler that tests install, so a test can watch a program end
// without the process ending.
struct ProgramEnd {
    int status;
};

// Ends the program with the given exit status: runs the end actions, then the installed end
// handler. The default handler restores the console and calls std::exit; no program installs
// another, so a program's end never unwinds (tests make it throw).
[[noreturn]] void endProgram(int status);

// An action every end runs first, in the order registered (putting the serial port back).
void atProgramEnd(void (*action)());

// Installs the end handler. It must not return: it exits the process or throws.
// An empty function puts the default back.
void setEndHandler(std::function<void(int)> handler);

// An end handler for tests: throws ProgramEnd{status}.
void endByThrowing(int status);

}  // namespace dos
