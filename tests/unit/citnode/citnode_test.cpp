// citnode's framing, checksum and byte mapping, and whole calls driven by a scripted caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/support/support.h"
#include "tools/citnode/crc.h"
#include "tools/citnode/frame.h"
#include "tools/citnode/options.h"
#include "tools/citnode/session.h"

using namespace citnode;

namespace {

// Tests citnode from single bytes up to whole calls. Checksums, framing, byte mapping, padding and
// options are checked by direct calls. For the rest, Call runs runSession on its own thread at one
// end of a socket pair, while the test thread plays the caller through Caller at the other end. A
// test fills in options and rooms before start(), follows the exchange in protocol order, and
// reads result and transcript after hangUp() has joined the node's thread.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no white space, so CR, LF and blanks arrive unchanged. A file
    // that cannot be opened gives empty Bytes.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CitnodeFrame, ChecksumVectors) {
    EXPECT_EQ(crc16(bytesOf("abc").data(), 3), 0x9DD6);
    // 0x31C3 is the well-known check value of CRC-16/XMODEM for these nine digits.
    EXPECT_EQ(crc16(bytesOf("123456789").data(), 9), 0x31C3);
    Block good = textBlock(1, "");
    EXPECT_EQ(crc16(good.data(), good.size()), 0xECE8);
}

TEST(CitnodeFrame, RequestAndDataFraming) {
    Bytes good = frameItlBlock(textBlock(1, ""), false, false);
    // 134 is 3 header bytes, 128 of data, 2 of checksum with the high byte first, and the closing
    // EOT. The checksum therefore stands at 131 and 132.
    ASSERT_EQ(good.size(), 134u);
    EXPECT_EQ((Bytes{good[0], good[1], good[2], good[3], good[4]}),
              (Bytes{0x01, 0x01, 0xFE, 0x01, 0x00}));
    EXPECT_TRUE(std::all_of(good.begin() + 5, good.begin() + 131, [](auto b) { return b == ' '; }));
    EXPECT_EQ((Bytes{good[131], good[132], good[133]}), (Bytes{0xEC, 0xE8, 0x04}));

    Bytes wx = frameItlBlock(textBlock(1, ""), true, false);
    EXPECT_EQ((Bytes{wx[0], wx[1], wx[2]}), (Bytes{0x16, 0x16, 0x01}));
    Bytes bad = frameItlBlock(textBlock(1, ""), false, true);
    EXPECT_EQ(bad[131], 0xEC);
    EXPECT_NE(bad[132], 0xE8);

    Bytes data = frameDataBlock(textBlock(5, "Tech"), 0, false, false);
    // A data block carries no EOT of its own, hence 133 bytes; the EOT follows the last block of a
    // file.
    ASSERT_EQ(data.size(), 133u);
    EXPECT_EQ((Bytes(data.begin(), data.begin() + 9)),
              (Bytes{0x01, 0x00, 0xFF, 0x05, 'T', 'e', 'c', 'h', 0x00}));
}

TEST(CitnodeFrame, ByteMappingBothWays) {
    // The mapping loses one distinction: CR LF and a bare LF both travel as CR and both come back
    // as LF. These 11 bytes become 10 on the wire and stay 10 on return.
    Bytes spool{'A', 'b', 0x80, 'M', 'x', '\r', '\n', 'y', '\n', 0x80, 0xFF};
    Bytes wire = spoolToWire(spool);
    EXPECT_EQ(wire, (Bytes{'A', 'b', 0x00, 'M', 'x', 0x0D, 'y', 0x0D, 0x00, 0xFF}));
    EXPECT_EQ(wireToSpool(wire), (Bytes{'A', 'b', 0x80, 'M', 'x', '\n', 'y', '\n', 0x80, 0xFF}));
}

// Every length of a Citadel file (ending with its terminator) comes back whole after the
// sender's padding is removed, whatever place the end takes in the last block.
TEST(CitnodeFrame, PaddingRemovedForEveryEndPosition) {
    for (std::size_t length : {1u, 2u, 72u, 126u, 127u, 128u, 129u, 200u, 255u, 256u, 257u}) {
        Bytes wire(length, 'x');
        wire.back() = 0x00;
        std::vector<Block> blocks = fileBlocks(wire);
        ASSERT_EQ(blocks.size(), (length + 127) / 128) << length;
        Bytes back;
        for (const auto& b : blocks) back.insert(back.end(), b.begin(), b.end());
        // Takes off the whole last block, then adds back its used part. For length 129 that is 256
        // - 128 + 1 = 129; for length 128 paddingStart must give 128, as nothing was padded.
        back.resize(back.size() - kBlockSize + paddingStart(blocks.back()));
        EXPECT_EQ(back, wire) << length;
    }
    // An empty file still travels as one block, a NUL and then blanks, all of which counts as
    // padding.
    std::vector<Block> empty = fileBlocks({});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0][0], 0x00);
    EXPECT_EQ(empty[0][127], ' ');
    EXPECT_EQ(paddingStart(empty[0]), 0u);
}

