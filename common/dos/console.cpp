// Console output to standard output or a test's sink, and the console input in use.
#include "common/dos/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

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
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n >= 0 && n < static_cast<int>(sizeof small)) {
        conWrite(std::string_view(small, n));
    } else if (n >= 0) {
        std::vector<char> big(n + 1);
        std::vsnprintf(big.data(), big.size(), format, copy);
        conWrite(std::string_view(big.data(), n));
    }
    va_end(copy);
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
