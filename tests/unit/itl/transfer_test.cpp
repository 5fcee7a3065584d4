// sendFile and receiveFile against a scripted remote: framing, numbering, translation, retries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dos/file.h"
#include "common/serial/serial.h"
#include "netcall/itl/transfer.h"
#include "tests/support/itl_remote.h"

namespace {

using namespace itltest;

const std::string ACK = "\x06", NAK = "\x15", EOT = "\x04", SYN2 = "\x16\x16";

// The data blocks a sender must make of a file.
std::vector<std::string> blocksOf(const std::string& file) {
    std::string wire = toWire(file);
    std::vector<std::string> blocks;
    size_t at = 0;
    // The body runs at least once, so an empty file still gives one block, a NUL and 127 spaces.
    do {
        blocks.push_back(padded(wire.substr(at, 128)));
        at += 128;
    } while (at < wire.size());
    // A file that is an exact multiple of 128 ends in a full block: no NUL, no spaces and no extra
    // block after it.
    if (!wire.empty() && wire.size() % 128 == 0) blocks.back() = wire.substr(wire.size() - 128);
    return blocks;
}

// Writes the content into the session's temporary directory and opens it for reading, as sendFile
// expects. The Session must outlive the returned file.
dos::File spoolFile(Session& s, const std::string& content) {
    testsupport::writeHostFile(s.dir.file("TMP/SPOOL012.000"), content);
    return dos::File::openHost(s.dir.file("TMP/SPOOL012.000"), "r", dos::CtrlZ::isData);
}

// The letters repeat every 26 bytes, which does not divide 128, so neighbouring blocks differ: the
// second starts with 'y' (128 = 4 * 26 + 24). A block sent twice or out of order would not match.
std::string counting(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

// The expected blocks are spelled out by hand. They first prove blocksOf(), which later tests rely
// on, and then the bytes sendFile puts on the line.
TEST(SendFile, BlockFraming) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> blocks;
    } cases[] = {
        {"200 bytes", counting(200), {counting(128), padded(counting(200).substr(128))}},
        {"exactly 128 bytes", counting(128), {counting(128)}},
        {"empty", "", {padded("")}},
        {"line feed and 0x80 at a block's first byte", counting(128) + "\n\x80z" + "\n",
         {counting(128), padded(std::string("\r\0z\r", 4))}},
        {"a line feed first", "\nab\x80", {padded(std::string("\rab\0", 4))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(blocksOf(c.file), c.blocks);
        Session s;
        std::string expected;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            // Numbers start at 1. The frames carry no EOT; it follows alone once the last block is
            // acknowledged.
            std::string f = frame(c.blocks[i], static_cast<int>(i + 1), false);
            s.remote->on(f, ACK);
            expected += f;
        }
        s.remote->on(EOT, ACK);
        dos::File file = spoolFile(s, c.file);
        EXPECT_EQ(sendFile(s.nc, file), 1);
        EXPECT_EQ(s.remote->sent(), expected + EOT);
        // Every block was acknowledged the first time, so no retry line may appear.
        EXPECT_EQ(s.console().find("Try"), std::string::npos);
        EXPECT_NE(s.console().find("Sending Block #" + std::to_string(c.blocks.size()) + "...\r"), std::string::npos);
    }
}

// The number on the wire is one byte, while the console shows the full count. 256 full blocks and
// 5 more bytes make 257 blocks, enough to pass the wrap.
TEST(SendFile, Block256IsNumberedZeroAndTheCountGoesOn) {
    Session s;
    const std::string content = counting(256 * 128 + 5);
    std::vector<std::string> blocks = blocksOf(content);
    ASSERT_EQ(blocks.size(), 257u);
    for (size_t i = 0; i < blocks.size(); ++i) s.remote->on(frame(blocks[i], static_cast<int>(i + 1), false), ACK);
    s.remote->on(EOT, ACK);
    dos::File file = spoolFile(s, content);
    EXPECT_EQ(sendFile(s.nc, file), 1);
    // Each frame is 133 bytes, so block 256 starts at 255 * 133 with number 0x00 and complement
    // 0xFF. Block 257 then carries 0x01 and 0xFE, the same as block 1.
    EXPECT_EQ(s.remote->sent().substr(255 * 133, 3), std::string("\x01\x00\xFF", 3));
    EXPECT_EQ(s.remote->sent().substr(256 * 133, 3), std::string("\x01\x01\xFE", 3));
    EXPECT_NE(s.console().find("Sending Block #256...\rSending Block #257...\r"), std::string::npos);
}

TEST(SendFile, WxmodemPutsTwoSynsBeforeEveryBlock) {
    Session s;
    s.nc.transferMode = wxmodem;
    // 130 bytes make two blocks, so the SYN pair is checked on a later block as well as on the
    // first.
    const std::string content = counting(130);
    std::vector<std::string> blocks = blocksOf(content);
    std::string expected;
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::string f = SYN2 + frame(blocks[i], static_cast<int>(i + 1), false);
        s.remote->on(f, ACK);
        expected += f;
    }
    s.remote->on(EOT, ACK);
    dos::File file = spoolFile(s, content);
    EXPECT_EQ(sendFile(s.nc, file), 1);
    // The closing EOT goes out bare; only the blocks get the SYN pair.
    EXPECT_EQ(s.remote->sent(), expected + EOT);
}

