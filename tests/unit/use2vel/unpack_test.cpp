// Unpacking msgs.zip: entry lookup, refused names, sizes and damaged archives.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/usenet/transcript_format.h"
#include "tests/support/support.h"
#include "tests/unit/use2vel/board.h"
#include "use2vel/unpack.h"

namespace {

using namespace use2veltest;
using testsupport::readHostFile;
using testsupport::writeHostFile;

TEST(EntryName, OnlyNamesInsideTheDirectoryAreSafe) {
    struct Case { const char* name; bool safe; };
    const Case cases[] = {
        {"msgs.tmp", true},         {"MSGS.TMP", true},          {"news/msgs.tmp", true},
        {"a..b/msgs.tmp", true},    {"../msgs.tmp", false},      {"news/../../msgs.tmp", false},
        {"..\\msgs.tmp", false},    {"/tmp/msgs.tmp", false},    {"\\msgs.tmp", false},
        {"C:msgs.tmp", false},      {"c:\\news\\msgs.tmp", false}, {"", false},
        {"news/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(safeEntryName(c.name), c.safe) << c.name;
}

class Unpack : public ::testing::Test {
protected:
    std::string tmp() const { return readHostFile(board.file("NEWS/msgs.tmp")); }
    // The text is staged in the board's root, not in NEWS, so only the archive appears beside
    // msgs.tmp. The default entry name is upper case, which makes each default call depend on the
    // lookup ignoring case.
    void packTranscript(const std::string& text, const std::string& entry = "MSGS.TMP") {
        writeHostFile(board.file("staged"), text);
        zipWithInfoZip(board.file("NEWS/msgs.zip"), board.file("staged"), entry);
    }
    UnpackResult unpack(int64_t limit = defaultUnzipLimit) { return unpackArticles("NEWS\\", limit); }
    Board board;
    void SetUp() override { std::filesystem::create_directories(board.file("NEWS")); }
};

TEST_F(Unpack, EntryFoundIgnoringCaseOverwritesAnOlderFile) {
    // The older text is the longer one, so a write that failed to truncate would leave its tail
    // behind and fail the comparison.
    board.write("NEWS/msgs.tmp", "old transcript, much longer than the new one\n");
    packTranscript("new transcript\n");
    EXPECT_EQ(unpack(), UnpackResult::unpacked);
    EXPECT_EQ(tmp(), "new transcript\n");
    EXPECT_EQ(board.output(), "");
}

TEST_F(Unpack, EntryInAFolderLandsInTheDirectory) {
    zipWithPython(board.file("NEWS/msgs.zip"), "spool/Msgs.Tmp", "from a folder\n");
    EXPECT_EQ(unpack(), UnpackResult::unpacked);
    EXPECT_EQ(tmp(), "from a folder\n");
    // Only the last part of the entry's name is used; its folder must not be created.
    EXPECT_FALSE(board.exists("NEWS/spool"));
}

TEST_F(Unpack, ClimbingEntryRefusedAndNothingWrittenOutside) {
    board.write("NEWS/msgs.tmp", "older\n");
    zipWithPython(board.file("NEWS/msgs.zip"), "../msgs.tmp", "escaped\n");
    EXPECT_EQ(unpack(), UnpackResult::refusedName);
    EXPECT_NE(board.output().find("Entry '../msgs.tmp' of NEWS\\msgs.zip refused"), std::string::npos)
        << board.output();
    // From NEWS, "../msgs.tmp" would resolve to the board's root, so that is where an escaped file
    // would show up.
    EXPECT_FALSE(board.exists("msgs.tmp"));
    EXPECT_EQ(tmp(), "older\n");
}

TEST_F(Unpack, ArchiveWithoutTheEntry) {
    packTranscript("something else\n", "README.TXT");
    EXPECT_EQ(unpack(), UnpackResult::noEntry);
    EXPECT_NE(board.output().find("No msgs.tmp in NEWS\\msgs.zip"), std::string::npos);
    EXPECT_FALSE(board.exists("NEWS/msgs.tmp"));
}

TEST_F(Unpack, NoArchiveLeavesAnExistingFile) {
    board.write("NEWS/msgs.tmp", "placed by hand\n");
    EXPECT_EQ(unpack(), UnpackResult::noArchive);
    EXPECT_EQ(tmp(), "placed by hand\n");
}

TEST_F(Unpack, EntryLargerThanTheLimitRefused) {
    // The limit is inclusive: 5000 bytes are refused at 4999 and unpacked at 5000.
    packTranscript(std::string(5000, 'x'));
    EXPECT_EQ(unpack(4999), UnpackResult::tooLarge);
    EXPECT_NE(board.output().find("too large: 5000 bytes (limit 4999"), std::string::npos) << board.output();
    EXPECT_FALSE(board.exists("NEWS/msgs.tmp"));
    EXPECT_EQ(unpack(5000), UnpackResult::unpacked);
}

TEST_F(Unpack, LimitSetting) {
    // nullopt stands for an unset variable, distinct from an empty one. Zero, negative and partly
    // numeric values all give the default, so "12k" is not read as 12.
    struct Case { std::optional<std::string> value; int64_t limit; };
    const Case cases[] = {{std::nullopt, defaultUnzipLimit}, {"1000", 1000}, {"0", defaultUnzipLimit},
                          {"-5", defaultUnzipLimit},        {"12k", defaultUnzipLimit}, {"", defaultUnzipLimit}};
    for (const Case& c : cases) {
        testsupport::ScopedEnv env("VELMORA_UNZIP_LIMIT", c.value);
        EXPECT_EQ(unzipLimit(), c.limit) << c.value.value_or("(unset)");
    }
}

TEST_F(Unpack, DamagedArchivesGiveAClearMessageAndKeepTheOlderFile) {
    // An archive stored without compression, so one flipped data byte breaks only its CRC.
    const std::string text = "220 1 <a@b>\nFrom: x\n\nbody line\n.\n";
    writeHostFile(board.file("staged"), text);
    testsupport::TempDir stage;
    writeHostFile(stage.file("MSGS.TMP"), text);
    // -j drops the temporary directory's path, leaving the entry named plain MSGS.TMP.
    ASSERT_EQ(runTool({"zip", "-q", "-X", "-j", "-0", board.file("stored.zip"), stage.file("MSGS.TMP")}), 0);
    const std::string good = readHostFile(board.file("stored.zip"));
    std::string badCrc = good;
    std::size_t at = badCrc.find("body line");
    ASSERT_NE(at, std::string::npos);
    // Replacing one byte keeps every size and offset valid, so the fault shows only once the data
    // has been read and checked.
    badCrc[at] = 'B';

    // The cut copy loses the zip's central directory, which sits at the end. The bad CRC copy has
    // intact structure, so it proves that the older file survives a failure found late.
    const std::string damaged[] = {"not a zip archive at all", good.substr(0, good.size() / 2), badCrc};
    for (const std::string& bytes : damaged) {
        board.write("NEWS/msgs.tmp", "older\n");
        board.write("NEWS/msgs.zip", bytes);
        EXPECT_EQ(unpack(), UnpackResult::damaged);
        EXPECT_NE(board.output().find("ERROR -- NEWS\\msgs.zip is damaged: "), std::string::npos) << board.output();
        EXPECT_EQ(tmp(), "older\n");
        int files = 0;  // no temporary file left behind
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(board.file("NEWS"))) ++files;
        // The two are msgs.tmp and msgs.zip; staged and stored.zip lie in the board's root and are
        // not counted.
        EXPECT_EQ(files, 2);
    }
    // The untouched archive unpacks, so the flipped byte was what broke it.
    board.write("NEWS/msgs.zip", good);
    EXPECT_EQ(unpack(), UnpackResult::unpacked);
    EXPECT_EQ(tmp(), text);
}

}  // namespace
