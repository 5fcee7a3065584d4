// Telnet on the modem's TCP side: what a remote's negotiation gets in answer, and data both
// ways in and out of binary mode.
#include <gtest/gtest.h>

#include <string>

#include "common/line/telnet.h"

namespace {

// Feeds a telnet filter bytes from either side and looks at what comes out. Bytes heard from the
// remote go through incoming, which passes data to the program's queue and negotiation answers to
// the remote's; bytes the program says go through escapeOutgoing into that same remote queue. The
// tests therefore empty the queues between steps, or answers and escaped data would mix. Option
// state lives in the filter, so what one call agreed governs how the next treats data.
struct Side {
    explicit Side(line::Telnet::Role role = line::Telnet::Role::dialling) : telnet(role) {}
    line::Telnet telnet;
    std::deque<uint8_t> toProgram, toRemote;
    void hear(const std::string& bytes) {
        for (char c : bytes) telnet.incoming(static_cast<uint8_t>(c), toProgram, toRemote, true);
    }
    void say(const std::string& bytes) {
        for (char c : bytes) telnet.escapeOutgoing(static_cast<uint8_t>(c), toRemote, true);
    }
    static std::string take(std::deque<uint8_t>& q) {
        std::string s(q.begin(), q.end());
        q.clear();
        return s;
    }
};

// Takes numbers, so that a NUL or 255 can stand in the middle; push_back keeps a NUL where a plain
// literal would end.
std::string b(std::initializer_list<int> bytes) {
    std::string s;
    for (int x : bytes) s.push_back(static_cast<char>(x));
    return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

TEST(Telnet, AnswersOnlyChangesOfState) {
    struct Case {
        std::string heard, answer;
    };
    for (const Case& c : {Case{b({IAC, WILL, 0}), b({IAC, DO, 0})},          // unasked: agreed
                          Case{b({IAC, WILL, 0, IAC, WILL, 0}), b({IAC, DO, 0})},  // once only
                          Case{b({IAC, DO, 3}), b({IAC, WILL, 3})},
                          Case{b({IAC, DO, 24}), b({IAC, WONT, 24})},         // terminal type: refused
                          Case{b({IAC, WILL, 1}), b({IAC, DONT, 1})},         // echo: refused
                          Case{b({IAC, WONT, 0}), ""},                        // never agreed: nothing
                          Case{b({IAC, WILL, 0, IAC, WONT, 0}), b({IAC, DO, 0, IAC, DONT, 0})},
                          Case{b({IAC, SB, 24, 1, IAC, SE}), ""}}) {
        // A new filter for each row, since the answers depend on what was agreed before.
        Side side;
        side.hear(c.heard);
        EXPECT_EQ(Side::take(side.toRemote), c.answer);
        EXPECT_EQ(Side::take(side.toProgram), "");
    }
}

TEST(Telnet, OfferedOptionsAreNotAskedAgain) {
    Side side;
    side.telnet.offer(side.toRemote);
    EXPECT_EQ(Side::take(side.toRemote), b({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3}));
    // These agreements match the offer exactly, and an answer to them could set off an endless
    // exchange.
    side.hear(b({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3}));
    EXPECT_EQ(Side::take(side.toRemote), "");
    EXPECT_TRUE(side.telnet.localBinary());
    EXPECT_TRUE(side.telnet.remoteBinary());
}

TEST(Telnet, DataOutsideAndInsideBinaryMode) {
    Side side;
    side.say(b({'a', 0xFF, '\r', 'z'}));
    EXPECT_EQ(Side::take(side.toRemote), b({'a', 0xFF, 0xFF, '\r', 0, 'z'}));
    // IAC IAC is one 0xFF, CR NUL a CR, and the command 241 vanishes. The dialling side leaves CR
    // LF as it is.
    side.hear(b({'x', IAC, IAC, '\r', 0, 'y', IAC, 241, '\r', '\n'}));
    EXPECT_EQ(Side::take(side.toProgram), b({'x', 0xFF, '\r', 'y', '\r', '\n'}));

    side.hear(b({IAC, WILL, 0, IAC, DO, 0}));
    // Drops the answers DO 0 and WILL 0, so the next check sees data alone.
    side.toRemote.clear();
    // In binary mode the NUL is data: no second NUL follows the CR.
    side.say(b({'\r', 0}));
    EXPECT_EQ(Side::take(side.toRemote), b({'\r', 0}));
    side.hear(b({'\r', 0}));
    EXPECT_EQ(Side::take(side.toProgram), b({'\r', 0}));
}

// RFC 854's new line is CR LF; only a CR on its own is CR NUL.
TEST(Telnet, NewLinesGoOutAsCrLf) {
    for (auto role : {line::Telnet::Role::dialling, line::Telnet::Role::answering}) {
        Side side(role);
        // In CR CR LF the first CR stands alone and gets a NUL, while the second keeps its LF.
        side.say("one\r\ntwo\rthree\r\r\n");
        EXPECT_EQ(Side::take(side.toRemote), b({'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', 0, 't', 'h', 'r', 'e',
                                                'e', '\r', 0, '\r', '\n'}));
    }
}

// A caller's telnet client: put into character mode, its line ends taken as the Enter key.
TEST(Telnet, AnsweringSideLeadsTheCallersClient) {
    constexpr int ECHO = 1, SGA = 3, LINEMODE = line::Telnet::linemode;
    Side side(line::Telnet::Role::answering);
    side.telnet.offer(side.toRemote);
    EXPECT_EQ(Side::take(side.toRemote), b({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA}));
    // What Debian's client answers: agreed, and nothing more to say.
    side.hear(b({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA}));
    EXPECT_EQ(Side::take(side.toRemote), "");

    struct Case {
        std::string heard, toProgram, answer;
    };
    // One filter serves the rows in turn, so the binary row has to be last: it stops the line end
    // handling that the rows above rely on.
    for (const Case& c : {Case{b({IAC, WILL, LINEMODE}), "", b({IAC, DONT, LINEMODE})},
                          Case{b({'j'}), "j", ""},
                          Case{b({'a', '\r', 0}), "a\r", ""},
                          Case{b({'\r', '\n'}), "\r", ""},
                          Case{b({'\n', '\r', '\r', '\n'}), "\n\r\r", ""},
                          // Binary mode, at the caller's asking: every byte is data.
                          Case{b({IAC, WILL, 0, '\r', '\n', '\r', 0}), b({'\r', '\n', '\r', 0}), b({IAC, DO, 0})}}) {
        side.hear(c.heard);
        EXPECT_EQ(Side::take(side.toProgram), c.toProgram);
        EXPECT_EQ(Side::take(side.toRemote), c.answer);
    }
}

TEST(Telnet, OffPassesEverything) {
    line::Telnet telnet;
    std::deque<uint8_t> toProgram, toRemote;
    // With telnet off, IAC DO 0 is three bytes of data and CR keeps its NUL.
    for (int c : {IAC, DO, 0, 13, 0}) telnet.incoming(static_cast<uint8_t>(c), toProgram, toRemote, false);
    telnet.escapeOutgoing(0xFF, toRemote, false);
    EXPECT_EQ(Side::take(toProgram), b({IAC, DO, 0, '\r', 0}));
    EXPECT_EQ(Side::take(toRemote), b({0xFF}));
}

}  // namespace
