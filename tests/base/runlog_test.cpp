#include "base/runlog.h"
#include "run/runsequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
        std::remove(path);
        GTEST_SKIP() << "no sparse file of 5 GiB on this file system";
    }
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

} // namespace
