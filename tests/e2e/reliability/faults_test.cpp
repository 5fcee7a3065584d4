// faultline's fault model: what each fault does to a stream of bytes, and that a seed repeats.
#include <string>

#include <gtest/gtest.h>

#include "tools/faultline/faults.h"

namespace {

using faultline::FaultPlan;
using faultline::FaultyStream;

// Feeds bytes at time 0 and takes what is due by `atMs`.
std::string pass(const FaultPlan& plan, const std::string& in, int64_t atMs = 0, bool faulty = true) {
    // Each call builds a new stream from the plan's own seed, so two calls share no state and only
    // the plan and the arguments can make their results differ.
    FaultyStream stream(plan, plan.seed, faulty);
    for (char c : in) stream.feed(uint8_t(c), 0);
    std::string out;
    stream.takeDue(atMs, out);
    return out;
}

// The expectations below depend on this text: it starts with "The " for the cut, skip and stall
// cases, and holds 0x04 exactly twice for the lost byte.
const std::string text = "The quick brown fox jumps over the lazy dog, \x04 twice \x04 and more.";

}  // namespace

TEST(FaultyStream, EachFaultDoesWhatItSays) {
    struct Case {
        const char* name;
        FaultPlan plan;
        std::string expected;  // empty: checked below
    };
    FaultPlan dropAll;
    dropAll.dropRate = 1;
    FaultPlan doubleAll;
    doubleAll.duplicateRate = 1;
    FaultPlan cut;
    cut.cutAfter = 3;
    // Copied from dropAll, so what follows the four spared bytes is all dropped.
    FaultPlan skip = dropAll;
    skip.skipBytes = 4;
    FaultPlan lose;
    lose.lostByte = 4;
    lose.lostOccurrence = 2;
    std::string doubled;
    for (char c : text) doubled += std::string(2, c);
    std::string lost = text;
    // rfind finds the second of the two 0x04 bytes, the one lostOccurrence = 2 names; the first
    // stays.
    lost.erase(lost.rfind('\x04'), 1);
    const Case cases[] = {
        {"clean", FaultPlan{}, text},
        {"all dropped", dropAll, ""},
        {"all doubled", doubleAll, doubled},
        {"cut after 3", cut, "The"},
        {"first 4 spared", skip, "The "},
        {"second EOT lost", lose, lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pass(c.plan, text), c.expected);
    }

    FaultPlan flipAll;
    flipAll.flipRate = 1;
    const std::string flipped = pass(flipAll, text);
    ASSERT_EQ(flipped.size(), text.size());
    // No fixed result is expected, only that each byte differs from its original in exactly one
    // bit.
    for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(__builtin_popcount(uint8_t(text[i] ^ flipped[i])), 1) << i;
    // A connection left clean passes everything whatever the plan.
    EXPECT_EQ(pass(dropAll, text, 0, false), text);
}

TEST(FaultyStream, StallsAndDelaysKeepOrderAndASeedRepeats) {
    FaultPlan stall;
    stall.stallAfter = 4;
    stall.stallMs = 12000;
    // The first four bytes are due at once and the rest only at 12000 ms, so one millisecond less
    // still gives just "The ".
    EXPECT_EQ(pass(stall, text, 11999), "The ");
    EXPECT_EQ(pass(stall, text, 12000), text);

    FaultPlan noisy;
    noisy.flipRate = noisy.dropRate = noisy.duplicateRate = 0.1;
    noisy.delayRate = 0.1;
    noisy.delayMs = 100;
    noisy.seed = 7;
    // The time is far past what delays of 100 ms can add up to over this short text, so no byte is
    // still held back when the results are compared.
    const std::string once = pass(noisy, text, 1000000);
    EXPECT_EQ(pass(noisy, text, 1000000), once);
    EXPECT_NE(once, text);
    noisy.seed = 8;
    EXPECT_NE(pass(noisy, text, 1000000), once);
}