TEST(CitnodeOptions, ParsesTheCommandLine) {
    const char* good[] = {"citnode", "--listen",      "0",        "--refuse-room",
                          "Tech",    "--refuse-room", "Mail",     "--send-code",
                          "10",      "--send-code",   "201",      "--silent-at",
                          "room",    "--drop-at",     "reversal", "--faulty-calls",
                          "1",       "--calls",       "3"};
    Options o;
    std::string error;
    ASSERT_EQ(parseOptions(std::size(good), const_cast<char**>(good), o, error), ParseResult::Run)
        << error;
    EXPECT_EQ(o.port, 0);
    // A repeated option adds to its list, in command line order, and does not replace the earlier
    // value.
    EXPECT_EQ(o.refuseRooms, (std::vector<std::string>{"Tech", "Mail"}));
    EXPECT_EQ(o.sendCodes, (std::vector<int>{10, 201}));
    EXPECT_EQ(o.silentAt, Step::Rooms);
    EXPECT_EQ(o.dropAt, Step::Reversal);
    EXPECT_EQ(o.faultyCalls, 1);
    EXPECT_EQ(o.calls, 3);

    const std::vector<std::vector<const char*>> bad = {
        {"citnode"},                                         // nowhere to take a call from
        {"citnode", "--listen", "1", "--fd", "3"},           // two of them
        {"citnode", "--listen", "70000"},                    // no such port
        {"citnode", "--listen", "1", "--drop-at", "later"},  // no such step
        {"citnode", "--listen", "1", "--nak-id"},            // value missing
        {"citnode", "--listen", "1", "--bogus"},
    };
    for (const auto& args : bad) {
        Options b;
        std::string why;
        EXPECT_EQ(
            parseOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), b, why),
            ParseResult::Error)
            << args.back();
        EXPECT_FALSE(why.empty());
    }
}

// The test's own caller: it frames its blocks by hand, byte for byte as a caller sends them.
struct Caller {
    int fd = -1;

