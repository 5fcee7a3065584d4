// The emulated Hayes modem and the direct TCP lines against real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <sys/socket.h>

#include "common/line/hayes_modem.h"
#include "common/line/tcp_line.h"
#include "tests/support/collector.h"
#include "tests/support/support.h"
#include "tests/support/tcp_peer.h"

namespace {

// Drives the lines as a communications program and a far end would: the test writes bytes and
// moves DTR on one side, and a socket on the other side answers. Whatever the line delivers, be it
// echo, result codes or remote data, gathers in one collector, so the tests wait for a text there
// before they go on. open() readies a Hayes modem and command() runs one exchange with it; tests
// of the plain TCP lines put their own line in the same member, and TearDown stops whichever is
// left.
class ModemLine : public ::testing::Test {
protected:
    // Leaves a modem ready for commands: the 2400 set here is the number in CONNECT 2400, the
    // collector is attached before DTR rises, and DTR must be up or typed commands get no answer.
    void open(line::ModemSettings s = {}) {
        std::string error;
        modem = line::openHayesModem(s, error);
        ASSERT_TRUE(modem) << error;
        modem->setFormat({2400, 8, 'N', 1});
        modem->start(&program);
        modem->setDtr(true);
    }
    void type(const std::string& text) {
        for (char c : text) modem->write(static_cast<uint8_t>(c));
    }
    // Types a command and waits for the answer that ends with `result`.
    std::string command(const std::string& text, const std::string& result) {
        // Clears earlier output first, or an OK left from the last command would end the wait at
        // once.
        program.take();
        type(text);
        EXPECT_TRUE(program.waitFor(result)) << text << " gave " << program.text();
        return program.take();
    }
    void TearDown() override {
        if (modem) modem->stop();
    }
    // Declared before the modem so that it is destroyed after it; the line was given a pointer to
    // it by start().
    Collector program;
    std::unique_ptr<line::Line> modem;
};

TEST_F(ModemLine, CommandModeAnswersWithEcho) {
    open();
    struct Case {
        std::string typed, answer;
    };
    // The echo repeats the typed bytes, even the backspace and the X it removes, while the command
    // run is plain AT. Stray bytes ahead of AT do not spoil it either.
    for (const Case& c : {Case{"AT\r", "AT\r\r\nOK\r\n"}, Case{"at\r", "at\r\r\nOK\r\n"},
                          Case{"ATZ\r", "ATZ\r\r\nOK\r\n"}, Case{"ATH0\r", "ATH0\r\r\nOK\r\n"},
                          Case{"ATM1L0X4&C1&D2\r", "ATM1L0X4&C1&D2\r\r\nOK\r\n"},
                          Case{"ATJ\r", "ATJ\r\r\nERROR\r\n"}, Case{"ATS0=2S0?\r", "ATS0=2S0?\r\r\n002\r\n\r\nOK\r\n"},
                          Case{"ATI\r", "ATI\r\r\nVelmora emulated modem\r\n\r\nOK\r\n"},
                          Case{"AX\bT\r", "AX\bT\r\r\nOK\r\n"},
                          Case{"\x01\xfe""12\x04" "ATI\r", "\x01\xfe""12\x04" "ATI\r\r\nVelmora emulated modem\r\n\r\nOK\r\n"}}) {
        // The wait is for the last result, as ATI sends two. For AT the answer has 9 characters;
        // the search starts at 6, passes over the closing CR LF at 7 and finds the one at 3, which
        // leaves CR LF OK CR LF.
        std::string last = c.answer.substr(c.answer.rfind("\r\n", c.answer.size() - 3));
        EXPECT_EQ(command(c.typed, last), c.answer) << c.typed;
    }
    EXPECT_EQ(command("ATE0\r", "OK\r\n"), "ATE0\r\r\nOK\r\n");
    // Echo off counts from the next command on: ATE0 was still echoed, while AT here and the ATE1
    // after it are not.
    EXPECT_EQ(command("AT\r", "OK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(command("ATE1\r", "OK\r\n"), "\r\nOK\r\n");
    EXPECT_FALSE(modem->carrier());
}

TEST_F(ModemLine, TextThatIsNoCommandGetsNoAnswer) {
    open();
    type("hello\rAT\r");
    ASSERT_TRUE(program.waitFor("OK\r\n"));
    EXPECT_EQ(program.text(), "hello\rAT\r\r\nOK\r\n");
}

TEST_F(ModemLine, DialConnectCarryDataAndRemoteClose) {
    TcpPeer remote;
    open();
    EXPECT_EQ(command("ATDT" + remote.address() + "\r", "CONNECT 2400\r\n"),
              "ATDT" + remote.address() + "\r\r\nCONNECT 2400\r\n");
    ASSERT_TRUE(remote.accept());
    EXPECT_TRUE(modem->carrier());
    type("to the board\xff\r");
    EXPECT_EQ(remote.readUntil("\r"), "to the board\xff\r");
    // The length is given because the NUL would otherwise end the string: 14 characters of text
    // and 2 bytes.
    remote.send(std::string("from the board\x00\xff", 16));
    ASSERT_TRUE(program.waitFor(std::string("board\x00\xff", 7)));
    program.take();
    remote.hangUp();
    // The modem itself reports the lost call, and carrier is already down when the program can
    // read it.
    ASSERT_TRUE(program.waitFor("\r\nNO CARRIER\r\n"));
    EXPECT_FALSE(modem->carrier());
    // Back in command mode.
    command("AT\r", "OK\r\n");
}

TEST_F(ModemLine, DroppedDtrHangsUp) {
    TcpPeer remote;
    open();
    command("ATD" + remote.address() + "\r", "CONNECT 2400\r\n");
    ASSERT_TRUE(remote.accept());
    // Dropping DTR ends the call from this side. The carrier may fall a little later, so it is
    // waited for.
    modem->setDtr(false);
    EXPECT_TRUE(remote.closedByOtherSide());
    EXPECT_TRUE(program.waitUntil([&] { return !modem->carrier(); }));
    // Commands wait for DTR.
    type("AT\r");
    modem->setDtr(true);
    command("AT\r", "OK\r\n");
    EXPECT_EQ(program.text().find("NO CARRIER"), std::string::npos);
}

TEST_F(ModemLine, DialFailures) {
    TcpPeer remote;
    testsupport::TempDir dir;
    // The number 555-1234 leads to the live listener; 42 leads to a name under .invalid, a domain
    // that is reserved never to resolve.
    testsupport::writeHostFile(dir.file("phones"), "# the net\n555-1234 " + remote.address() + "\n\n 42 nowhere.invalid\n");
    line::ModemSettings s;
    s.phoneBook = dir.file("phones");
    open(s);
    struct Case {
        std::string dial, result;
    };
    // A refused connection is BUSY, a port above 65535 is an ERROR, and a number not in the book,
    // a name that does not resolve or an empty number is NO CARRIER.
    for (const Case& c : {Case{"ATDT127.0.0.1:" + std::to_string(closedPort()), "BUSY"},
                          Case{"ATDT5550000", "NO CARRIER"}, Case{"ATDT42", "NO CARRIER"},
                          Case{"ATDThost.invalid", "NO CARRIER"}, Case{"ATDTsome.host:99999", "ERROR"},
                          Case{"ATD", "NO CARRIER"}}) {
        std::string answer = command(c.dial + "\r", "\r\n" + c.result + "\r\n");
        EXPECT_EQ(answer, c.dial + "\r\r\n" + c.result + "\r\n");
        EXPECT_FALSE(modem->carrier());
    }
    // A number from the phone book, written differently.
    command("ATDP (555) 1234\r", "CONNECT 2400\r\n");
    EXPECT_TRUE(remote.accept());
}

TEST_F(ModemLine, DialThatIsNeverAnsweredGivesNoAnswer) {
    // The listener's backlog is full and nobody accepts, so the next call is never answered.
    TcpPeer remote(0);
    int filler[3];
    for (int& fd : filler) {
        // Non-blocking, because a blocking connect to the full listener would hold up the test
        // itself.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(remote.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    line::ModemSettings s;
    s.dialTimeoutMs = 1500;
    open(s);
    std::string answer = command("ATDT" + remote.address() + "\r", "\r\n");
    for (int fd : filler) ::close(fd);
    // Some kernels answer the extra calls after all; then it connects.
    if (answer.find("CONNECT") == std::string::npos) {
        EXPECT_NE(answer.find("NO ANSWER"), std::string::npos) << answer;
    }
}

TEST_F(ModemLine, CallersRingAndAreAnswered) {
    line::ModemSettings s;
    s.listening = true;
    s.listenAddress = "127.0.0.1";
    s.ringIntervalMs = 100;
    open(s);
    int port = line::listeningPort(*modem);
    ASSERT_GT(port, 0);
    command("ATS0=2\r", "OK\r\n");
    int caller = dialLoopback(port);
    ASSERT_GE(caller, 0);
    ASSERT_TRUE(program.waitFor("CONNECT 2400\r\n"));
    // With S0 at 2 the second ring is answered, so there are exactly two RINGs before CONNECT.
    EXPECT_EQ(program.take(), "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 2400\r\n");
    EXPECT_TRUE(modem->carrier());
    ::send(caller, "hi", 2, 0);
    EXPECT_TRUE(program.waitFor("hi"));
    ::close(caller);
    // The modem must be back in command mode before the next command, which would otherwise be
    // taken as data.
    EXPECT_TRUE(program.waitFor("NO CARRIER"));

    // Without auto-answer the caller rings until ATA.
    command("ATS0=0\r", "OK\r\n");
    caller = dialLoopback(port);
    ASSERT_GE(caller, 0);
    // A third ring goes past the count of 2 set earlier and shows that S0=0 turned the answering
    // off.
    ASSERT_TRUE(program.waitFor("RING\r\n\r\nRING\r\n\r\nRING\r\n"));
    command("ATA\r", "CONNECT 2400\r\n");
    EXPECT_TRUE(modem->carrier());
    ::close(caller);
}

TEST_F(ModemLine, TelnetEscapesAndNegotiatesBinary) {
    TcpPeer remote;
    line::ModemSettings s;
    s.telnet = true;
    open(s);
    command("ATDT" + remote.address() + "\r", "CONNECT 2400\r\n");
    ASSERT_TRUE(remote.accept());
    // WILL and DO for option 0, binary, then for option 3, suppress go-ahead; the remote hears
    // this before any data.
    const std::string offer("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03", 12);
    EXPECT_EQ(remote.readUntil(offer), offer);
    // The remote agrees to binary both ways, refuses nothing, and asks for terminal type.
    remote.send(std::string("\xff\xfd\x00\xff\xfb\x00\xff\xfd\x18", 9));
    // The text returned starts at the call's first byte, so the 12 bytes of the offer are skipped.
    // The agreement to binary draws no answer, since it was offered; terminal type, 24, gets a
    // WONT.
    EXPECT_EQ(remote.readUntil("\xff\xfc\x18").substr(12), "\xff\xfc\x18");
    type("a\xff" "b\r");
    // Now 15 bytes are skipped, the offer and the 3 of the refusal, and the 0xFF arrives doubled.
    EXPECT_EQ(remote.readUntil("b\r").substr(15), "a\xff\xff" "b\r");
    // Binary both ways: IAC IAC is one 0xFF, other commands vanish, CR NUL stays data.
    program.take();
    remote.send(std::string("x\xff\xff" "y\xff\xf1z\r\x00q", 10));
    ASSERT_TRUE(program.waitFor("q"));
    EXPECT_EQ(program.take(), std::string("x\xff" "yz\r\x00q", 7));
}

TEST_F(ModemLine, PacedDataArrivesWhole) {
    TcpPeer remote;
    line::ModemSettings s;
    s.pace = true;
    open(s);
    modem->setFormat({9600, 8, 'N', 1});
    command("ATDT" + remote.address() + "\r", "CONNECT 9600\r\n");
    ASSERT_TRUE(remote.accept());
    // At 9600 bps and 10 bits a byte, 300 bytes take about 0.31 seconds each way, long enough for
    // pacing to matter.
    std::string block(300, 'p');
    remote.send(block);
    EXPECT_TRUE(program.waitFor(block));
    for (char c : block) {
        while (!modem->writable()) {
        }
        modem->write(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(remote.readUntil(block), block);
}

// What the program wrote before it hung up (by dropping DTR, or by ending: the line stops and
// goes) reaches the far end whole before the connection closes, at the line's pace when paced;
// what it writes after the drop is not sent.
TEST_F(ModemLine, BytesWrittenBeforeTheHangUpReachTheLine) {
    const std::string text = "written just before the hang-up: " + std::string(100, 'x') + "!\a\r\n";
    struct Case {
        const char* name;
        bool pace;
        bool byDtr;
    } cases[] = {{"DTR dropped", false, true}, {"DTR dropped, paced", true, true},
                 {"line stopped", false, false}, {"line stopped, paced", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPeer remote;
        line::ModemSettings s;
        s.pace = c.pace;
        open(s);
        command("ATDT" + remote.address() + "\r", "CONNECT 2400\r\n");
        ASSERT_TRUE(remote.accept());
        const auto start = std::chrono::steady_clock::now();
        for (char ch : text) {
            while (!modem->writable()) std::this_thread::yield();
            modem->write(static_cast<uint8_t>(ch));
        }
        if (c.byDtr) {
            modem->setDtr(false);
            // Written with DTR down, so it must not turn up in the exact comparison below.
            type("late");
        } else {
            modem->stop();
            modem.reset();
        }
        // Waiting for the close first makes sure that the bytes received are final.
        EXPECT_TRUE(remote.closedByOtherSide());
        EXPECT_EQ(remote.received(), text);
        // 10 bits a byte at 2400 bps: unpaced, the bytes would be out at once.
        if (c.pace) {
            // The text is 137 bytes, about 570 ms at the line's pace; half of that, 285 ms, is
            // demanded, which leaves slack for timing.
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(text.size() * 10 * 1000 / 2400 / 2));
        }
        if (modem) modem->stop();
        modem.reset();
    }
}

TEST_F(ModemLine, DirectTcpLineFollowsDtr) {
    TcpPeer remote;
    modem = line::openTcpLine({}, "127.0.0.1", remote.port());
    modem->start(&program);
    // With DTR down nothing is connected and these bytes are lost; the far end must later read
    // exactly "data".
    type("ATDT dropped while there is no connection\r");
    modem->setDtr(true);
    ASSERT_TRUE(remote.accept());
    EXPECT_TRUE(program.waitUntil([&] { return modem->carrier(); }));
    type("data");
    EXPECT_EQ(remote.readUntil("data"), "data");
    remote.send("back");
    EXPECT_TRUE(program.waitFor("back"));
    EXPECT_EQ(program.text(), "back");  // no results, no echo
    modem->setDtr(false);
    EXPECT_TRUE(remote.closedByOtherSide());
    EXPECT_TRUE(program.waitUntil([&] { return !modem->carrier(); }));
}

// What the program writes while the connection is still being made reaches the far end once
// it is made, in order with what follows.
TEST_F(ModemLine, DirectTcpLineKeepsBytesWrittenWhileConnecting) {
    TcpPeer remote;
    modem = line::openTcpLine({}, "127.0.0.1", remote.port());
    modem->start(&program);
    modem->setDtr(true);
    // DTR is up but carrier has not been waited for, so these bytes may come before the
    // connection; unlike those written with DTR down, they are kept.
    type("\x1b[2J");
    ASSERT_TRUE(remote.accept());
    EXPECT_TRUE(program.waitUntil([&] { return modem->carrier(); }));
    type("list");
    EXPECT_EQ(remote.readUntil("list"), "\x1b[2Jlist");
}

TEST_F(ModemLine, ListenLineTakesOneCallerWhileDtrIsUp) {
    line::SocketSettings s;
    s.listenAddress = "127.0.0.1";
    std::string error;
    modem = line::openListenLine(s, error);
    ASSERT_TRUE(modem) << error;
    int port = line::listeningPort(*modem);
    modem->start(&program);
    modem->setDtr(true);
    int caller = dialLoopback(port);
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(program.waitUntil([&] { return modem->carrier(); }));
    ::send(caller, "door", 4, 0);
    EXPECT_TRUE(program.waitFor("door"));
    ::close(caller);
    EXPECT_TRUE(program.waitUntil([&] { return !modem->carrier(); }));
}

// A caller's telnet client, answered with telnet on, is asked into character mode; its line
// ends arrive as the one CR of the Enter key.
TEST_F(ModemLine, TelnetCallerIsLedIntoCharacterMode) {
    line::SocketSettings s;
    s.listenAddress = "127.0.0.1";
    s.telnet = true;
    std::string error;
    modem = line::openListenLine(s, error);
    ASSERT_TRUE(modem) << error;
    modem->start(&program);
    modem->setDtr(true);
    int caller = dialLoopback(line::listeningPort(*modem));
    ASSERT_GE(caller, 0);
    const std::string offer("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03", 9);  // WILL ECHO, WILL SGA, DO SGA
    std::string heard;
    pollfd p{caller, POLLIN, 0};
    // The offer may come in pieces, so reading goes on to 9 bytes; 5 seconds of silence or a close
    // ends it, and the comparison then fails.
    while (heard.size() < offer.size() && ::poll(&p, 1, 5000) == 1) {
        char buffer[64];
        const ssize_t n = ::recv(caller, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        heard.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(heard, offer);
    const std::string typed("j\r\0a\r\n", 6);
    ::send(caller, typed.data(), typed.size(), 0);
    EXPECT_TRUE(program.waitFor("a\r"));
    // CR NUL and CR LF both come down to one CR, so 6 bytes become 4.
    EXPECT_EQ(program.text(), "j\ra\r");
    ::close(caller);
}

TEST(ModemSettings, FromTheEnvironment) {
    testsupport::ScopedEnv pace("VELMORA_MODEM_PACE", "1");
    testsupport::ScopedEnv telnet("VELMORA_MODEM_TELNET", "0");
    testsupport::ScopedEnv timeout("VELMORA_MODEM_DIAL_TIMEOUT", "5");
    testsupport::ScopedEnv listen("VELMORA_MODEM_LISTEN", "127.0.0.1:2323");
    testsupport::ScopedEnv book("VELMORA_PHONEBOOK", "phones.txt");
    line::ModemSettings s = line::modemSettingsFromEnvironment();
    EXPECT_TRUE(s.pace);
    EXPECT_FALSE(s.telnet);
    EXPECT_EQ(s.dialTimeoutMs, 5000);
    EXPECT_TRUE(s.listening);
    EXPECT_EQ(s.listenPort, 2323);
    EXPECT_EQ(s.listenAddress, "127.0.0.1");
    EXPECT_EQ(s.phoneBook, "phones.txt");
}

}  // namespace
