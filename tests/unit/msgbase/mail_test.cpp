// Mail room scrambling: the store and read rules, the key setting, bodies through the appender.
#include "common/dos/file.h"
#include "tests/unit/msgbase/fixture.h"

using namespace msgbase_test;

namespace {

// A setting replaces the built-in key only if it has exactly 17 characters, each in the printable
// 7-bit range. The last case begins with '~' and a space, the two ends of that range, and is
// accepted. A null pointer falls back to the built-in key like a wrong length does.
TEST(MailKey, SettingIsUsedOnlyWhenItIsSeventeenPrintableCharacters) {
    const std::string builtIn = "VelmoraMailKey#17";
    EXPECT_EQ(builtIn.size(), 17u);
    const struct {
        const char* setting;
        std::string key;
    } cases[] = {
        {nullptr, builtIn},
        {"", builtIn},
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},
        {"ABCDEFGHIJKLMNOP", builtIn},     // 16
        {"ABCDEFGHIJKLMNOPQR", builtIn},   // 18
        {"ABCDEFGH\tJKLMNOPQ", builtIn},   // a control character
        {"ABCDEFGH\xE9JKLMNOPQ", builtIn}, // an 8-bit character
        {"~ !\"#$%&'()*+,-./", "~ !\"#$%&'()*+,-./"},
    };
    for (const auto& c : cases) EXPECT_EQ(mailKeyFrom(c.setting), c.key);
    EXPECT_EQ(mailKey().size(), 17u);
}

TEST(MailScrambling, StoreAndReadRules) {
    const std::string& key = mailKey();
    // Forty positions run through the 17-character key twice and six places into a third pass, so
    // the wrap of p % 17 is covered.
    for (long p = 0; p < 40; ++p) {
        uint8_t k = uint8_t(key[size_t(p % 17)]);
        for (int c = 0; c < 255; ++c) {
            SCOPED_TRACE(testing::Message() << "position " << p << " byte " << c);
            uint8_t t = scrambleMailByte(uint8_t(c), p);
            ASSERT_NE(t, 0xFF);
            // The XOR result moves up one bit and the freed lowest bit is set: 0x41 becomes 0x82,
            // stored as 0x83. Seven one bits would give 0xFF, which ends a record, so 0xFE is
            // stored instead.
            uint8_t rule = uint8_t((c ^ k) << 1);
            if (((c ^ k) & 0x7F) == 0x7F)
                EXPECT_EQ(t, 0xFE);  // would be the separator
            else if (rule == 0x0C)
                EXPECT_EQ(t, 0x0C);  // lowest bit stays clear
            else
                EXPECT_EQ(t, rule | 1);
            // The shift pushes bit 7 out, so c and c + 128 are stored alike. The lowest stored bit
            // carries no data, which is why 0xFE and 0x0C still read back correctly.
            EXPECT_EQ(unscrambleMailByte(t, p), c & 0x7F);  // bytes 128..254 lose bit 7
        }
        EXPECT_EQ(scrambleMailByte(0xFF, p), 0xFF);
        EXPECT_EQ(unscrambleMailByte(0xFF, p), 0xFF);
        // The byte whose XOR with its key character is 6 is stored as 0x0C.
        EXPECT_EQ(scrambleMailByte(uint8_t(k ^ 6), p), 0x0C);
    }
}

using MailRoomTest = MessageBaseTest;

TEST_F(MailRoomTest, BodyIsScrambledAndReadsBack) {
    loadRooms({"Lobby,1,0,0", "Mail,0,0,0"});
    std::string body;
    for (int c = 0; c < 256; ++c) body.push_back(char(c));
    body += "Sysop, see you at the meeting.\n";
    ASSERT_EQ(append(1, body, "Meeting"), 1);

    const std::string header = recordBytes(1, "Mail", "", "Meeting");
    const std::string stored = data(1);
    ASSERT_EQ(stored.size(), header.size() + body.size());
    EXPECT_EQ(stored.substr(0, header.size()), header);  // the header is not scrambled
    EXPECT_EQ(stored.find('\xFF'), std::string::npos);

    ASSERT_TRUE(openRoom(base, 1));
    ASSERT_EQ(seekMessage(base, 0), 0);
    std::string line;
    base.roomDataFile.getc();
    // After the type byte come ten header lines: number, author, an empty line, date, room, an
    // empty line, subject and three empty ones. Copying has to start exactly at the first body
    // byte.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(readRecordLine(base.roomDataFile, line, 80));
    {
        // The inner block destroys the output file before get() reads it back.
        dos::File out = dos::File::openHost(dir.file("read"), "wb");
        copyMessageBody(base.roomDataFile, out, mailRoom);
    }
    std::string expected;
    for (char c : body) expected.push_back(char((c == char(0xFF) ? 0xFE : c) & 0x7F));  // 0xFF goes in as 0xFE
    EXPECT_EQ(get("read"), expected);
}

}  // namespace
