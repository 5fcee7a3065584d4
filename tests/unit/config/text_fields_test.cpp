// Decimal numbers in the board's text: read as atol reads them, held at the field's limits.
#include <gtest/gtest.h>

#include <climits>

#include "common/config/text_fields.h"

namespace {

TEST(DecimalFields, ReadAsAtolAndHeldAtTheLimits) {
    struct Case {
        const char* text;
        int32_t int32;
        int16_t int16;
    } cases[] = {
        {"2400", 2400, 2400},
        {"2400bps", 2400, 2400},
        {"1203\n", 1203, 1203},
        {"bps", 0, 0},
        {"", 0, 0},
        {" 12", 12, 12},
        {"\t12", 12, 12},
        {"\n12", 0, 0},  // only blanks and tabs lead
        {"-7x", -7, -7},
        {"+5", 5, 5},
        {"- 5", 0, 0},
        {"00340", 340, 340},
        {"40000", 40000, INT16_MAX},
        {"-40000", -40000, INT16_MIN},
        {"2147483647", INT32_MAX, INT16_MAX},
        {"2147483648", INT32_MAX, INT16_MAX},
        {"99999999999", INT32_MAX, INT16_MAX},
        {"-2147483648", INT32_MIN, INT16_MIN},
        {"-99999999999999999999", INT32_MIN, INT16_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textfields::parseInt32(c.text), c.int32) << '"' << c.text << '"';
        EXPECT_EQ(textfields::parseInt16(c.text), c.int16) << '"' << c.text << '"';
    }
}

}  // namespace
