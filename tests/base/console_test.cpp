#include "base/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

TEST(FillArg, FillsLowestPlaceholderEverywhere) {
    struct Case {
        const char *text;
        const char *value;
        const char *expected;
    } cases[] = {
        {"a %1 b %1", "x", "a x b x"},
        {"%2 then %1", "x", "%2 then x"},
        {"no placeholder", "x", "no placeholder"},
        {"%0 and %10", "x", "%0 and x0"},
        {"100%", "x", "100%"},
        {"%9%3", "x", "%9x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fillArg(QString::fromUtf8(c.text), QString::fromUtf8(c.value)),
                  QString::fromUtf8(c.expected))
            << c.text;
}

TEST(FillArg, FillsOneAtATimeInOrder) {
    QString t = QStringLiteral("%1 is %2 (%1)");
    t = fillArg(t, 42);
    t = fillArg(t, QStringLiteral("%1"));
    EXPECT_EQ(t, QStringLiteral("42 is %1 (42)"));
}

namespace {
char first[] = "first;";
char second[] = "second;";
char gone[] = "gone;";
void say(void *word) {
    std::fputs((const char *)word, stderr);
}
[[noreturn]] void exitWithDouble(int status) {
    std::_Exit(status * 2);
}

void endWithThreeCleanups() {
    addExitCleanup(say, first);
    const int h = addExitCleanup(say, gone);
    addExitCleanup(say, second);
    removeExitCleanup(h);
    setExitHandler(exitWithDouble);
    exitProgram(3);
}
} // namespace

TEST(ExitProgram, RunsCleanupsNewestFirstThenTheHandler) {
    EXPECT_EXIT(endWithThreeCleanups(), ::testing::ExitedWithCode(6), "^second;first;$");
}

TEST(ExitProgram, EndsWithTheStatusWithoutHandler) {
    EXPECT_EXIT(exitProgram(3), ::testing::ExitedWithCode(3), "^$");
}
