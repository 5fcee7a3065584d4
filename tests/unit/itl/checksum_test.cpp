// Block checksum, request block contents and the debug dump: no line needed.
#include <gtest/gtest.h>

#include <string>

#include "netcall/itl/blocks.h"
#include "netcall/itl/requests.h"
#include "netcall/netcall.h"
#include "tests/support/support.h"

namespace {

std::string bytes(const ItlBlock& b) { return std::string(b.begin(), b.end()); }

TEST(BlockChecksum, KnownVectors) {
    const std::string abc = "abc", digits = "123456789";
    EXPECT_EQ(blockChecksum(reinterpret_cast<const uint8_t*>(abc.data()), 3), 0x9DD6);
    // 0x31C3 is the well-known check value of CRC-16/XMODEM for these nine digits. That CRC starts
    // from 0, which is also why a length of 0 gives 0 below.
    EXPECT_EQ(blockChecksum(reinterpret_cast<const uint8_t*>(digits.data()), 9), 0x31C3);
    ItlBlock good;
    good.fill(' ');
    good[0] = 0x01;
    good[1] = 0x00;
    EXPECT_EQ(blockChecksum(good), 0xECE8);
    EXPECT_EQ(blockChecksum(good.data(), 0), 0);
}

TEST(RequestBlocks, StandardLayouts) {
    Netcall nc;
    nc.netList.localNodeId = "12";
    nc.netList.localNodeName = "Abc";
    struct Case {
        int type;
        std::string head;
    } cases[] = {
        {requestGood, std::string("\x01\x00", 2)},
        {requestId, std::string("12\0Abc\0", 7)},
        {requestXmodemCrc, std::string("d\0\0", 3)},
        {requestRoleReversal, std::string("\xC9\x00", 2)},
        {requestBlank, ""},
        {requestTerminate, std::string("\0", 1)},
        {requestWxmodem, std::string("d2\0\0", 4)},
        {requestCheckMail, std::string("\x06\x00", 2)},
    };
    for (const Case& c : cases) {
        ItlBlock block;
        // The block is not initialised, so the comparison also shows that the builder fills all
        // 128 bytes. For the I.D. that is 7 bytes of fields and 121 spaces.
        buildRequestBlock(nc, c.type, block);
        EXPECT_EQ(bytes(block), c.head + std::string(128 - c.head.size(), ' ')) << "type " << c.type;
    }
}

// The two fields hold 126 characters together: the I.D. stays whole, the name is cut.
TEST(RequestBlocks, IdentityThatDoesNotFitKeepsTheIdWhole) {
    Netcall nc;
    nc.netList.localNodeId = std::string(79, '9');
    nc.netList.localNodeName = std::string(79, 'N');
    ItlBlock block;
    buildRequestBlock(nc, requestId, block);
    // 79 + 1 + 47 + 1 = 128: each field keeps its NUL, and the name gives up 32 of its 79
    // characters.
    EXPECT_EQ(bytes(block), std::string(79, '9') + '\0' + std::string(47, 'N') + '\0');

    nc.netList.localNodeId = std::string(60, '1');
    nc.netList.localNodeName = std::string(66, 'x');  // exactly fits
    buildRequestBlock(nc, requestId, block);
    EXPECT_EQ(bytes(block), std::string(60, '1') + '\0' + std::string(66, 'x') + '\0');
}

TEST(DumpBlock, ShowsCodeSignedAndControlBytesAsCarets) {
    testsupport::ConsoleCapture console;
    ItlBlock block;
    block.fill('A');
    block[0] = 201;
    block[1] = 0x05;
    block[2] = 0x00;
    block[3] = 0xC9;  // 201 + 64 wraps to 9
    block[4] = 0x7F;
    dumpBlock(block);
    // The code 201 prints signed, 201 - 256 = -55, and is not repeated in the data. A control byte
    // shows as a caret and the byte plus 64, so 0x05 becomes ^E. 0xC9 is negative as a signed byte
    // and counts as one too, while 0x7F passes as it is. 123 letters fill up the 127 data bytes.
    std::string expected = "\nITL BLOCK Code -55  Data=\n^E^@^\t\x7F" + std::string(123, 'A') + "\n";
    EXPECT_EQ(console.text(), expected);
}

TEST(ReplyText, StopsAtNulOrLimit) {
    ItlBlock block;
    block.fill(' ');
    block[0] = 0;
    std::string text = "No room here";
    std::copy(text.begin(), text.end(), block.begin() + 1);
    // The NUL keeps the padding spaces out of the text. Byte 0 is the code, so the text can be at
    // most 127 bytes long.
    block[1 + text.size()] = 0;
    EXPECT_EQ(replyText(block), text);
    EXPECT_EQ(replyText(block, 5), "No ro");
    block.fill('z');  // no NUL at all: the text runs to the end of the block
    EXPECT_EQ(replyText(block).size(), 127u);
}

}  // namespace
