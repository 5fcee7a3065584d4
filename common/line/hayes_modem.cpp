// The emulated Hayes modem: commands, dialling by the phone book, ringing, result codes.
#include "common/line/hayes_modem.h"

#include "common/line/host_port.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace line {

const char* resultText(ResultCode code) {
    switch (code) {
    case ResultCode::ok: return "OK";
    case ResultCode::connect: return "CONNECT";
    case ResultCode::ring: return "RING";
    case ResultCode::noCarrier: return "NO CARRIER";
    case ResultCode::error: return "ERROR";
    case ResultCode::busy: return "BUSY";
    case ResultCode::noAnswer: return "NO ANSWER";
    }
    return "ERROR";
}

namespace {

using std::chrono::milliseconds;

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A phone number as compared with the phone book: digits and letters, no punctuation.
std::string normaliseNumber(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.' && c != '/') out.push_back(c);
    }
    return upper(out);
}

bool looksLikeNumber(const std::string& s) {
    for (char c : s) {
        if (!(c >= '0' && c <= '9') && !std::strchr(" -(),/.*#WwPpTt", c)) return false;
    }
    return true;
}

// The phone book's "host:port" for a number; empty when it is not listed.
std::string lookUp(const std::string& phoneBook, const std::string& number) {
    std::ifstream book(phoneBook);
    std::string entry, want = normaliseNumber(number);
    while (std::getline(book, entry)) {
        entry = trim(entry);
        if (entry.empty() || entry[0] == '#') continue;
        size_t space = entry.find_first_of(" \t");
        if (space == std::string::npos) continue;
        if (normaliseNumber(entry.substr(0, space)) == want) return trim(entry.substr(space));
    }
    return "";
}

