// Whole network calls through faultline: the board, the node, the relay, netcall.
#include "tests/e2e/reliability/exchange.h"

#include <filesystem>

#include "tests/support/board_files.h"
#include "tests/support/board_plans.h"
#include "tests/support/citadel_message.h"

namespace reliability {
namespace {

// Reads the number of the record that starts at offset: the byte there is skipped and the digits
// up to the next newline are the result, so "x12\n" at offset 0 gives 12. A record starts at
// offset 0 or right after an 0xFF byte; another position, an empty number or a non-digit gives -1.
long numberAt(const std::string& data, size_t offset) {
    if (offset >= data.size() || (offset > 0 && static_cast<uint8_t>(data[offset - 1]) != 0xFF)) return -1;
    size_t end = data.find('\n', offset + 1);
    if (end == std::string::npos || end == offset + 1) return -1;
    const std::string digits = data.substr(offset + 1, end - offset - 1);
    // std::stol takes leading blanks and signs and stops at the first other character, so "12a"
    // would pass as 12 without this check.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}
}  // namespace

std::vector<long> indexedNumbers(const std::string& data, const std::string& index) {
    std::vector<long> numbers;
    // A negative offset becomes a huge size_t here, which numberAt answers with -1. Each index
    // entry gives one number, in index order, so the result can be compared directly with
    // recordNumbers.
    for (long offset : testsupport::indexOffsets(index)) numbers.push_back(numberAt(data, size_t(offset)));
    return numbers;
}

std::vector<long> recordNumbers(const std::string& data) {
    std::vector<long> numbers;
    // Here at is 0 or just past an 0xFF whenever numberAt is called, so a -1 in this list means a
    // malformed number, not a wrong position. Several 0xFF in a row are skipped one by one and add
    // no record.
    for (size_t at = 0; at < data.size();) {
        if (static_cast<uint8_t>(data[at]) == 0xFF) {
            ++at;
            continue;
        }
        numbers.push_back(numberAt(data, at));
        size_t next = data.find('\xFF', at);
        at = next == std::string::npos ? data.size() : next;
    }
    return numbers;
}

std::string hostText(const std::string& path) { return testsupport::readHostFile(path); }

// A TMP that is missing or cannot be read gives false, so it does not pass for an empty one.
bool tmpIsEmpty(const std::string& board) {
    std::error_code error;
    return std::filesystem::is_empty(board + "/TMP", error) && !error;
}

std::string newsArticles(int first, int count) {
    // The 211 line carries count, first and last: first 3 and count 2 give "211 2 3 4 comp.test".
    std::string text = "200 news ready\n211 " + std::to_string(count) + " " + std::to_string(first) + " " +
                       std::to_string(first + count - 1) + " comp.test\n";
    for (int n = first; n < first + count; ++n)
        text += "220 " + std::to_string(n) + " <" + std::to_string(n) + "@x>\nFrom: poster@x\n"
                "Newsgroups: comp.test\nSubject: Article " + std::to_string(n) +
                "\nDate: 19 Dec 92\n\nText of article " + std::to_string(n) + ".\n.\n";
    return text;
}

void makeExchangeBoard(const std::string& hostDir, bool withNews, bool fullLobby, const std::string& newsRoom) {
    mkboard::BoardSpec plan = exchangeBoardPlan(fullLobby ? 52 : 0);
    if (withNews) plan.usenet.push_back({"comp.test", newsRoom, 0});
    // The node's one mail, written in FaultyExchange::start, is addressed to this user.
    mkboard::BoardUser sysop;
    sysop.name = "Sysop";
    plan.users.push_back(sysop);
    makePlannedBoard(hostDir, plan);
}

// The order matters: citnode and faultline both listen on port 0 and write the port they got to a
// file, the relay needs the node's port as its target, and the phonebook needs the relay's port.
bool FaultyExchange::start(const std::vector<std::string>& relayOptions, bool withNews, bool fullLobby,
                           const std::string& newsRoom) {
    makeExchangeBoard(board, withNews, fullLobby, newsRoom);
    std::filesystem::create_directories(dir.file("rooms"));
    testsupport::writeHostFile(dir.file("rooms/Lobby"),
                               citadelMessage("Ann", "Lobby", "First from the node.\nTwo lines.") +
                                   citadelMessage("Bob", "LOBBY", "Second from the node."));
    testsupport::writeHostFile(dir.file("rooms/Mail"), citadelMessage("Cid", "Mail", "Private reply.", "Sysop"));

    // Five calls at most: netcall's attempts on one node. Both wait long enough for a second
    // run that a test starts only once a whole batch of first runs has ended.
    node = std::make_unique<Child>(ChildSpec{{builtProgram("tools/citnode/citnode"), "--listen", "0",
                                              "--port-file", dir.file("node.port"), "--rooms", dir.file("rooms"),
                                              "--out", received, "--transcript", dir.file("transcript"),
                                              "--timeout", "30", "--accept-timeout", "180", "--calls", "5"},
                                             "", {}, dir.file("citnode.out")});
    const std::string nodePort = portWrittenTo(dir.file("node.port"));
    if (nodePort.empty()) return false;
    std::vector<std::string> argv = {builtProgram("tools/faultline/faultline"), "--listen", "0", "--port-file",
                                     dir.file("relay.port"), "--target", "127.0.0.1:" + nodePort,
                                     "--connections", "5", "--accept-timeout", "180", "--log", dir.file("relay.log")};
    argv.insert(argv.end(), relayOptions.begin(), relayOptions.end());
    relay = std::make_unique<Child>(ChildSpec{argv, "", {}, dir.file("relay.out")});
    const std::string relayPort = portWrittenTo(dir.file("relay.port"));
    if (relayPort.empty()) return false;
    // The number leads to the relay, not to the node, so what netcall dials passes through
    // faultline.
    testsupport::writeHostFile(dir.file("phonebook"), "5551234 127.0.0.1:" + relayPort + "\n");
    return true;
}

// Needs a start that returned true, since that writes the phonebook. It does not wait: the caller
// waits on netcall. A second call replaces the earlier Child and uses the same board, node and
// relay, so the first run should have been waited for.
void FaultyExchange::call(const std::string& protocol, const std::vector<std::string>& wrapper,
                          const std::vector<std::string>& environment) {
    // The wrapper comes first, so its program is the one started and netcall's command line
    // becomes its last arguments.
    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), {builtProgram("netcall/netcall"), "1", "2400"});
    std::vector<std::string> env = {"VELMORA_COM1=modem", "VELMORA_PHONEBOOK=" + dir.file("phonebook"),
                                    "VELMORA_PROTOCOL=" + protocol};
    env.insert(env.end(), environment.begin(), environment.end());
    netcall = std::make_unique<Child>(ChildSpec{argv, board, env, dir.file("netcall.out")});
}

std::string FaultyExchange::boardFile(const std::string& name) const { return hostText(board + "/" + name); }
std::string FaultyExchange::output() const { return hostText(dir.file("netcall.out")); }
std::string FaultyExchange::relayLog() const { return hostText(dir.file("relay.log")); }
std::string FaultyExchange::transcript() const { return hostText(dir.file("transcript")); }

}  // namespace reliability
