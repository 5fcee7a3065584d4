// Door output: characters to the caller and the console, the page prompt, screen control.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/config/text_fields.h"
#include "common/dos/board_lock.h"
#include "common/dos/exit_status.h"
#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/serial/port.h"
#include "common/serial/serial.h"
#include "netedit/door.h"

namespace {

// The console shows one line break for each line feed (or carriage return) it is given.
void consoleLineFeed() { dos::conWrite("\n"); }

// Longer than any sequence the door writes.
constexpr size_t longestSequence = 32;

bool sequenceWhole(const std::string& sequence) {
    if (sequence.size() < 2 || sequence.size() >= longestSequence) return sequence.size() >= 2;
    if (sequence[1] != '[') return true;
    const auto last = static_cast<unsigned char>(sequence.back());
    return sequence.size() > 2 && last >= 0x40 && last <= 0x7E;
}

// A character for the console. An escape sequence goes out only once it is whole, so that a
// door that ends in the middle of one (the caller hung up) leaves no half of it behind.
void consolePut(DoorTerminal& term, uint8_t byte) {
    if (term.consoleSequence.empty() && byte != 0x1B) {
        dos::conPutc(byte);
        return;
    }
    term.consoleSequence += static_cast<char>(byte);
    if (!sequenceWhole(term.consoleSequence)) return;
    dos::conWrite(term.consoleSequence);
    term.consoleSequence.clear();
}

void doorWrite(DoorTerminal& term, const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        if (term.stopOutput) return;
        if (text[i] == '\n') doorPutChar(term, '\r', true);
        doorPutChar(term, static_cast<unsigned char>(text[i]), true);
    }
}

}  // namespace

void doorPutChar(DoorTerminal& term, int c, bool localEcho) {
    const auto byte = static_cast<uint8_t>(c);
    const bool remote = !term.consoleMode;
    switch (byte) {
    case 8:
    case 127:
        if (remote) sendRawByte(8);
        if (localEcho) dos::conPutc(8);
        break;
    case 10:
        if (remote) sendRawByte(10);
        // The console has already moved down for the CR of a CR LF pair.
        if (term.lastCharOut != 13) consoleLineFeed();
        if (term.screenLength != 0) pagePause(term);
        break;
    case 13:
        if (remote) sendRawByte(13);
        if (localEcho) consoleLineFeed();
        break;
    case 0:
        break;
    default:
        if (localEcho) consolePut(term, byte);
        if (remote) sendRawByte(byte);
        break;
    }
    if (remote && !carrierPresent(term)) leaveDoor(DoorExit::carrierLost);
    term.lastCharOut = byte;
}

void doorPrint(DoorTerminal& term, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    if (length > static_cast<int>(sizeof text) - 1) length = sizeof text - 1;
    doorWrite(term, text, length);
}

void pagePause(DoorTerminal& term) {
    if (term.screenLength < 0 || term.lineCounter < term.screenLength - 1) {
        ++term.lineCounter;
        return;
    }
    term.lineCounter = 0;
    if (term.stopOutput) return;
    doorPrint(term, "%s", ansi::reverse);
    doorPrint(term, "[more..]");
    doorPrint(term, "%s", ansi::normal);
    const int key = std::tolower(doorGetKey(term, false));
    for (int i = 0; i < 8; ++i) {
        doorPutChar(term, 8, true);
        doorPutChar(term, ' ', true);
        doorPutChar(term, 8, true);
    }
    if (key == 's' || key == 'n' || key == 'q') term.stopOutput = true;
}

void clearScreen(DoorTerminal& term) {
    term.stopOutput = false;
    doorPrint(term, "%s%s", ansi::clearScreen, ansi::home);
    term.lineCounter = 0;
}

void endListing(DoorTerminal& term) { term.stopOutput = false; }

std::string oneRow(std::string_view text) { return textfields::cut(text, rowWidth); }

void printTitle(DoorTerminal& term, std::string_view title) { printReverse(term, oneRow(title) + "\n\n"); }

void moveCursor(DoorTerminal& term, int row, int column) { doorPrint(term, "\x1b[%d;%dH", row, column); }

void printReverse(DoorTerminal& term, const std::string& text) {
    doorPrint(term, "%s", ansi::reverse);
    doorPrint(term, "%s", text.c_str());
    doorPrint(term, "%s", ansi::normal);
}

void drawMenuLine(DoorTerminal& term, const char* text) {
    moveCursor(term, menuRow, 1);
    // No tail of what stood on the row before may stay beside a shorter menu line.
    doorPrint(term, "%s", ansi::clearToEnd);
    printReverse(term, text);
}

int carrierPresent(DoorTerminal& term) { return carrierPresentOn(term.portNumber) ? 1 : 0; }

int exitStatus(DoorExit reason) {
    switch (reason) {
    case DoorExit::normalEnd:
    case DoorExit::carrierLost:
    case DoorExit::inactivity:
    case DoorExit::filesMissing:
    case DoorExit::noCaller:
        return 0;
    case DoorExit::userListMissing:
        return 1;
    case DoorExit::refusedCommandLine:
        return 3;
    case DoorExit::boardBusy:
        return dos::exit_status::boardBusy;
    }
    return 0;
}

void leaveDoor(DoorExit reason) {
    putBackSerialPort();
    dos::endProgram(exitStatus(reason));
}
