// The receive ledger: keys by every field and the text, kept across runs, bounded, whole
// lines only.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netcall/spool/incoming.h"
#include "netcall/spool/ledger.h"
#include "tests/support/board_files.h"
#include "tests/support/support.h"
#include "tests/unit/spool/board_fixture.h"

namespace {

using spooltest::Board;

struct LedgerTest : ::testing::Test {
    void SetUp() override {
        board.addRoom("Lobby", 1, {});
        board.addNode("HOME BASE");
        board.addNode("FAR POINT");
        board.load();
    }
    // The node's place in the list picks the file, as NET/RECEIVED.000 for node 0. Reading it raw
    // lets the tests check the exact lines, apart from what a ledger object holds in memory.
    std::string file(int node = 0) const {
        return testsupport::readHostFile(board.dir.file(testsupport::numbered("NET/RECEIVED", node)));
    }
    Board board;
};

const CitadelFields fields{"Ann", "Bob", "93Dec21", "2:05 pm", "Home Base", "Lobby"};

TEST(MessageKey, EveryFieldAndTheTextTellMessagesApart) {
    const MessageKey key = messageKey(fields, "text");
    std::vector<CitadelFields> others(7, fields);
    others[0].author = "Anne";
    others[1].recipient = "";
    others[2].date = "93Dec22";
    others[3].time = "2:06 pm";
    others[4].nodeName = "Home Base _ Far";
    // The last entry moves one letter across a field border: "Ann" and "Bob" join to the same
    // "AnnBob" as "AnnB" and "ob", so a key over the bare joined text could not tell them apart.
    others[5].roomName = "Mail";
    // Fields that run into each other are still others.
    others[6].author = "AnnB";
    others[6].recipient = "ob";
    for (const CitadelFields& other : others) EXPECT_NE(messageKey(other, "text"), key) << other.author;
    EXPECT_NE(messageKey(fields, "text "), key);
    // A separate copy with equal values gives the same key, so a message that comes again is
    // recognised.
    EXPECT_EQ(messageKey(CitadelFields(fields), "text"), key);
}

TEST_F(LedgerTest, WhatItRecordsIsHeldAfterARestartForThatNodeOnly) {
    {
        // The inner block ends this ledger's life before the checks below, so whatever they find
        // was read from disk.
        ReceiveLedger ledger(board.nc, 0);
        EXPECT_FALSE(ledger.holds(1));
        ASSERT_TRUE(ledger.record({1, 2}));
        ASSERT_TRUE(ledger.record({3}));
        EXPECT_TRUE(ledger.holds(3));
    }
    EXPECT_EQ(file(), "HOME BASE\r\n0000000000000001\r\n0000000000000002\r\n0000000000000003\r\n");
    const ReceiveLedger again(board.nc, 0);
    for (MessageKey key : {1, 2, 3}) EXPECT_TRUE(again.holds(key)) << key;
    EXPECT_FALSE(ReceiveLedger(board.nc, 1).holds(1));

    // The list edited so that another node stands at that place: its ledger starts afresh.
    board.nc.netList.nodes[0].name = "NEW NODE";
    // Place 0 still leads to the old file, but its first line says HOME BASE, so keys 1 to 3 are
    // not taken over. The first record then replaces the file.
    ReceiveLedger other(board.nc, 0);
    EXPECT_FALSE(other.holds(1));
    ASSERT_TRUE(other.record({7}));
    EXPECT_EQ(file(), "NEW NODE\r\n0000000000000007\r\n");
}

TEST_F(LedgerTest, ALineCutShortByAKillIsDroppedAndTheFileWrittenAfresh) {
    testsupport::writeHostFile(board.dir.file("NET/RECEIVED.000"), "HOME BASE\r\n0000000000000001\r\n00000000000");
    ReceiveLedger ledger(board.nc, 0);
    EXPECT_TRUE(ledger.holds(1));
    // The cut line is eleven zeros without a line end; read as a number it would wrongly count as
    // key 0.
    EXPECT_FALSE(ledger.holds(0));
    ASSERT_TRUE(ledger.record({2}));
    EXPECT_EQ(file(), "HOME BASE\r\n0000000000000001\r\n0000000000000002\r\n");
}

TEST_F(LedgerTest, KeepsTheNewestWithinItsBound) {
    ReceiveLedger ledger(board.nc, 0);
    std::vector<MessageKey> keys;
    // The loop stops at 2 * kept - 1 keys, one short of the cut, so even the oldest is still held.
    for (MessageKey k = 1; k < 2 * ReceiveLedger::kept; ++k) keys.push_back(k);
    ASSERT_TRUE(ledger.record(keys));
    EXPECT_TRUE(ledger.holds(1));
    // The record that reaches twice the bound cuts the file back to the newest.
    ASSERT_TRUE(ledger.record({2 * ReceiveLedger::kept}));
    const ReceiveLedger again(board.nc, 0);
    EXPECT_FALSE(again.holds(ReceiveLedger::kept));
    EXPECT_TRUE(again.holds(ReceiveLedger::kept + 1));
    EXPECT_TRUE(again.holds(2 * ReceiveLedger::kept));
    // Each kept key takes 18 bytes: sixteen digits, CR and LF.
    EXPECT_EQ(file().size(), std::string("HOME BASE\r\n").size() + ReceiveLedger::kept * 18);
}

}  // namespace
