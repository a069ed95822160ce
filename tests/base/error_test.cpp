/*
 * Checks the exact text of diagnostics on stderr and their effect on the global errorCount.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace {

TEST(Diagnostics, LineFormat) {
    // The severity word appears only when the file is null; an empty but non-null file name still
    // counts as a file and gives ":3:empty". A line or column of 0 is left out, and a newline is
    // added even after a message that ends in one.
    struct Case {
        bool warning;
        QString message;
        QString file;
        int line, column;
        const char *expected;
    } cases[] = {
        {false, "bad", QString(), 0, 0, "error:bad\n"},
        {true, "bad", QString(), 0, 0, "warning:bad\n"},
        {false, "bad", QString(), 3, 4, "error:3:4:bad\n"},
        {false, "key", "conf.tcf", 12, 5, "conf.tcf:12:5:key\n"},
        {true, "odd", "run.tdf", 40, 0, "run.tdf:40:odd\n"},
        {false, "col", "f.tcf", 0, 7, "f.tcf:7:col\n"},
        {false, "empty", QString(""), 3, 0, ":3:empty\n"},
        {true, "twice\n", "a.tsf", 1, 0, "a.tsf:1:twice\n\n"},
        {false, QString::fromUtf8("d\u00e9j\u00e0"), QString::fromUtf8("\u00e9.tdf"), 2, 0,
         "\xc3\xa9.tdf:2:d\xc3\xa9j\xc3\xa0\n"},
    };
    for (const Case &c : cases) {
        // The counter keeps its value from one report to the next, so the tests compare
        // differences, not totals.
        const int before = errorCount;
        ::testing::internal::CaptureStderr();
        if (c.warning)
            reportWarning(c.message, c.file, c.line, c.column);
        else
            reportError(c.message, c.file, c.line, c.column);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_EQ(errorCount, before + (c.warning ? 0 : 1)) << c.expected;
    }
}

TEST(Diagnostics, OnlyErrorsAreCounted) {
    const int before = errorCount;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i)
        reportError("e", "conf.tcf", i + 1, 1);
    // These two warnings must leave the difference at 10, not 12.
    reportWarning("w", "run.tdf", 1, 0);
    reportWarning("w", "run.tdf", 2, 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errorCount - before, 10);
}

} // namespace
