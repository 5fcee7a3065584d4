// The door's terminal layer at the console: output, line input, paging, ESC and cursor keys,
// the inactivity limit.
#include <gtest/gtest.h>

#include "door_fixture.h"
#include "netedit/door.h"

namespace netedit_test {
namespace {

// Keys reach the door in two ways: input.type makes them available at once, while typist places
// them at moments of the virtual clock, for tests where the gap between keys counts. The clock is
// declared ahead of scopedClock and typist because both are built with a reference to it.
class ConsoleDoor : public ::testing::Test {
protected:
    ConsoleDoor() {
        dos::setConsoleInput(&input);
        term.consoleMode = true;
    }
    ~ConsoleDoor() override { dos::setConsoleInput(nullptr); }

    dos::VirtualClock clock;
    dos::ScopedClock scopedClock{clock};
    dos::ScriptedInput input;
    testsupport::ConsoleCapture capture;
    // Turns the end of the program into a dos::ProgramEnd exception, so that a test can catch it
    // and read the status.
    testsupport::EndThrows endThrows;
    Typist typist{clock, [this](std::string_view t) { input.type(t); }, [this](int c) { input.extended(c); }};
    DoorTerminal term;
};

TEST_F(ConsoleDoor, LineFeedGivesOneLineBreakOnTheConsole) {
    doorPrint(term, "one\ntwo\n");
    EXPECT_EQ(capture.text(), "one\ntwo\n");
    EXPECT_EQ(term.lastCharOut, '\n');
}

// Backspace and 0x7F both remove the last character, and do nothing on an empty line. Other
// control keys are dropped: "a", 0x01, tab, "b", ESC, "c" leaves "abc". That literal is split
// after \x1b because the "c" would otherwise be read as one more hex digit.
TEST_F(ConsoleDoor, GetLineEditsAndKeepsPrintableKeys) {
    struct Case {
        const char* typed;
        const char* text;
    } cases[] = {
        {"abc\bd\r", "abd"},
        {"abc\x7f\x7f\r", "a"},
        {"\b\bx\r", "x"},
        {"a\x01\tb\x1b" "c\r", "abc"},
        {"\r", ""},
    };
    for (const auto& c : cases) {
        input.type(c.typed);
        EXPECT_EQ(doorGetLine(term, inputSize), c.text) << c.typed;
        // The Return is consumed with its line; left behind, it would end the next case at once
        // with an empty text.
        EXPECT_FALSE(input.keyHit());
    }
}

TEST_F(ConsoleDoor, GetLineEndsByItselfAtTheSeventyEighthCharacter) {
    input.type(std::string(80, 'x'));
    EXPECT_EQ(doorGetLine(term, inputSize), std::string(78, 'x'));
    // The two keys after the 78th are left for whatever reads next.
    EXPECT_EQ(doorGetKey(term, false), 'x');
    EXPECT_EQ(doorGetKey(term, false), 'x');
    EXPECT_FALSE(input.keyHit());
}

TEST_F(ConsoleDoor, AskYesNoRepeatsTheQuestionUntilYOrN) {
    input.type("xY");
    EXPECT_EQ(askYesNo(term), 'y');
    // The refused "x" and the accepted "Y" each had their own question, which makes two. The
    // answer comes back in lower case.
    EXPECT_EQ(countOf(capture.text(), "(<Y>es or <N>o): "), 2);
    input.type("N");
    EXPECT_EQ(askYesNo(term), 'n');
}

TEST_F(ConsoleDoor, PagePromptAfterTwentyFourLineFeeds) {
    struct Case {
        const char* key;
        bool stops;
    } cases[] = {{"s", true}, {"n", true}, {"Q", true}, {"x", false}, {" ", false}, {"\r", false}};
    for (const auto& c : cases) {
        // clearScreen starts the line count afresh and its own output is then discarded, so each
        // case begins alike. The answer is typed ahead, so it is already there when the prompt
        // appears.
        term.screenLength = 24;
        clearScreen(term);
        capture.clear();
        input.type(c.key);
        for (int i = 1; i <= 30; ++i) doorPrint(term, "line %d\n", i);
        const std::string& out = capture.text();
        EXPECT_EQ(countOf(out, "[more..]"), 1) << c.key;
        EXPECT_NE(out.find("line 24\n\x1b[7m[more..]\x1b[0m"), std::string::npos) << c.key;
        // The prompt is rubbed out: backspace, space, backspace for each of its characters.
        std::string erase;
        // "[more..]" has eight characters; the escape sequences around it take no place on the
        // screen and need no rubbing out.
        for (int i = 0; i < 8; ++i) erase += "\b \b";
        EXPECT_NE(out.find("\x1b[0m" + erase), std::string::npos) << c.key;
        EXPECT_EQ(out.find("line 25") == std::string::npos, c.stops) << c.key;
        EXPECT_EQ(term.stopOutput, c.stops) << c.key;
        // The next screen gives output back.
        clearScreen(term);
        EXPECT_FALSE(term.stopOutput);
    }
}

TEST_F(ConsoleDoor, NoPagingWithScreenLengthZero) {
    term.screenLength = 0;
    // Sixty lines would pass a limit of 24 twice.
    for (int i = 0; i < 60; ++i) doorPrint(term, "line\n");
    EXPECT_EQ(countOf(capture.text(), "[more..]"), 0);
}

// The 40 lines together exceed the 24 of a screen, but each run of 20 stays below it as long as
// reading a line sets the count back.
TEST_F(ConsoleDoor, InputResetsTheLineCount) {
    term.screenLength = 24;
    clearScreen(term);
    for (int i = 0; i < 20; ++i) doorPrint(term, "line\n");
    input.type("\r");
    doorGetLine(term, inputSize);
    for (int i = 0; i < 20; ++i) doorPrint(term, "line\n");
    EXPECT_EQ(countOf(capture.text(), "[more..]"), 0);
}

// The cases hold functions because the keys must be placed on the clock when their case runs, not
// when the table is built. A lone ESC is told from a sequence by time: "[A" 40 ms later still
// belongs to it, 60 ms later it does not. Console cursor keys come back as the character of their
// scan code, 72 being "H" and 80 "P".
TEST_F(ConsoleDoor, MenuKeysFromEscapeSequencesAndCursorKeys) {
    struct Case {
        const char* name;
        std::function<void()> type;
        int key;
    } cases[] = {
        {"lone ESC", [&] { typist.esc(); }, keyEsc},
        {"ESC [ A", [&] { typist.keys("\x1b[A"); }, 'k'},
        {"ESC [ B", [&] { typist.keys("\x1b[B"); }, 'j'},
        {"ESC [ C", [&] { typist.keys("\x1b[C"); }, 'l'},
        {"ESC [ D", [&] { typist.keys("\x1b[D"); }, 'h'},
        {"ESC [ E", [&] { typist.keys("\x1b[E"); }, 'E'},
        {"ESC x", [&] { typist.keys("\x1bx"); }, 'x'},
        {"ESC then [A after 60 ms", [&] { typist.esc().keys("[A", 60); }, keyEsc},
        {"ESC then [A after 40 ms", [&] { typist.esc().keys("[A", 40); }, 'k'},
        {"cursor up", [&] { typist.scan(72); }, 'H'},
        {"cursor down", [&] { typist.scan(80); }, 'P'},
        {"letter", [&] { typist.keys("a"); }, 'a'},
    };
    for (const auto& c : cases) {
        c.type();
        EXPECT_EQ(readMenuKey(term), c.key) << c.name;
        // Whatever the menu did not take is read by the next key wait.
        while (input.keyHit()) doorGetKey(term, false);
        // Keys still due, such as the "[A" set 60 ms after its ESC, arrive during this second and
        // are drained too, so none reaches the next case.
        clock.pauseMs(1000);
        while (input.keyHit()) doorGetKey(term, false);
    }
}

TEST_F(ConsoleDoor, BellAfterNinetySecondsThenEndAfterOneHundredEightyOne) {
    // Stays -1 if the wait returns without ending the program, which the check for 0 would then
    // show.
    int status = -1;
    try {
        doorGetKey(term, false);
    } catch (const dos::ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 0);
    // The range of one second leaves room for the steps in which the wait looks at the clock.
    EXPECT_GE(clock.nowMs(), 181000);
    EXPECT_LT(clock.nowMs(), 182000);
    EXPECT_EQ(capture.text(), "\a\a Sleeping?  Call back later...\n");
}

TEST_F(ConsoleDoor, KeyBeforeTheLimitEndsTheWait) {
    typist.keys("z", 150000);
    EXPECT_EQ(doorGetKey(term, false), 'z');
    EXPECT_EQ(capture.text(), "\a");  // one bell at 90 seconds
    capture.clear();
    // Due 80 seconds after the "z", which is under 90 and so silent. Counted from the start of the
    // test it would be far past both limits.
    typist.keys("y", 80000);
    EXPECT_EQ(doorGetKey(term, false), 'y');
    EXPECT_EQ(capture.text(), "");  // each wait counts from its own start
}

// Echo is chosen for each call: "a" is read with it and shown, "b" without it and not.
TEST_F(ConsoleDoor, EchoShowsConsoleKeysOnTheConsole) {
    input.type("ab");
    EXPECT_EQ(doorGetKey(term, true), 'a');
    EXPECT_EQ(doorGetKey(term, false), 'b');
    EXPECT_EQ(capture.text(), "a");
}

}  // namespace
}  // namespace netedit_test
