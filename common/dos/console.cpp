// Console output to standard output or a test's sink, and the console input in use.
#include "common/dos/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "common/dos/format.h"

namespace dos {
namespace {
std::recursive_mutex sinkMutex;

std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> s;
    return s;
}

ConsoleInput* currentInput = nullptr;
}  // namespace

void conWrite(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(sinkMutex);
    if (auto& s = sink()) {
        s(text);
        return;
    }
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    // Output shows at once, as on the DOS console (prompts have no line end).
    std::fflush(stdout);
}

void conPutc(int c) {
    char ch = static_cast<char>(c);
    conWrite(std::string_view(&ch, 1));
}

void conPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    conWrite(text);
}

void setConsoleSink(std::function<void(std::string_view)> s) {
    std::lock_guard<std::recursive_mutex> lock(sinkMutex);
    sink() = std::move(s);
}

std::function<void(std::string_view)> consoleSink() {
    std::lock_guard<std::recursive_mutex> lock(sinkMutex);
    return sink();
}

ConsoleInput& consoleInput() {
    static TerminalInput terminal;
    return currentInput ? *currentInput : terminal;
}

void setConsoleInput(ConsoleInput* input) { currentInput = input; }

}  // namespace dos
