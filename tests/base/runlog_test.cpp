/*
 * Checks how file sizes are measured and compared with a limit, and that neither an input file nor
 * the run log can be overwritten. The size tests work on real temporary files and on plain
 * numbers. A refused overwrite ends the process, so those calls run in the child processes of
 * EXPECT_EXIT, and the parent then reads the files back from disk to see that their contents
 * survived.
 */
#include "base/runlog.h"
#include "run/runsequence.h"

#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(SizeProbe, MeasuresFilesBeyond4GiB) {
    char path[] = "/tmp/kelsplit-size-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Sparse, so the test needs no disk space.
    const uint64_t size = (5ull << 30) + 1023;
    const bool made = ftruncate(fd, (off_t)size) == 0;
    close(fd);
    if (!made) {
        // GTEST_SKIP returns from the test, so the file has to be removed before it.
        std::remove(path);
        GTEST_SKIP() << "no sparse file of 5 GiB on this file system";
    }
    // Cut to 32 bits, the 5368710143 bytes would be reported as 1073742847.
    EXPECT_EQ(fileSize(path), size);
    std::remove(path);
}

TEST(SizeProbe, EmptyFileHasSizeZero) {
    char path[] = "/tmp/kelsplit-size-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(fileSize(path), 0u);
    std::remove(path);
}

// The limit counts units of 1024 bytes and the comparison is strict: with limit 1000, 1023999
// bytes stay whole and 1024000 do not. Cut to 32 bits, 4 GiB + 1024 would become 1024 and wrongly
// fit under limit 2, which is 2048 bytes.
TEST(SizeProbe, FileStaysWholeBelowTheLimitInWholeKilobytes) {
    struct Case {
        uint64_t size;
        int32_t limit;
        bool whole;
    } cases[] = {
        {1000 * 1024 - 1, 1000, true},
        {1000 * 1024, 1000, false},
        {0, 1, true},
        {0, 0, false},
        {1ull << 40, -1, true},          // a negative limit compares as a huge one
        {(4ull << 30) + 1024, 2, false}, // no 32-bit truncation of the size
        {(4ull << 40), 2147483647, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(belowSizeLimit(c.size, c.limit), c.whole) << c.size << " vs " << c.limit;
}

void put(const std::string &path, const char *text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Overwrite, NoNameOrLinkToAnInputOrTheRunLogIsWritten) {
    Scratch s;
    put(s.at("run.tdf"), "NT\n");
    put(s.at("other.tdf"), "other\n");
    // A hard link has no target path to resolve, so it is recognised as the input only by
    // comparing the files themselves.
    ASSERT_EQ(link(s.at("run.tdf").c_str(), s.at("hard.tdf").c_str()), 0);
    ASSERT_EQ(symlink(s.at("run.tdf").c_str(), s.at("soft.tdf").c_str()), 0);
    ASSERT_EQ(symlink(s.at("other.tdf").c_str(), s.at("log.txt").c_str()), 0);
    const std::string input = s.at("run.tdf");
    const std::string kept = s.at("kept.log");
    put(kept, "TDF earlier.tdf\n");
    struct Case {
        std::string path;
        std::string runLog; // empty: none
        int status;
        const char *stderrPattern;
    } cases[] = {
        {input, "", 1, "it is one of the input files"},
        {s.at("hard.tdf"), "", 1, "it is one of the input files"},
        {s.at("soft.tdf"), "", 1, "it is one of the input files"},
        {s.dir + "/./run.tdf", "", 1, "it is one of the input files"},
        {s.at("other.tdf"), "", 0, "^$"},
        {s.at("kel0001.tdf"), "", 0, "^$"},
        // The run log, through a link, and by name while neither exists.
        {s.at("other.tdf"), s.at("log.txt"), 1, "it is the run log"},
        {s.at("kel0002.tdf"), s.dir + "/./kel0002.tdf", 1, "it is the run log"},
        {s.at("kel0001.tdf"), s.at("kel0002.tdf"), 0, "^$"},
        {s.at("kel0001.tdf"), kept, 0, "^$"},
    };
    for (const Case &c : cases) {
        // The input is guarded inside the child, so nothing carries over to the next case. An
        // accepted path reaches std::exit(0) and must leave standard error empty.
        EXPECT_EXIT(
            {
                guardInput(input.c_str());
                refuseOverwrite(c.path.c_str(), c.runLog.empty() ? nullptr : c.runLog.c_str());
                std::exit(0);
            },
            ::testing::ExitedWithCode(c.status), c.stderrPattern)
            << c.path << " with run log " << c.runLog;
    }
    EXPECT_EQ(contents(input), "NT\n");
    EXPECT_EQ(contents(s.at("other.tdf")), "other\n");
}

TEST(Overwrite, ARunLogThatIsAnInputGetsNoLine) {
    Scratch s;
    const std::string input = s.at("run.tdf");
    put(input, "NT\n");
    // There is no std::exit here: appendRunLog has to end the process itself, and returning from
    // it fails the test.
    EXPECT_EXIT(
        {
            guardInput(input.c_str());
            appendRunLog(input.c_str(), "TDF", input.c_str());
        },
        ::testing::ExitedWithCode(1), "^Error: can't write file \".*run.tdf\": it is one of");
    EXPECT_EQ(contents(input), "NT\n");
}

} // namespace
