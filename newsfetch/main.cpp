// newsfetch: fetches the new articles of the next newsgroup of the Usenet log into msgs.zip.
#include <csignal>
#include <string>
#include <vector>

#include "common/cli/standard_options.h"
#include "newsfetch/newsfetch.h"

namespace {

// Answers a standard option first, if the command line holds one, and otherwise hands the
// arguments to runNewsfetch, whose result becomes the exit status of the process. The help text
// repeats the defaults 500, 60 and 32 and the window limit of 100 as plain words, so a change to
// those constants in newsfetch.h has to be made here too.
const char* const helpText =
    "usage: newsfetch [-p MESSAGE_FILE_DIR\\] [-m MAX] [-t SECONDS] [-w WINDOW]\n"
    "                 [--decode CHARSET] SERVER\n"
    "\n"
    "Fetches the new articles of the newsgroup use2vel imports next (the first entry\n"
    "of NET\\USENET.LOG) from a news server into msgs.zip; run it in the board's\n"
    "directory (where VELMO.SYS is), then use2vel.\n"
    "\n"
    "  -p DIR\\   the directory to write msgs.zip in (default: the current directory)\n"
    "  -m MAX    at most MAX articles asked for in one run (default 500)\n"
    "  -t SECS   the server's replies time out after SECS of silence (default 60)\n"
    "  -w WINDOW commands sent ahead of their replies, 1 to 100 (default 32)\n"
    "  --decode CHARSET  readable news in the board's character set (cp437 or\n"
    "            latin-1): encoded header words, quoted-printable and base64 text and\n"
    "            the text part of a multipart article decoded (default: as sent)\n"
    "  SERVER    host, host:port, nntp://host[:port] or nntps://host[:port] (TLS)\n"
    "\n"
    "Exit status: 0 done or nothing new, 1 refused command line, 3 no VELMO.SYS,\n"
    "4 no NET\\USENET.LOG, 5 the board stayed busy, 6 the server could not be\n"
    "reached, refused or failed (what came before is written), 7 msgs.zip could\n"
    "not be written. See newsfetch(1).\n";

}  // namespace

int main(int argc, char** argv) {
    // Tests whether a status is present, not its value: an answered option with status 0 ends the
    // run here as well.
    if (auto status = cli::answerStandardOption(argc, argv, "newsfetch", helpText)) return *status;
    // A server that closes the connection is an error to report, not a signal that ends the run.
    std::signal(SIGPIPE, SIG_IGN);
    // Leaves out the program name: `newsfetch -m 20 news` gives the three strings -m, 20 and news.
    std::vector<std::string> args(argv + 1, argv + argc);
    return runNewsfetch(args);
}