    // Returns one byte as 0 to 255, or -1 after five silent seconds, at end of file or on an
    // error, so a failure cannot pass for data.
    int get() {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return -1;
        std::uint8_t b;
        return ::read(fd, &b, 1) == 1 ? b : -1;
    }
    void put(const Bytes& bytes) {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    void expect(const Bytes& bytes) {
        // A fatal assertion leaves just this helper, not the test that called it. After a mismatch
        // the remaining bytes stay unread, and later steps may fail because of it.
        for (auto want : bytes) ASSERT_EQ(get(), want);
    }
    // Built without frameItlBlock, so a framing mistake there cannot cancel itself out. crc16 is
    // shared with the node, which is why it has fixed vectors above.
    static Bytes frame(const Block& data) {
        Bytes out{0x01, 0x01, 0xFE};
        out.insert(out.end(), data.begin(), data.end());
        std::uint16_t crc = crc16(data.data(), data.size());
        out.push_back(crc >> 8);
        out.push_back(crc & 0xFF);
        out.push_back(0x04);
        return out;
    }
    // The rest of the block is blanks, so head must bring the NUL that ends its text, and must fit
    // in one block.
    static Block request(std::initializer_list<std::uint8_t> head) {
        Block b;
        b.fill(' ');
        std::copy(head.begin(), head.end(), b.begin());
        return b;
    }
    // A reply or request from the node, with its SYN pair when asked with W.
    Block reply(bool syn) {
        Block data{};
        if (syn) expect({0x16, 0x16});
        expect({0x01, 0x01, 0xFE});
        for (auto& b : data) b = static_cast<std::uint8_t>(get());
        // Declarators are evaluated left to right, so the high byte is read first; two get() calls
        // in one sum would have no fixed order. If both fail, the result is -257, which matches no
        // checksum.
        int high = get(), low = get();
        EXPECT_EQ(high * 256 + low, crc16(data.data(), data.size()));
        expect({0x04});
        return data;
    }
    // One file data block from the node; false when its checksum is wrong.
    bool dataBlock(bool syn, std::uint8_t number, Block& data) {
        // Nothing is acknowledged here: the test itself answers with ACK or NAK, which decides
        // whether the node goes on or sends the block again.
        if (syn) expect({0x16, 0x16});
        expect({0x01, number, static_cast<std::uint8_t>(255 - number)});
        for (auto& b : data) b = static_cast<std::uint8_t>(get());
        int high = get(), low = get();
        return high * 256 + low == crc16(data.data(), data.size());
    }
    // Stops after sending the I.D. The node's answer is left unread, so a test can expect either a
    // NAK or the ACK that agree() starts with.
    void stabilizeAndIdentify() {
        put(bytesOf("ATDT1\r"));  // a dial string the line passed on
        put({0x07, 0x0D, 0x45});
        expect({0xF8, 0xF2, 0xBA});
        put({0x06});
        put(frame(
            request({'1', '2', '3', '4', 0, 'H', 'o', 'm', 'e', ' ', 'B', 'a', 's', 'e', 0})));
    }
    // From the node's ACK of the I.D. to the caller's ACKs after the protocol reply.
    void agree(bool wx) {
        expect({0x06, 'C'});
        put(frame(wx ? request({'d', '2', 0, 0}) : request({'d', 0, 0})));
        expect({0x06});
        put({static_cast<std::uint8_t>(wx ? 'W' : 'C')});
        EXPECT_EQ(reply(wx)[0], 1);
        // Caller::frame adds no SYN pair, so in WXMODEM the pair for the caller's next block goes
        // out here, behind the ACKs.
        put(wx ? Bytes{0x06, 0x06, 0x16, 0x16} : Bytes{0x06, 0x06});
    }
    // The role reversal request and the node's GOOD.
    void reverse(bool wx) {
        // The two ACKs for the GOOD are left to the test, which sends them together with the start
        // letter for the node's first request.
        put(frame(request({201, 0})));
        expect({0x06});
        put({static_cast<std::uint8_t>(wx ? 'W' : 'C')});
        EXPECT_EQ(reply(wx)[0], 1);
    }
};

// The node's thread uses these members through this, so the object must stay in place until the
// join. start() overwrites quiet and timeout_s, whatever the test put there.
struct Call {
    Options options;
    std::vector<OwnRoom> rooms;
    Transcript transcript;
    SessionResult result;
    Caller caller;
    int nodeFd = -1;
    std::thread node;