// Only a NAK or 5000 ms without an ACK causes a resend. The retry line shows the last byte
// received in decimal: 021 is NAK, 067 is the stray 'C' and 000 means nothing came.
TEST(SendFile, AnswersToABlock) {
    const std::string block = padded("one short block");
    const std::string f = frame(block, 1, false);
    struct Case {
        const char* name;
        std::string firstAnswer;  // to the first transmission
        std::string later;        // sent 700 ms after that answer
        int sends;                // transmissions of the block
        int64_t resendAfterMs;    // virtual time between the first two sends
        const char* tryLine;
    } cases[] = {
        {"ACK", ACK, "", 1, 0, nullptr},
        {"NAK already held resends at once", NAK, "", 2, 0, "\nTry 1:  GOT 021 NOT ACK, RESENDING BLOCK 1...\a\n\n"},
        // A stray byte is no answer: the wait goes on and the ACK after it delivers the block.
        {"stray byte then ACK", "C", ACK, 1, 0, nullptr},
        {"stray byte and nothing else", "C", "", 2, 5000, "\nTry 1:  GOT 067 NOT ACK, RESENDING BLOCK 1...\a\n\n"},
        {"silence", "", "", 2, 5000, "\nTry 1:  GOT 000 NOT ACK, RESENDING BLOCK 1...\a\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        // The first answer has no delay, so it is waiting as soon as the block is out. The later
        // one comes 700 ms on, well inside the 5000 ms wait.
        s.remote->on(f, c.firstAnswer, 0).then(c.later, 700);
        // Added only when a second transmission is expected. Otherwise the script would stop here
        // waiting for it and never answer the EOT.
        if (c.sends == 2) s.remote->on(f, ACK);
        s.remote->on(EOT, ACK);
        dos::File file = spoolFile(s, "one short block");
        EXPECT_EQ(sendFile(s.nc, file), 1);
        std::string expected;
        for (int i = 0; i < c.sends; ++i) expected += f;
        EXPECT_EQ(s.remote->sent(), expected + EOT);
        // Index 133 is the first byte of the second transmission, so the difference is the time
        // from the start of one send to the start of the next.
        if (c.sends == 2) { EXPECT_EQ(s.remote->sentAt(133) - s.remote->sentAt(0), c.resendAfterMs); }
        if (c.tryLine) {
            EXPECT_NE(s.console().find(c.tryLine), std::string::npos);
        } else {
            EXPECT_EQ(s.console().find("Try"), std::string::npos);
        }
    }
}

// The remote never answers. After the tenth try the call returns 0 without an EOT, although the
// retry line for that try still says the block is being resent.
TEST(SendFile, TenTriesWithoutAckFail) {
    Session s;
    dos::File file = spoolFile(s, "x");
    EXPECT_EQ(sendFile(s.nc, file), 0);
    const std::string f = frame(padded("x"), 1, false);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += f;
    EXPECT_EQ(s.remote->sent(), expected);  // no EOT
    EXPECT_NE(s.console().find("\nTry 10:  GOT 000 NOT ACK, RESENDING BLOCK 1...\a\n\n"
                               "\nTOO MANY ERRORS IN TRASMISSION\a\n"),
              std::string::npos);
    // Ten waits of 5000 ms each; sending the bytes takes no virtual time.
    EXPECT_EQ(s.clock.nowMs(), 50000);
}

// Once all blocks are acknowledged the file counts as sent, so a missing answer to the EOT still
// returns 1. The debug line is the only difference.
TEST(SendFile, EndOfFileAnsweredOrNot) {
    for (bool answered : {true, false}) {
        Session s;
        s.nc.options.debugMode = true;
        s.remote->on(frame(padded("x"), 1, false), ACK);
        if (answered) s.remote->on(EOT, ACK);
        dos::File file = spoolFile(s, "x");
        EXPECT_EQ(sendFile(s.nc, file), 1);
        EXPECT_EQ(s.console().find("\nACK received: Room file successfully transmitted!\n") != std::string::npos,
                  answered);
    }
}

// --- receiving ---

struct Receiving : Session {
    // Opened for writing in the session's directory, which exists by now because the base is built
    // before this member.
    dos::File spool = dos::File::openHost(dir.file("TMP/SPOOL.IN"), "w", dos::CtrlZ::isData);
    // What the receiver stored, read back from disk. The file is closed first so that nothing is
    // still buffered; receiveFile may have closed it already, as it does after a failed block.
    std::string received() {
        if (spool.isOpen()) spool.close();
        return hostFile("TMP/SPOOL.IN");
    }
};

TEST(ReceiveFile, BlocksAreTranslatedAndAcknowledged) {
    Receiving s;
    // 10 + 12 + 106 = 128 bytes, a full block without padding.
    const std::string b1 = "Room text\rsecond line\r" + repeat('q', 106);
    const std::string b2 = padded(std::string("end\r\0", 5));
    // The 'x' stands where a SOH or EOT is expected. It must be passed over without a NAK, as the
    // bytes checked below show.
    s.remote->on("C", "x" + frame(b1, 1, false));  // a stray header byte is skipped
    s.remote->on(ACK, frame(b2, 2, false));
    s.remote->on(ACK, EOT);
    EXPECT_EQ(receiveFile(s.nc, "Tech", s.spool), 1);
    // One ACK for each block and none for the EOT; sendRoom and sendFile do not answer it here
    // either.
    EXPECT_EQ(s.remote->sent(), "C" + ACK + ACK);
    // The padding of the last block is stored too: its NULs become 0x80 and its spaces stay.
    EXPECT_EQ(s.received(), spoolOnDisk(b1 + b2));
    EXPECT_NE(s.console().find("Receiving Block #1...\rReceiving Block #2...\r"), std::string::npos);
}

TEST(ReceiveFile, WxmodemSkipsTheSynPair) {
    Receiving s;
    s.nc.transferMode = wxmodem;
    const std::string b1 = padded("wx data\r");
    s.remote->on("W", SYN2 + frame(b1, 1, false));
    // A SYN pair comes before the EOT as well, so the receiver has to skip it there too.
    s.remote->on(ACK, SYN2 + EOT);
    EXPECT_EQ(receiveFile(s.nc, "Tech", s.spool), 1);
    EXPECT_EQ(s.remote->sent(), "W" + ACK);
    EXPECT_EQ(s.received(), spoolOnDisk(b1));
}

// Our ACK of block 1 was lost: the remote sends block 1 again. It is acknowledged again and
// stored once.
TEST(ReceiveFile, RepeatedBlockAfterALostAckIsStoredOnce) {
    Receiving s;
    const std::string b1 = repeat('1', 128), b2 = padded("22");
    s.remote->on("C", frame(b1, 1, false));
    s.remote->on(ACK, frame(b1, 1, false));
    s.remote->on(ACK, frame(b2, 2, false));
    s.remote->on(ACK, EOT);
    EXPECT_EQ(receiveFile(s.nc, "Tech", s.spool), 1);
    // Three ACKs for two stored blocks. Without the second one the remote would go on sending
    // block 1.
    EXPECT_EQ(s.remote->sent(), "C" + ACK + ACK + ACK);
    EXPECT_EQ(s.received(), spoolOnDisk(b1 + b2));
}

// Only a block equal to the one written before in number, complement and data is a resend;
// every other block is written and acknowledged, whatever its number says.
TEST(ReceiveFile, OnlyATrueResendIsStoredOnce) {
    const std::string b1 = repeat('1', 128), b2 = repeat('2', 128), b3 = padded("33");
    std::string badComplement = frame(b1, 1, false);
    // The complement of number 1 is 0xFE, so this frame differs from the first only in that byte.
    // It is expected to be acknowledged and stored again: a wrong complement does not reject a
    // block, it only keeps it from counting as a resend.
    badComplement[2] = '\x00';
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // each sent once the one before is acknowledged
        std::string stored;
    } cases[] = {
        {"number byte damaged into the previous block's", {frame(b1, 1, false), frame(b2, 1, false), frame(b3, 3, false)},
         b1 + b2 + b3},
        {"a remote numbering every block 1", {frame(b1, 1, false), frame(b2, 1, false), frame(b3, 1, false)},
         b1 + b2 + b3},
        {"same number and data, complement not matching", {frame(b1, 1, false), badComplement}, b1 + b1},
        {"same data under the next number", {frame(b1, 1, false), frame(b1, 2, false)}, b1 + b1},
        {"a resend after a lost ACK, then the next block", {frame(b1, 1, false), frame(b1, 1, false), frame(b2, 2, false)},
         b1 + b2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiving s;
        std::string answers = "C";
        for (const std::string& f : c.frames) {
            // The opening "C" releases the first frame, and the ACK of the frame before releases
            // each later one.
            s.remote->on(answers.size() == 1 ? "C" : ACK, f);
            // A resend that is not stored still gets its ACK, so the answers grow by one for every
            // frame.
            answers += ACK;
        }
        s.remote->on(ACK, EOT);
        EXPECT_EQ(receiveFile(s.nc, "Tech", s.spool), 1);
        EXPECT_EQ(s.remote->sent(), answers);
        EXPECT_EQ(s.received(), spoolOnDisk(c.stored));
    }
}

// Both header bytes show as signed 8-bit numbers; a byte after the SYN pair that is neither
// SOH nor EOT is skipped like any other.
TEST(ReceiveFile, WxmodemHeaderCharsShownSigned) {
    Receiving s;
    s.nc.options.debugMode = true;
    s.nc.transferMode = wxmodem;
    // 0xC9 is 201, shown as 201 - 256 = -55. After it is skipped the receiver looks for a whole
    // new SYN pair, so both header lines are printed twice. The EOT then ends a file without any
    // blocks, which still returns 1.
    s.remote->on("W", SYN2 + "\xC9" + SYN2 + EOT);
    EXPECT_EQ(receiveFile(s.nc, "Tech", s.spool), 1);
    // the second SYN is echoed as it is taken
    EXPECT_NE(s.console().find("\nFirst header char was 22\n\x16Second header char was -55 (WXMODEM)\n"
                               "\nFirst header char was 22\n\x16Second header char was 4 (WXMODEM)\n"),
              std::string::npos);
}

TEST(ReceiveFile, BlockNumberShownSigned) {
    Receiving s;
    // 200 is shown as 200 - 256 = -56. A first block with this number is accepted all the same,
    // since the numbers need not start at 1.
    s.remote->on("C", frame(padded("z"), 200, false));
    s.remote->on(ACK, EOT);
    EXPECT_EQ(receiveFile(s.nc, "Tech", s.spool), 1);
    EXPECT_NE(s.console().find("Receiving Block #-56...\r"), std::string::npos);
}

// Ten bad checksums in a row give up the whole call, not just the file: the spool is closed, DTR
// drops, the serial port is closed and the log gets a line with the time. Nothing of the bad block
// reaches the disk.
TEST(ReceiveFile, FailedBlockHangsUpClosesAndLogs) {
    Receiving s;
    const std::string bad = frame(padded("bad"), 1, false, true);
    s.remote->on("C", bad);
    for (int i = 0; i < 9; ++i) s.remote->on(NAK, bad);
    EXPECT_EQ(receiveFile(s.nc, "Tech", s.spool), 0);
    EXPECT_FALSE(s.spool.isOpen());
    EXPECT_FALSE(s.remote->dtr());
    EXPECT_FALSE(serialPortOpen());
    // stamp() reads the clock after the call, so this holds only because the failed attempts end
    // within the same minute.
    EXPECT_EQ(s.log(), logged(stamp() + " Too many errors receiving Tech."));
    EXPECT_EQ(s.received(), "");
}

// A remote that sends nothing at all ends the program instead of returning 0. The session's
// endThrows turns that end into a ProgramEnd the test can catch, here with status 0.
TEST(ReceiveFile, SilentRemoteEndsTheSession) {
    Receiving s;
    try {
        receiveFile(s.nc, "Tech", s.spool);
        // Reached only if the call comes back, which would mean the silence was taken for an
        // ordinary failure.
        FAIL() << "receiveFile returned";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_NE(s.console().find("Net session aborted!"), std::string::npos);
}

}  // namespace
