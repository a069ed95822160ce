// The progress line as the split draws it, and the names and heads that make
// a file a stale part.

#include "split/runreport.h"
#include "split/staleparts.h"

#include "base/console.h"

#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What a progress stream has received so far.
std::string received(FILE *stream) {
    std::fflush(stream);
    // The stream stands at its end between calls, so its position is the number of bytes written
    // so far.
    const long end = std::ftell(stream);
    std::string bytes((size_t)end, '\0');
    std::rewind(stream);
    const size_t got = std::fread(&bytes[0], 1, bytes.size(), stream);
    bytes.resize(got);
    // Back to the end, so that the next progress line is appended and the next call measures the
    // full length again.
    std::fseek(stream, 0, SEEK_END);
    return bytes;
}

// Owns an unnamed temporary file. Each test declares it before the RunReport that draws on it, so
// the report is destroyed first and never outlives its stream.
struct ProgressFile {
    FILE *stream = std::tmpfile();
    ~ProgressFile() { std::fclose(stream); }
};

TEST(RunReportProgress, DurationsInMinutesThenHours) {
    // Fractions are cut off, not rounded, and a negative duration counts as zero. 3725.5 is one
    // hour (3600), two minutes (120) and 5.5 seconds, hence "1:02:05".
    const std::vector<std::pair<double, const char *>> cases = {
        {0, "0:00"},     {0.9, "0:00"},      {59.99, "0:59"},      {61, "1:01"},
        {3599, "59:59"}, {3600, "1:00:00"}, {3725.5, "1:02:05"}, {-3, "0:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(split::RunReport::duration(seconds).toStdString(), text) << seconds;
}

TEST(RunReportProgress, OtherOutputTakesTheLineAwayAndTheNextLineDrawsItAgain) {
    ProgressFile file;
    split::RunReport report;
    report.setInput(QStringLiteral("t.tdf"), 1000);
    // With an interval of 0 the very next lineRead() draws, so no waiting is needed here.
    report.setProgress(file.stream, 0);
    report.begin();
    report.lineRead(100);
    const std::string first = received(file.stream);
    // rfind(text, 0) == 0 tests for a prefix. 100 of 1000 bytes give 10%, while both sizes are too
    // small to show in megabytes with one decimal.
    ASSERT_EQ(first.rfind("\r0.0/0.0 MB (10%), parts 0, ", 0), 0u) << first;
    EXPECT_NE(first.find(" left"), std::string::npos) << first;
    EXPECT_EQ(first.find('\n'), std::string::npos) << first;

    // Before a message the line goes, blanked out to its full width, once.
    eraseStatusLine(stderr);
    eraseStatusLine(stderr);
    // The leading carriage return takes no column, so one space fewer than the line's bytes covers
    // it; the last one brings the cursor back to the start.
    const std::string blank = "\r" + std::string(first.size() - 1, ' ') + "\r";
    ASSERT_EQ(received(file.stream), first + blank);

    report.partOpened(1, 0);
    report.lineRead(150);
    const std::string again = received(file.stream).substr(first.size() + blank.size());
    // lineRead() adds up what it is given: 100 + 150 of 1000 bytes is 25%.
    EXPECT_EQ(again.rfind("\r0.0/0.0 MB (25%), parts 1, ", 0), 0u) << again;

    // The end completes the line; after it nothing takes it away any more.
    report.splitDone();
    const std::string all = received(file.stream);
    const std::string last = all.substr(all.rfind('\r'));
    // The final line says 100% although only 250 of the 1000 bytes were reported as read.
    EXPECT_EQ(last.rfind("\r0.0/0.0 MB (100%), parts 1, ", 0), 0u) << last;
    EXPECT_EQ(last.back(), '\n');
    EXPECT_EQ(last.find(" left"), std::string::npos) << last;
    eraseStatusLine(stderr);
    report.end();
    EXPECT_EQ(received(file.stream), all);
}

TEST(RunReportProgress, DrawnOnlyWhenTheTimerSaysSo) {
    ProgressFile file;
    {
        split::RunReport report;
        report.setInput(QStringLiteral("t.tdf"), 1000000);
        report.setProgress(file.stream, 3600000);
        report.begin();
        // 100,000 lines of 10 bytes make up the whole input, yet even reaching its end draws
        // nothing before the interval has passed.
        for (int k = 0; k < 100000; ++k)
            report.lineRead(10);
        EXPECT_EQ(received(file.stream), "");
        report.end();
    }
    ProgressFile ticking;
    split::RunReport report;
    report.setInput(QStringLiteral("t.tdf"), 1000000);
    report.setProgress(ticking.stream, 5);
    report.begin();
    // The timer's flag shows at a line read after it was set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls rather than sleeping once, so a slow machine has time to draw; the deadline keeps a
    // timer that never fires from hanging the test.
    while (received(ticking.stream).empty() && std::chrono::steady_clock::now() < deadline) {
        report.lineRead(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(received(ticking.stream).rfind("\r0.0/1.0 MB (", 0), 0u);
    report.end();
}

TEST(StaleParts, NamesWrittenAsPartNumbersAboveTheLastPart) {
    Scratch s;
    fs::create_directory(s.at("out"));
    // A number counts only in the form the split writes: padded to four digits, with no further
    // leading zeros. So kel10000 qualifies, but kel010000, kel00004 and kel004 do not. The
    // 20-digit number does not fit in 32 bits and is left out as well.
    const std::vector<const char *> files = {
        "kel0003.tdf",   "kel0004.tdf",   "kel0010.tdf",    "kel9999.tdf",   "kel10000.tdf",
        "kel010000.tdf", "kel00004.tdf",  "kel004.tdf",     "kel0000.tdf",   "kel0004.TDF",
        "kel0004.tdf.x", "kelx0004.tdf",  "kel-001.tdf",    "kel.tdf",       "ke0005.tdf",
        "kel12345678901234567890.tdf",    "kel0a04.tdf",    "0004.tdf",
    };
    for (const char *name : files)
        std::ofstream(s.dir + "/out/" + name) << "x";
    // A directory is no part even under a fitting name. A link counts when it leads to a file, as
    // kel0006 does, but not when it dangles, as kel0007 does.
    fs::create_directory(s.dir + "/out/kel0005.tdf");
    fs::create_symlink("kel0004.tdf", s.dir + "/out/kel0006.tdf");
    fs::create_symlink("nothing.tdf", s.dir + "/out/kel0007.tdf");

    std::vector<std::string> found;
    for (const StalePart &p : findStaleParts(QByteArray::fromStdString(s.dir + "/out/kel"), 3))
        found.push_back(p.name.toStdString().substr(s.dir.size() + 1));
    // The order is by number, not by text, which would put kel10000 before kel9999. kel0003 is
    // missing because the limit itself is excluded.
    const std::vector<std::string> expected = {"out/kel0004.tdf", "out/kel0006.tdf",
                                               "out/kel0010.tdf", "out/kel9999.tdf",
                                               "out/kel10000.tdf"};
    EXPECT_EQ(found, expected);

    // A prefix that is only a directory; and the parts above 9999 only.
    const auto stale = findStaleParts(QByteArray::fromStdString(s.dir + "/out/"), 1);
    // With nothing after the slash the whole name must be the number, which only 0004.tdf
    // satisfies.
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0].number, 4u);
    const auto high = findStaleParts(QByteArray::fromStdString(s.dir + "/out/kel"), 9999);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(high[0].number, 10000u);
    EXPECT_TRUE(findStaleParts(QByteArray::fromStdString(s.dir + "/none/kel"), 0).empty());
}

TEST(StaleParts, OnlyTheFirstLineOfAPartMakesAFileOne) {
    Scratch s;
    // The first line must match in full, including its line end: the same text without a newline
    // is refused, as are a leading space and anything after the closing quote.
    const std::vector<std::pair<std::string, bool>> heads = {
        {"NT \"tdfsplit#4\"\nSF 1 7 3\n", true},
        {"NT \"tdfsplit#12345\"\n", true},
        {"NT \"tdfsplit#4\"", false},
        {"NT \"tdfsplit#\"\n", false},
        {"NT \"tdfsplit#4\" more\n", false},
        {"NT \"tdfsplit#4x\"\n", false},
        {"NT \"tdfsplit\"\n", false},
        {" NT \"tdfsplit#4\"\n", false},
        {"NT\n", false},
        {"", false},
    };
    for (const auto &[head, part] : heads) {
        // The stream is a temporary, closed at the end of this statement, so the head is on disk
        // before beginsAsPart() opens the file.
        std::ofstream(s.at("f.tdf"), std::ios::binary | std::ios::trunc) << head;
        EXPECT_EQ(beginsAsPart(QByteArray::fromStdString(s.at("f.tdf"))), part) << head;
    }
    EXPECT_FALSE(beginsAsPart(QByteArray::fromStdString(s.at("missing.tdf"))));
}

} // namespace