    void start(bool faulty = true) {
        options.quiet = true;
        options.timeout_s = 5;
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        caller.fd = sv[0];
        nodeFd = sv[1];
        node = std::thread([this, faulty] {
            // Closing the node's end once the session is over gives the caller the end of file
            // that stops the reading loop in hangUp().
            result = runSession(nodeFd, options, rooms, faulty, transcript, nullptr);
            ::close(nodeFd);
        });
    }
    // Hangs up as a caller does once it has said all: nothing more is sent, and what the
    // node still answers is heard until it ends the call, so none of the caller's last
    // bytes is lost to a connection torn down under them.
    void hangUp() {
        ::shutdown(caller.fd, SHUT_WR);
        while (caller.get() >= 0) {
        }
        ::close(caller.fd);
        node.join();
    }
    // Compares whole lines, so "recv refusal" does not match a refusal line that goes on with a
    // text.
    bool saw(const std::string& line) const {
        return std::find(transcript.lines.begin(), transcript.lines.end(), line) !=
               transcript.lines.end();
    }
    ~Call() {
        // A fatal assertion can leave a test before its hangUp(), and destroying a thread that is
        // still joinable would terminate the program. After an explicit hangUp() this does
        // nothing.
        if (node.joinable()) hangUp();
    }
};

// Code 0 followed by blanks. The tests send the same block to refuse a request, to answer the mail
// check and to end the call.
const Bytes kEndBlock = Caller::frame(Caller::request({0x00}));

TEST(CitnodeCall, XmodemRoomReceivedOnceAndStored) {
    testsupport::TempDir dir;
    Call call;
    call.options.outDir = dir.path();
    call.start();
    Caller& c = call.caller;
    c.stabilizeAndIdentify();
    c.agree(false);

    // Unlike the protocol and role reversal requests, a room request gets no ACK of its own: the
    // next bytes from the node are the reply.
    c.put(Caller::frame(Caller::request({5, 'L', 'o', 'b', 'b', 'y', 0})));
    c.put({'C'});
    EXPECT_EQ(c.reply(false)[0], 1);
    c.expect({'C'});  // the node's start letter
    c.put({0x06, 0x06});
    // 200 bytes of spool text: 0x80 and LF on disk travel as NUL and CR.
    Bytes spool;
    // The text has LF but no CR, because CR LF would come back as LF and the stored file would no
    // longer equal spool.
    for (int i = 0; i < 200; ++i) spool.push_back(i % 50 == 49 ? '\n' : 'a' + i % 26);
    spool[10] = 0x80;
    spool.back() = 0x80;
    std::vector<Block> blocks = fileBlocks(spoolToWire(spool));
    ASSERT_EQ(blocks.size(), 2u);
    for (std::uint8_t n = 1; n <= 2; ++n) {
        Bytes frame{0x01, n, static_cast<std::uint8_t>(255 - n)};
        frame.insert(frame.end(), blocks[n - 1].begin(), blocks[n - 1].end());
        std::uint16_t crc = crc16(blocks[n - 1].data(), kBlockSize);
        frame.push_back(crc >> 8);
        frame.push_back(crc & 0xFF);
        if (n == 2) {  // damaged on the line first: NAKed, then taken
            Bytes damaged = frame;
            // Offset 50 lies in the data, behind the three header bytes, so number and complement
            // stay right and the checksum alone gives the damage away.
            damaged[50] ^= 0x20;
            c.put(damaged);
            c.expect({0x15});
        }
        c.put(frame);
        c.expect({0x06});
        // The node must acknowledge the repeat yet store the block once; the 256 bytes of
        // Lobby.raw below would otherwise be 384.
        if (n == 1) {  // as if the ACK had been lost: the same block again
            c.put(frame);
            c.expect({0x06});
        }
    }
    c.put({0x04});
    c.expect({0x06});
    c.put(kEndBlock);
    call.hangUp();

    EXPECT_TRUE(call.result.normal) << call.result.reason;
    EXPECT_TRUE(call.saw("recv I.D. 1234 Home Base"));
    EXPECT_TRUE(call.saw("recv protocol XMODEM-CRC"));
    EXPECT_TRUE(call.saw("recv repeated block 1"));
    EXPECT_TRUE(call.saw("recv bad block 2, sent NAK"));
    EXPECT_TRUE(call.saw("recv room Lobby 2 blocks"));
    EXPECT_TRUE(call.saw("recv end"));
    EXPECT_EQ(readAll(dir.file("Lobby")), spool);
    EXPECT_EQ(readAll(dir.file("Lobby.raw")).size(), 256u);
}

TEST(CitnodeCall, WxmodemRoleReversalSendsMailAndChecksMail) {
    Call call;
    Bytes mail;
    // 150 bytes fill one block and 22 bytes of a second. The rest is padding, so received[150] is
    // the NUL and the last byte a blank.
    for (int i = 0; i < 150; ++i) mail.push_back(i % 40 == 39 ? '\n' : 'M');
    mail.back() = 0x80;
    call.rooms.push_back({"Mail", mail});
    call.options.requestCheckMail = true;
    call.options.corruptBlock = 1;
    call.start();
    Caller& c = call.caller;
    c.stabilizeAndIdentify();
    c.agree(true);

    c.reverse(true);

    c.put({0x06, 0x06, 'W'});
    EXPECT_EQ(c.reply(true)[0], 1);  // the node's Mail room
    c.put({0x06, 0x06, 0x16, 0x16});
    c.put(Caller::frame(Caller::request({1, 0})));
    c.expect({0x06});
    c.put({'W'});
    Bytes received;
    Block data;
    EXPECT_FALSE(c.dataBlock(true, 1, data));  // spoiled on purpose
    // The NAK makes the node send block 1 again, this time intact, under the same number.
    c.put({0x15});
    ASSERT_TRUE(c.dataBlock(true, 1, data));
    received.insert(received.end(), data.begin(), data.end());
    c.put({0x06});
    ASSERT_TRUE(c.dataBlock(true, 2, data));
    received.insert(received.end(), data.begin(), data.end());
    c.put({0x06});
    c.expect({0x04});
    c.put({0x06});
    Bytes wire = spoolToWire(mail);
    EXPECT_TRUE(std::equal(wire.begin(), wire.end(), received.begin()));
    EXPECT_EQ(received[wire.size()], 0x00);
    EXPECT_EQ(received.back(), ' ');

    c.put({0x06, 0x06, 'W'});
    EXPECT_EQ(c.reply(true)[0], 6);  // CHECK MAIL, answered at the start of the next pass
    c.put({0x06, 0x06});
    c.put(Caller::frame(Caller::request({1, 0})));
    // The node asks for this block with C, although the call runs in WXMODEM.
    c.expect({'C'});
    c.put(kEndBlock);
    c.expect({0x06});
    c.put({0x06, 0x06, 'W'});
    EXPECT_EQ(c.reply(true)[0], 0);  // no more requests
    c.put({0x06, 0x06, 0x16, 0x16});
    c.put(kEndBlock);
    c.put(kEndBlock);
    call.hangUp();

    EXPECT_TRUE(call.result.normal) << call.result.reason;
    EXPECT_TRUE(call.saw("recv protocol WXMODEM"));
    EXPECT_TRUE(call.saw("no ACK for block 1"));
    EXPECT_TRUE(call.saw("sent room Mail 2 blocks"));
    EXPECT_TRUE(call.saw("recv mail confirmation"));
    // The two closing blocks are counted. The identical block sent at the mail check is logged as
    // a mail confirmation instead.
    EXPECT_EQ(std::count(call.transcript.lines.begin(), call.transcript.lines.end(), "recv end"),
              2);
}

TEST(CitnodeCall, NaksIdThenRefusesRoom) {
    Call call;
    // The first I.D. comes from stabilizeAndIdentify() and the second from below; both are NAKed,
    // and agree() reads the ACK of the third.
    call.options.nakId = 2;
    // Lower case on purpose: the caller asks for "Tech" and must be refused all the same, with its
    // own spelling in the transcript.
    call.options.refuseRooms = {"tech"};
    call.start();
    Caller& c = call.caller;
    c.stabilizeAndIdentify();
    Bytes id = Caller::frame(Caller::request({'1', 0, 'X', 0}));
    c.expect({0x15});
    c.put(id);
    c.expect({0x15});
    c.put(id);
    c.agree(false);
    c.put(Caller::frame(Caller::request({5, 'T', 'e', 'c', 'h', 0})));
    c.put({'C'});
    Block refusal = c.reply(false);
    EXPECT_EQ(refusal[0], 0);
    EXPECT_EQ(blockText(refusal), "No such room");
    c.put(kEndBlock);
    call.hangUp();

    EXPECT_TRUE(call.result.normal) << call.result.reason;
    EXPECT_EQ(
        std::count(call.transcript.lines.begin(), call.transcript.lines.end(), "sent NAK for I.D."),
        2);
    EXPECT_TRUE(call.saw("refused room Tech"));
}

// Compaction is refused with an answer the node acknowledges; an unknown code makes the
// caller refuse and end, which is still a normal end of the call.
TEST(CitnodeCall, RefusedRequestsDuringRoleReversal) {
    Call call;
    call.options.sendCodes = {10, 201};
    call.start();
    Caller& c = call.caller;
    c.stabilizeAndIdentify();
    c.agree(false);
    c.reverse(false);

    c.put({0x06, 0x06, 'C'});
    EXPECT_EQ(c.reply(false)[0], 10);
    c.put({0x06, 0x06});
    c.put(kEndBlock);  // refusal
    c.expect({0x06});
    c.put({0x06, 0x06, 'C'});
    EXPECT_EQ(c.reply(false)[0], 201);
    Block unknown = Caller::request({0});
    // The text shows the code as a signed byte: 201 - 256 = -55.
    std::string text = "<-55> Unknown FR request.";
    std::copy(text.begin(), text.end(), unknown.begin() + 1);
    unknown[1 + text.size()] = 0;
    // Here the refusal goes out ahead of the two ACKs, the other way round from the answer to code
    // 10.
    c.put(Caller::frame(unknown));
    c.put({0x06, 0x06});
    c.put(kEndBlock);
    c.put(kEndBlock);
    call.hangUp();

    EXPECT_TRUE(call.result.normal) << call.result.reason;
    EXPECT_TRUE(call.saw("sent request code 10"));
    EXPECT_TRUE(call.saw("recv refusal"));
    EXPECT_TRUE(call.saw("recv refusal <-55> Unknown FR request."));
    EXPECT_TRUE(call.saw("recv end"));
}

TEST(CitnodeCall, DropAtProtocolEndsTheCallAbnormally) {
    Call call;
    call.options.dropAt = Step::Protocol;
    call.start();
    Caller& c = call.caller;
    c.stabilizeAndIdentify();
    c.expect({0x06, 'C'});
    c.put(Caller::frame(Caller::request({'d', 0, 0})));
    // get() also gives -1 for mere silence, so the reason checked below is what ties the end of
    // the call to this step.
    EXPECT_EQ(c.get(), -1);  // the line is gone
    call.hangUp();
    EXPECT_FALSE(call.result.normal);
    EXPECT_EQ(call.result.reason, "dropped the line at protocol");
}

}  // namespace
