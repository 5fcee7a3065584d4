// The door's terminal layer: every character to the caller and the console, keys from either side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A key as it came from one side, before the door made anything of it.
struct HeldKey {
    int code = -1;          // -1: none
    bool fromLine = false;  // the caller's, else the console's
    bool extended = false;  // the scan code of an extended console key
};

// The terminal state of one run.
struct DoorTerminal {
    bool consoleMode = false;   // the operator at the console; the serial line is not used
    int16_t portNumber = 1;     // 1 = COM1, any other value COM2
    uint16_t lineCounter = 0;   // line feeds since the last clear, input or page prompt
    bool stopOutput = false;    // a listing was stopped at the page prompt: doorPrint is silent
    uint8_t lastCharOut = 0;    // the last character passed to doorPutChar
    int16_t inactivityLimit = 90;  // seconds of waiting for a key before the bell
    int16_t screenLength = 0;   // the user's lines per screen; 0 switches paging off
    HeldKey held;               // read after an ESC but no part of its sequence: the next key
    std::string consoleSequence;  // an escape sequence for the console, held until it is whole
};

// The screen sequences of the editor.
namespace ansi {
inline constexpr const char* clearScreen = "\x1b[2J";
// ANSI-BBS terminals home the cursor on a clear; xterm-like ones, the console among them, do not.
inline constexpr const char* home = "\x1b[H";
inline constexpr const char* reverse = "\x1b[7m";
inline constexpr const char* normal = "\x1b[0m";
inline constexpr const char* blink = "\x1b[5m";
inline constexpr const char* clearToEnd = "\x1b[K";
inline constexpr const char* saveCursor = "\x1b[s";
inline constexpr const char* restoreCursor = "\x1b[u";
}  // namespace ansi

// The row of the menu line and of the prompts written over it.
inline constexpr int menuRow = 24;
// The columns a line may fill without wrapping on any terminal: one less than the screen's 80,
// since some terminals move to the next row as soon as the last column is written.
inline constexpr int rowWidth = 79;

inline constexpr int keyEsc = 27;
inline constexpr int keyEnter = 13;
inline constexpr int keyBackspace = 8;
inline constexpr int keyDelete = 127;
inline constexpr int keyRedraw = 12;  // Ctrl-L

// The one path of all output: to the caller in remote mode, to the console with local echo.
// A line feed may bring the page prompt; a lost carrier leaves the door.
void doorPutChar(DoorTerminal& term, int c, bool localEcho);
// Formats (at most 255 characters) and outputs with local echo, each line feed preceded by a
// carriage return; stops as soon as stopOutput is set.
void doorPrint(DoorTerminal& term, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The next key (1..255) from the line or the console, echoed when asked; warns after the
// inactivity limit and leaves the door after twice that, or when the carrier is lost.
// An ESC followed within 50 ms by more is read with the rest of its sequence as one key:
// ESC [ A, B, C, D and ESC O A, B, C, D (application cursor mode) arrive as 'k', 'j', 'l',
// 'h', the console's cursor keys as 'H' and 'P', and ESC [ or ESC with one character no
// terminal sends as a key as that character; a lone ESC is ESC. Every other sequence (a
// function, editing or modified key) and every other extended key rings the bell and is
// dropped whole. No sequence is echoed.
int doorGetKey(DoorTerminal& term, bool echo);
// A line typed with backspace editing, ended by Enter or by its (size - 1)th character. Only
// what it keeps is echoed; a sequence rings the bell.
std::string doorGetLine(DoorTerminal& term, int size);
// 'y' or 'n', asking again after any other character; a sequence rings the bell.
int askYesNo(DoorTerminal& term);
// A menu key: doorGetKey without echo.
int readMenuKey(DoorTerminal& term);
// The "[more..]" prompt, after a line feed, when the screen is full.
void pagePause(DoorTerminal& term);
// Clears the screen and starts counting lines anew; a stopped listing gives output back here.
void clearScreen(DoorTerminal& term);
// Ends a listing: whatever is drawn after it shows, even when the listing was stopped at the
// page prompt.
void endListing(DoorTerminal& term);
// The text cut to one row, so that it never pushes the rows below it down.
std::string oneRow(std::string_view text);
// A screen's title: one row in reverse video, then an empty row.
void printTitle(DoorTerminal& term, std::string_view title);
// Moves the cursor to row, column (counted from 1).
void moveCursor(DoorTerminal& term, int row, int column);
// Writes the text (not a format) in reverse video.
void printReverse(DoorTerminal& term, const std::string& text);
// The menu line at the bottom of a screen, row 24, in reverse video, over a cleared row.
void drawMenuLine(DoorTerminal& term, const char* text);
// 1 when the modem reports carrier detect on the port.
int carrierPresent(DoorTerminal& term);
// Drops the line: puts the serial port back, lowers DTR and RTS, pauses 2 seconds.
void hangUp(DoorTerminal& term);
// Why the door ends; each reason has its exit status (exitStatus).
enum class DoorExit {
    normalEnd,           // 0: the caller left the editor
    carrierLost,         // 0
    inactivity,          // 0: no key for twice the inactivity limit
    filesMissing,        // 0: the room list or the network list cannot be read
    noCaller,            // 0: no caller came within the wait
    userListMissing,     // 1
    refusedCommandLine,  // 3: the board's door set-up is wrong
    boardBusy,           // 5: another program holds the board
};
int exitStatus(DoorExit reason);
// Every end of the door: puts the serial port back with DTR raised, so a caller goes back to
// the board, and ends the program with the reason's status.
[[noreturn]] void leaveDoor(DoorExit reason);
