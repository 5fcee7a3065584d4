// The end seam: a program ends from deep inside through one installed handler.
#include "common/dos/end.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/dos/console.h"

namespace dos {
namespace {
std::function<void(int)>& endHandler() {
    static std::function<void(int)> handler;
    return handler;
}
std::vector<void (*)()>& endActions() {
    static std::vector<void (*)()> actions;
    return actions;
}
}  // namespace

void atProgramEnd(void (*action)()) { endActions().push_back(action); }

void endProgram(int status) {
    for (auto action : endActions()) action();
    if (auto& handler = endHandler()) handler(status);
    // The default, and the fallback for a handler that wrongly returns.
    restoreConsole();
    std::fflush(stdout);
    std::exit(status);
}

void setEndHandler(std::function<void(int)> handler) { endHandler() = std::move(handler); }

void endByThrowing(int status) { throw ProgramEnd{status}; }

}  // namespace dos
