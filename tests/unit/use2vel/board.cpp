// The importer's test board and the archive tools it uses.
#include "tests/unit/use2vel/board.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "use2vel/usenet.h"

// Builds the inputs of an importer test and runs the importer on them. Text helpers make articles,
// transcripts and room records; the zip helpers pack a transcript by running an outside program,
// which inherits this process's environment. A Board sets up the directory and its configuration
// first, then a test adds rooms, room list, log and archive, calls run, and reads the same files
// back. The relative paths in the configuration work because the board's directory is the current
// one.
extern char** environ;

namespace use2veltest {

// Both headerLines and body must end with a line feed. Without it the empty line or the closing
// dot would join the text before it. An empty body puts the dot line right after the empty line.
std::string article(long number, const std::string& headerLines, const std::string& body) {
    return "220 " + std::to_string(number) + " <" + std::to_string(number) + "@news> article\n" +
           headerLines + "\n" + body + ".\n";
}

std::string headers(const std::string& from, const std::string& newsgroups,
                    const std::string& subject, const std::string& date) {
    return "From: " + from + "\nNewsgroups: " + newsgroups + "\nSubject: " + subject +
           "\nDate: " + date + "\nMessage-ID: <x@y>\n";
}

std::string transcript(const std::string& statusLine, const std::string& articles) {
    return "200 news.example NNTP server ready\n" + statusLine + "\n" + articles;
}

// The number is padded to four digits, so 58 becomes "0058". Author, date and room are fixed text,
// so equal arguments give equal bytes and a test can compare a whole room with a fresh record.
std::string record(uint8_t type, long number, const std::string& body) {
    char head[16];
    std::snprintf(head, sizeof head, "%04ld\n", number);
    return std::string(1, char(type)) + head + "Author\n\nMon Dec 21 10:00:00 2026\nRoom\n\nSubject\n\n\n\n" + body;
}

// argv must hold at least the program name. The pointers refer to the caller's strings, which stay
// alive until the child has been waited for, and the list must end with a null pointer.
int runTool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A child ended by a signal has no exit status of its own, so it reports -1 like a failed
    // start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void zipWithInfoZip(const std::string& zipPath, const std::string& source, const std::string& entry) {
    // zip names the entry after the file, so stage it under the wanted name.
    testsupport::TempDir stage;
    testsupport::writeHostFile(stage.file(entry), testsupport::readHostFile(source));
    // -j stores the bare file name without the staging path. A failed ASSERT returns from this
    // helper, not from the test that called it.
    ASSERT_EQ(runTool({"zip", "-q", "-X", "-j", zipPath, stage.file(entry)}), 0);
}

void zipWithPython(const std::string& zipPath, const std::string& entry, const std::string& text) {
    testsupport::TempDir stage;
    testsupport::writeHostFile(stage.file("text"), text);
    // With -c, Python puts "-c" in sys.argv[0], so the archive, entry name and text file are
    // arguments 1 to 3. writestr takes the entry name as a string, so no file of that name has to
    // exist.
    const char* script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(sys.argv[2], open(sys.argv[3], 'rb').read())\n";
    ASSERT_EQ(runTool({"python3", "-c", script, zipPath, entry, stage.file("text")}), 0);
}

// tmp_ is declared before files_ and cwd_, so its path exists when they are built from it. Keep
// that order in the class.
Board::Board() : cwd_(tmp_.path()) {
    files_.folders({"MSG", "NET"})
        .file("VELMO.SYS",
              "Board settings\r\n#NAME=Test Board\r\nBASE=Lobby\r\nA=1\r\nB=2\r\nC=3\r\nBAUD=2400\r\n"
              "D=4\r\nHOME=.\\\r\nMSG=MSG\\\r\n");
}

void Board::write(const std::string& relative, const std::string& bytes) const {
    testsupport::writeHostFile(file(relative), bytes);
}
std::string Board::read(const std::string& relative) const { return testsupport::readHostFile(file(relative)); }
bool Board::exists(const std::string& relative) const { return testsupport::hostExists(file(relative)); }

namespace {
// Splits at line feeds and drops one carriage return before each. Empty lines are kept, and so is
// a last line without a line end.
std::vector<std::string> dosLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}
}  // namespace

void Board::room(int number, const std::vector<std::string>& records) const { files_.room(number, records); }

// The index is written as given, not worked out from the bytes, so the caller must supply offsets
// that fit.
void Board::roomData(int number, const std::string& bytes, const std::vector<int32_t>& index) const {
    files_.room(number, bytes, testsupport::indexBytes(std::vector<long>(index.begin(), index.end())));
}

std::string Board::roomBytes(int number) const { return testsupport::readHostFile(files_.roomPath("ROOM", number)); }

std::vector<int32_t> Board::indexEntries(int number) const {
    const std::vector<long> offsets = testsupport::indexOffsets(testsupport::readHostFile(files_.roomPath("INDEX", number)));
    return std::vector<int32_t>(offsets.begin(), offsets.end());
}

void Board::roomList(const std::vector<std::string>& lines) const { files_.roomList(lines); }
std::vector<std::string> Board::roomListLines() const { return dosLines(read("roomlist")); }
void Board::usenetLog(const std::vector<std::string>& lines) const { files_.usenetLog(lines); }
std::vector<std::string> Board::usenetLogLines() const { return dosLines(read("NET/USENET.LOG")); }

// The text is staged first because the zip helper packs a file. The archive gets an upper-case
// name, although the importer's messages call it msgs.zip.
void Board::articles(const std::string& text, const std::string& sub) const {
    testsupport::TempDir stage;
    testsupport::writeHostFile(stage.file("transcript"), text);
    std::string dir = sub.empty() ? tmp_.path() : file(sub);
    std::filesystem::create_directories(dir);
    zipWithInfoZip(dir + "/MSGS.ZIP", stage.file("transcript"), "MSGS.TMP");
}

int Board::run(const std::vector<std::string>& args) {
    try {
        return runUse2vel(args);
    } catch (const dos::ProgramEnd& end) {
        return end.status;
    }
}

// The message numbers go into the room list alone, so the caller must pass numbers that agree with
// the records.
void standardBoard(Board& board, const std::vector<std::string>& records, long firstMessage,
                   long lastMessage, long lastRead) {
    board.room(0, {});
    board.room(1, {});
    board.room(2, {});
    board.room(3, records);
    board.roomList({"Lobby,0,0,0", "Mail,0,0,0", "SYSTEM,0,0,0",
                    "PC News,0," + std::to_string(firstMessage) + "," + std::to_string(lastMessage)});
    // The first entry is the one a run serves; the second lets tests see the rotation. "pc news"
    // differs in case from the room list's "PC News", so a run must match the names regardless of
    // case.
    board.usenetLog({"comp.sys.ibm.pc", "pc news", std::to_string(lastRead), "alt.test", "Lobby", "77"});
}

}  // namespace use2veltest
