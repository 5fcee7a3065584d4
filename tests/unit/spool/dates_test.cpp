// Date conversion between the board's date line and the Citadel D and C fields.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"
#include "tests/support/support.h"

namespace {

std::string fields(const std::string& d, const std::string& c) {
    return std::string("\x80" "D") + d + "\x80" "C" + c;
}

// Daylight saving must not move the hours of these tables.
class CitadelDates : public ::testing::Test {
protected:
    void SetUp() override { tzset(); }
    void TearDown() override { tzset(); }
    testsupport::ScopedEnv utc{"TZ", std::string("UTC")};
};

TEST_F(CitadelDates, CitadelDateFromBoardAndUsenetForms) {
    struct Case {
        const char* line;
        const char* d;
        const char* c;
    } cases[] = {
        {"Tue Dec 21 14:05:09 1993", "93Dec21", "2:05 pm"},
        {"Tue, 21 Dec 1993 14:05:09 GMT", "93Dec21", "2:05 pm"},
        {"21 Dec 93 14:05:09 GMT", "93Dec21", "2:05 pm"},
        {"Tue Dec 21 00:30:00 1993", "93Dec21", "12:30 am"},
        {"Tue Dec 21 12:30:00 1993", "93Dec21", "12:30 pm"},
        {"Tue Dec 21 23:59:00 1993", "93Dec21", "11:59 pm"},
        {"Wed Dec 01 09:07:00 1993", "93Dec01", "9:07 am"},
        {"Wed Dec  1 09:07:00 1993", "93Dec1", "9:07 am"},
        {"Mon, 3 Jan 2005 10:20:30 +0000", "05Jan3", "10:20 am"},
        // a year ahead of the month keeps its two digits
        {"1993 Dec 21 14:05:09", "93Dec21", "2:05 pm"},
    };
    for (const Case& k : cases) EXPECT_EQ(citadelDate(k.line), fields(k.d, k.c)) << k.line;
}

TEST_F(CitadelDates, CitadelDateOfGarbageStaysWithinItsFields) {
    EXPECT_EQ(citadelDate(""), fields("", "12: am"));
    EXPECT_EQ(citadelDate("99:99"), fields("", "12: am"));
    EXPECT_EQ(citadelDate("Tue Dec 21 77777777777777777777:05 1993"), fields("77Dec21", "12: am"));
    // A terminator or NUL taken over from the line would end the field early at the receiver.
    EXPECT_EQ(citadelDate(std::string("Tue Dec 2\x80 14:\x80\0:09 1993", 24)), fields("93Dec2?", "2:?? pm"));
    EXPECT_EQ(citadelDate(std::string("1\0", 2)), fields("1?", "12: am"));
}

TEST_F(CitadelDates, MonthNumber) {
    struct Case {
        const char* text;
        int month;
    } cases[] = {{"Jan", 1}, {"feb", 2}, {"DEC", 12}, {"dEc", 12}, {"Dez", 0},
                 {"December", 0}, {"Dec,", 0}, {"", 0}, {"De", 0}};
    for (const Case& k : cases) EXPECT_EQ(monthNumber(k.text), k.month) << k.text;
}

TEST_F(CitadelDates, CitadelDateToText) {
    struct Case {
        const char* d;
        const char* c;
        const char* line;
    } cases[] = {
        {"93Dec21", "2:05 pm", "Tue Dec 21 14:05:00 1993\n"},
        {"93Dec21", "12:15 am", "Tue Dec 21 00:15:00 1993\n"},
        {"93Dec21", "12:15 pm", "Tue Dec 21 12:15:00 1993\n"},
        {"93Dec21", "1:00 PM", "Tue Dec 21 13:00:00 1993\n"},
        {"93dec1", "11:59 am", "Wed Dec 01 11:59:00 1993\n"},
        {"93Feb29", "8:00 am", "Mon Mar 01 08:00:00 1993\n"},  // normalised by the library
        // two-digit years below 70 are this century's
        {"05Jan03", "9:30 am", "Mon Jan 03 09:30:00 2005\n"},
        {"69Dec31", "11:00 pm", "Tue Dec 31 23:00:00 2069\n"},
        {"70Jan01", "12:00 am", "Thu Jan 01 00:00:00 1970\n"},
        // parts that do not parse come from Jan 1 1970 00:00
        {"", "", "Thu Jan 01 00:00:00 1970\n"},
        {"93Xyz21", "2:05 pm", "Thu Jan 21 14:05:00 1993\n"},
        {"XXDec21", "2:05 pm", "Mon Dec 21 14:05:00 1970\n"},
        {"93Dec", "2:05 pm", "Wed Dec 01 14:05:00 1993\n"},
        {"93Dec21", "noon", "Tue Dec 21 00:00:00 1993\n"},
        {"93Dec21", "25:75 pm", "Tue Dec 21 00:00:00 1993\n"},
        {"93Dec21", "14:05 pm", "Tue Dec 21 14:05:00 1993\n"},
        {"93Dec21", "2:05", "Tue Dec 21 02:05:00 1993\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(citadelDateToText(k.d, k.c), k.line) << k.d << " / " << k.c;
}

// What one side writes the other reads back, for every hour of the day.
TEST_F(CitadelDates, EveryHourSurvivesTheRoundTrip) {
    for (int hour = 0; hour < 24; ++hour) {
        char line[40], expected[40];
        std::snprintf(line, sizeof line, "Tue Dec 21 %02d:07:09 1993", hour);
        std::snprintf(expected, sizeof expected, "Tue Dec 21 %02d:07:00 1993\n", hour);
        const std::string f = citadelDate(line);
        const std::size_t c = f.find("\x80" "C");
        ASSERT_NE(c, std::string::npos);
        EXPECT_EQ(citadelDateToText(f.substr(2, c - 2), f.substr(c + 2)), expected) << line;
    }
}

}  // namespace
