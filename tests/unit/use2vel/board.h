// A small board in a temporary directory for the importer's tests: configuration, room list,
// room files, Usenet log, NNTP transcripts and the zip tools that pack them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/board_files.h"
#include "tests/support/support.h"

namespace use2veltest {

// One article block of an NNTP transcript: status line, header lines, empty line, body, ".".
std::string article(long number, const std::string& headers, const std::string& body);
// The usual four header lines.
std::string headers(const std::string& from, const std::string& newsgroups,
                    const std::string& subject, const std::string& date);
// A transcript: greeting, group status line, then the article blocks.
std::string transcript(const std::string& statusLine, const std::string& articles);

// A message record of the board: type byte, number, ten header lines, body (no separator).
std::string record(uint8_t type, long number, const std::string& body);

// Runs a program without a shell; its exit status, or -1.
int runTool(const std::vector<std::string>& argv);
// Packs host file `source` into `zipPath` with Info-ZIP's zip, under the entry name `entry`.
void zipWithInfoZip(const std::string& zipPath, const std::string& source, const std::string& entry);
// Packs text under an arbitrary entry name (one that zip itself refuses, such as "../msgs.tmp").
void zipWithPython(const std::string& zipPath, const std::string& entry, const std::string& text);

// The board: the current directory for its lifetime, home ".\", messages in "MSG\".
class Board {
public:
    Board();
    const std::string& dir() const { return tmp_.path(); }
    std::string file(const std::string& relative) const { return tmp_.file(relative); }

    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

    // A room's data file and an index made from its records (joined with 0xFF).
    void room(int number, const std::vector<std::string>& records) const;
    void roomData(int number, const std::string& bytes, const std::vector<int32_t>& index) const;
    std::string roomBytes(int number) const;
    std::vector<int32_t> indexEntries(int number) const;
    // roomlist lines, one per room, written with DOS line ends.
    void roomList(const std::vector<std::string>& lines) const;
    std::vector<std::string> roomListLines() const;
    // NET\USENET.LOG from its lines (DOS line ends).
    void usenetLog(const std::vector<std::string>& lines) const;
    std::vector<std::string> usenetLogLines() const;
    // msgs.zip in `sub` ("" for the board's own directory) holding `text` as MSGS.TMP.
    void articles(const std::string& text, const std::string& sub = "") const;

    // The run with these arguments; ProgramEnd from deep inside becomes its status.
    int run(const std::vector<std::string>& args = {});
    const std::string& output() const { return console_.text(); }

private:
    testsupport::TempDir tmp_;
    testsupport::BoardFiles files_{tmp_.path(), tmp_.file("MSG")};
    testsupport::ScopedCwd cwd_;
    testsupport::EndThrows ends_;
    testsupport::ConsoleCapture console_;
};

// A standard board: Lobby, Mail, SYSTEM (empty rooms) and room 3 named PC News holding
// `records` with message numbers up to lastMessage; the log names comp.sys.ibm.pc for it.
void standardBoard(Board& board, const std::vector<std::string>& records, long firstMessage,
                   long lastMessage, long lastRead);

}  // namespace use2veltest
