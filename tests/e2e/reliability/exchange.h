// A whole network call for reliability tests: a board, citnode, and faultline between them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/support.h"

namespace reliability {

// The board every exchange starts from: Lobby (3 messages), Mail (1), SYSTEM, Tech (1), one
// node sharing Lobby, Mail and Tech; the node has a Lobby of two messages and one mail.
// withNews adds the newsgroup comp.test, imported into newsRoom, to the Usenet log; fullLobby
// puts about 160000 bytes of local messages in front of Lobby's three, so the next message
// appended to it scrolls it.
void makeExchangeBoard(const std::string& hostDir, bool withNews = false, bool fullLobby = false,
                       const std::string& newsRoom = "Lobby");
// An article file as use2vel reads it (msgs.tmp): articles first .. first + count - 1 of comp.test.
std::string newsArticles(int first, int count);

// One run of netcall against citnode through a faulty line, its programs as children.
struct FaultyExchange {
    testsupport::TempDir dir;
    std::string board = dir.file("board");
    std::string received = dir.file("received");  // citnode's --out
    std::unique_ptr<Child> node;
    std::unique_ptr<Child> relay;
    std::unique_ptr<Child> netcall;

    // Makes the board and starts citnode and faultline (with its options); false when one
    // of them did not come up.
    bool start(const std::vector<std::string>& relayOptions, bool withNews = false, bool fullLobby = false,
               const std::string& newsRoom = "Lobby");
    // Starts netcall asking for the transfer protocol ("xmodem" or "wxmodem"), run by wrapper
    // (a program and its arguments before netcall's own) when one is given.
    void call(const std::string& protocol, const std::vector<std::string>& wrapper = {},
              const std::vector<std::string>& environment = {});
    std::string boardFile(const std::string& name) const;
    std::string output() const;
    std::string relayLog() const;
    std::string transcript() const;
};

// The message numbers of the records an index points at, read from the data file; a
// number of -1 for an entry that points at no record start.
std::vector<long> indexedNumbers(const std::string& data, const std::string& index);
// The message numbers of all records of a data file, indexed or not, in file order.
std::vector<long> recordNumbers(const std::string& data);

// The text of a host file, empty when missing.
std::string hostText(const std::string& path);
// Whether a board directory's TMP holds no file.
bool tmpIsEmpty(const std::string& board);

}  // namespace reliability
