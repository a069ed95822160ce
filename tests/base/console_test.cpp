/*
 * Checks how placeholders are filled and how the program exits. The exit tests run in a child
 * process, because exitProgram ends the process it is called in; the parent compares the exit
 * status and the text on stderr.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

TEST(FillArgs, FillsEveryPlaceholderInOnePass) {
    struct Case {
        const char *text;
        QStringList values;
        const char *expected;
    } cases[] = {
        // repeated placeholders, in any order
        {"a %1 b %1", {"x"}, "a x b x"},
        {"%2 then %1 (%2)", {"x", "y"}, "y then x (y)"},
        // values are never read for placeholders
        {"\"%1\":removed %2[%3]", {"x%2y", "10", "20"}, "\"x%2y\":removed 10[20]"},
        {"%1 is %2", {"%2", "%1"}, "%2 is %1"},
        {"%1%2", {"%", "1"}, "%1"},
        // one digit only; %0 is no placeholder
        {"%0 and %10", {"x"}, "%0 and x0"},
        {"%9%3", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "93"},
        // a placeholder without a value stays; a spare value is unused
        {"%1 of %3", {"x", "y"}, "x of %3"},
        {"[%1]", {}, "[%1]"},
        {"no placeholder", {"x"}, "no placeholder"},
        // a lone or doubled percent sign is text
        {"100%", {"x"}, "100%"},
        {"%%1", {"x"}, "%x"},
        {"", {"x"}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fillArgList(QString::fromUtf8(c.text), c.values), QString::fromUtf8(c.expected))
            << c.text;
}

TEST(FillArgs, WritesNumbersInDecimalAndCStringsAsText) {
    // The unsigned value is 2^64 - 1, which would print as -1 if it passed through a signed type.
    // The "%1" inside the C string must survive unfilled.
    EXPECT_EQ(fillArgs(QStringLiteral("%1 %2 %3 %4"), -12, 18446744073709551615ull, "n%1",
                       QStringLiteral("q")),
              QStringLiteral("-12 18446744073709551615 n%1 q"));
}

namespace {
char first[] = "first;";
char second[] = "second;";
char gone[] = "gone;";
void say(void *word) {
    std::fputs((const char *)word, stderr);
}
// Doubling turns 3 into 6, so the status shows that the handler ran. _Exit skips atexit functions
// and static destructors.
[[noreturn]] void exitWithDouble(int status) {
    std::_Exit(status * 2);
}

void endWithThreeCleanups() {
    addExitCleanup(say, first);
    // Registered between the other two, so its removal must leave both neighbours in place and in
    // order.
    const int h = addExitCleanup(say, gone);
    addExitCleanup(say, second);
    removeExitCleanup(h);
    setExitHandler(exitWithDouble);
    exitProgram(3);
}
} // namespace

TEST(ExitProgram, RunsCleanupsNewestFirstThenTheHandler) {
    // The anchored pattern also fails if "gone;" is printed or a cleanup runs twice.
    EXPECT_EXIT(endWithThreeCleanups(), ::testing::ExitedWithCode(6), "^second;first;$");
}

TEST(ExitProgram, EndsWithTheStatusWithoutHandler) {
    // The empty pattern requires silence: cleanups registered by the previous test stayed in its
    // child process.
    EXPECT_EXIT(exitProgram(3), ::testing::ExitedWithCode(3), "^$");
}
