// The one way a program ends from deep inside: fatal file errors, aborted sessions, a door left.
#pragma once

#include <functional>

namespace dos {

// Thrown by the end handler that tests install, so a test can watch a program end
// without the process ending.
struct ProgramEnd {
    int status;
};

// Ends the program with the given exit status through the installed end handler.
// The default handler restores the console and calls std::exit.
[[noreturn]] void endProgram(int status);

// Installs the end handler. It must not return: it exits the process or throws.
// An empty function puts the default back.
void setEndHandler(std::function<void(int)> handler);

// An end handler for tests: throws ProgramEnd{status}.
void endByThrowing(int status);

}  // namespace dos
