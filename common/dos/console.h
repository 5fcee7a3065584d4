// The console: output to standard output, and keys read raw in DOS form.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "common/dos/piped_text.h"

namespace dos {

// Console output. Everything a program shows goes through these, so tests can capture it.
void conWrite(std::string_view text);
void conPutc(int c);
void conPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tests capture output with a sink; an empty function puts standard output back.
void setConsoleSink(std::function<void(std::string_view)> sink);
// The sink in use (empty for standard output), so a capture can put back the one before it.
std::function<void(std::string_view)> consoleSink();

// Keys in DOS form: a plain code, or 0 followed by the scan code of an extended key
// (F1 = 0x3B ... F10 = 0x44, Alt-letters, cursor up 72, down 80).
class ConsoleInput {
public:
    virtual ~ConsoleInput() = default;
    virtual bool keyHit() = 0;
    // Waits for a key and takes one code of it (an extended key gives 0, then its scan code).
    virtual int getKey() = 0;
    // DOS line input: reads keys up to Enter with echo and backspace editing, at most max
    // characters kept; the rest of a longer line is dropped. Sets truncated when so.
    virtual std::string readLine(int max, bool* truncated);
};

// The terminal the program runs in: raw keys when standard input is a terminal, with escape
// sequences decoded into DOS form; Ctrl-Z arrives as a key, Ctrl-C stays the break key.
// Standard input that is no terminal is read as it comes, LF as Enter; once it has ended
// every key read gives Ctrl-Z.
class TerminalInput : public ConsoleInput {
public:
    bool keyHit() override;
    int getKey() override;
private:
    bool fill(int timeoutMs);
    std::deque<int> pending_;
    std::string bytes_;  // read but not yet decoded
    bool ended_ = false;     // standard input has ended
    EnterFromLineEnds lineEnds_;  // for the line ends of a pipe
};

// Keys given by a test, in DOS form. With none left, getKey lets a virtual clock's events
// run (they may type more) and then gives Ctrl-Z, so a test never hangs on a key.
class ScriptedInput : public ConsoleInput {
public:
    void type(std::string_view text);
    void extended(int scanCode);
    bool keyHit() override { return !keys_.empty(); }
    int getKey() override;
private:
    std::deque<int> keys_;
};

ConsoleInput& consoleInput();
// nullptr puts the terminal back.
void setConsoleInput(ConsoleInput* input);

// Puts the terminal into raw mode for its lifetime, when standard input is a terminal, and
// restores it on every way out (the end handler and the signal path restore it as well).
class RawConsole {
public:
    RawConsole();
    ~RawConsole();
    RawConsole(const RawConsole&) = delete;
    RawConsole& operator=(const RawConsole&) = delete;
};
// Restores the terminal if raw mode is on; safe to call at any time.
void restoreConsole();
// Puts the terminal into raw mode (once, until restoreConsole) when standard input is a
// terminal; true when raw mode is on.
bool enterRawMode();
bool rawModeOn();

}  // namespace dos