// A command line from its attention characters on, read one command at a time.
class CommandReader {
public:
    // Like a real modem, looks for the attention characters: whatever came before them on the
    // line (noise, or bytes sent while no call was up) is not part of the command. False when
    // there are none.
    bool find(const std::string& typed) {
        typed_ = trim(typed);
        commands_ = upper(typed_);
        const size_t attention = commands_.find("AT");
        if (attention == std::string::npos) return false;
        pos_ = attention + 2;
        return true;
    }
    bool more() const { return pos_ < commands_.size(); }
    char next() { return commands_[pos_++]; }
    // Takes c when it comes next.
    bool take(char c) {
        if (!more() || commands_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    void skip() {
        if (more()) ++pos_;
    }
    // The decimal number that comes next; 0 when none does.
    int number() {
        int value = 0;
        while (more() && commands_[pos_] >= '0' && commands_[pos_] <= '9' && value < 100000) {
            value = value * 10 + (commands_[pos_++] - '0');
        }
        return value;
    }
    // The rest of the line as typed (a dial string keeps its case).
    std::string rest() const { return typed_.substr(pos_); }

private:
    std::string typed_, commands_;
    size_t pos_ = 0;
};

class HayesModem final : public SocketDevice {
public:
    HayesModem(Transport& line, const ModemSettings& settings) : line_(line), settings_(settings) { resetRegisters(); }

private:
    // Whether the rest of a command line is read after a command.
    enum class Then { nextCommand, lineDone };

    void commandByte(uint8_t byte) override;
    // Any key aborts a dial, as on a real modem.
    bool byteWhileDialing() override {
        line_.endCall(CallEnd::cancelled);
        return false;
    }
    void callConnected() override {
        if (line_.speed() > 0) {
            say(std::string(resultText(ResultCode::connect)) + " " + std::to_string(line_.speed()));
        } else {
            result(ResultCode::connect);
        }
    }
    void dialFailed(DialFailure why) override {
        result(why == DialFailure::refused    ? ResultCode::busy
               : why == DialFailure::timedOut ? ResultCode::noAnswer
                                              : ResultCode::noCarrier);
    }
    // The program hung up: it is not listening for a result.
    void callEnded(CallEnd why) override {
        if (why != CallEnd::dtrDropped) result(ResultCode::noCarrier);
    }
    void callerArrived(int fd) override;
    void timedStep(TimePoint now) override;
    TimePoint nextTimedStep(TimePoint next) const override {
        return line_.callerWaiting() ? std::min(next, nextRing_) : next;
    }

    void execute(const std::string& typed);
    // One command of the line; info gathers what the commands report before the result.
    Then command(CommandReader& commands, std::string& info);
    Then sRegister(CommandReader& commands, std::string& info);
    Then answer();
    Then error() {
        result(ResultCode::error);
        return Then::lineDone;
    }
    void dial(std::string dialString);
    void result(ResultCode code) { say(resultText(code)); }
    void say(const std::string& text) { line_.toProgram("\r\n" + text + "\r\n"); }
    void resetRegisters() {
        registers_.fill(0);
        registers_[3] = 13;
        registers_[4] = 10;
        registers_[5] = 8;
        echo_ = true;
    }

    Transport& line_;
    ModemSettings settings_;
    // Owned by the I/O thread.
    bool echo_ = true;
    std::array<int, 256> registers_{};
    std::string commandLine_;
    int rings_ = 0;
    TimePoint nextRing_{};
};

void HayesModem::commandByte(uint8_t byte) {
    if (!line_.dtr()) return;
    if (echo_) line_.toProgram(std::string(1, static_cast<char>(byte)));
    if (byte == registers_[3]) {
        std::string typed = commandLine_;
        commandLine_.clear();
        execute(typed);
    } else if (byte == registers_[5] || byte == 127) {
        if (!commandLine_.empty()) commandLine_.pop_back();
    } else if (byte == registers_[4]) {
        // a line feed after the carriage return
    } else if (commandLine_.size() < 255) {
        commandLine_.push_back(static_cast<char>(byte));
    }
}

void HayesModem::execute(const std::string& typed) {
    CommandReader commands;
    if (!commands.find(typed)) return;  // not a command: no answer
    std::string info;
    while (commands.more()) {
        if (command(commands, info) == Then::lineDone) return;
    }
    line_.toProgram(info);
    result(ResultCode::ok);
}

HayesModem::Then HayesModem::command(CommandReader& commands, std::string& info) {
    switch (commands.next()) {
    case ' ':
        break;
    case 'E':
        echo_ = commands.number() != 0;
        break;
    case 'H':
        commands.number();
        if (line_.callerWaiting()) line_.rejectCaller();
        break;
    case 'I':
        commands.number();
        info += "\r\nVelmora emulated modem\r\n";
        break;
    case 'Z':
        commands.number();
        resetRegisters();
        break;
    case 'S':
        return sRegister(commands, info);
    case 'A':
        return answer();
    case 'D':
        line_.toProgram(info);
        dial(commands.rest());
        return Then::lineDone;
    case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'Q': case 'T': case 'V':
    case 'W': case 'X': case 'Y':
        // Settings of a real modem that change nothing here.
        commands.number();
        break;
    case '&': case '\\': case '%':
        commands.skip();
        commands.number();
        break;
    default:
        return error();
    }
    return Then::nextCommand;
}

// Sn=v sets a register, Sn? reports it.
HayesModem::Then HayesModem::sRegister(CommandReader& commands, std::string& info) {
    const int reg = commands.number();
    if (reg > 255 || !commands.more()) return error();
    if (commands.take('=')) {
        registers_[reg] = std::min(commands.number(), 255);
    } else if (commands.take('?')) {
        char text[8];
        std::snprintf(text, sizeof text, "%03d", registers_[reg]);
        info += "\r\n" + std::string(text) + "\r\n";
    } else {
        return error();
    }
    return Then::nextCommand;
}

HayesModem::Then HayesModem::answer() {
    if (line_.callerWaiting()) {
        line_.answerCaller();
    } else {
        result(ResultCode::noCarrier);
    }
    return Then::lineDone;
}

void HayesModem::dial(std::string dialString) {
    dialString = trim(dialString);
    if (!dialString.empty() && (dialString[0] == 'T' || dialString[0] == 't' || dialString[0] == 'P' || dialString[0] == 'p')) {
        dialString = trim(dialString.substr(1));
    }
    if (!dialString.empty() && dialString.back() == ';') dialString.pop_back();
    std::string target;
    if (!settings_.phoneBook.empty() && !dialString.empty()) target = lookUp(settings_.phoneBook, dialString);
    if (target.empty()) {
        // A number nobody is listed under reaches no one.
        if (dialString.empty() || looksLikeNumber(dialString)) {
            result(ResultCode::noCarrier);
            return;
        }
        target = dialString;
    }
    const std::optional<HostPort> where = parseDialTarget(target);
    if (!where) {
        result(ResultCode::error);
        return;
    }
    line_.connectTo(where->host, where->port);
}

void HayesModem::callerArrived(int fd) {
    if (line_.state() != CallState::idle || line_.callerWaiting()) {
        ::close(fd);  // busy
        return;
    }
    line_.holdCaller(fd);
    rings_ = 0;
    nextRing_ = SteadyClock::now();
}

void HayesModem::timedStep(TimePoint now) {
    if (!line_.callerWaiting() || now < nextRing_) return;
    result(ResultCode::ring);
    ++rings_;
    nextRing_ = now + milliseconds(settings_.ringIntervalMs);
    if (registers_[0] > 0 && rings_ >= registers_[0] && line_.dtr()) line_.answerCaller();
}

bool flag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

ModemSettings modemSettingsFromEnvironment() {
    ModemSettings s;
    s.pace = flag("VELMORA_MODEM_PACE");
    s.telnet = flag("VELMORA_MODEM_TELNET");
    if (const char* v = std::getenv("VELMORA_MODEM_DIAL_TIMEOUT")) {
        int seconds = std::atoi(v);
        if (seconds > 0 && seconds <= 3600) s.dialTimeoutMs = seconds * 1000;
    }
    if (const char* v = std::getenv("VELMORA_MODEM_LISTEN")) {
        // "port" or "address:port"
        if (const std::optional<HostPort> where = parseHostPort(v, HostPart::optional)) {
            s.listening = true;
            s.listenPort = where->port;
            s.listenAddress = where->host;
        }
    }
    if (const char* v = std::getenv("VELMORA_PHONEBOOK")) s.phoneBook = v;
    return s;
}

std::unique_ptr<Line> openHayesModem(const ModemSettings& settings, std::string& error) {
    auto modem = std::make_unique<TcpSocket>(
        settings, [&](Transport& line) { return std::make_unique<HayesModem>(line, settings); });
    if (settings.listening && !modem->openListener(error)) return nullptr;
    return modem;
}

}  // namespace line
