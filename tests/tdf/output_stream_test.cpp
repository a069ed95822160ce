// The buffered part stream: its position, its failures, and the files it
// writes behind on its own thread.

#include "../support/part_text.h"
#include "tdf/tdfoutput.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

TEST(SplitOutputStream, PositionCountsEveryByteAcrossBufferFlushes) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("big.tdf").toLocal8Bit();
    TDFOutputStream stream;
    ASSERT_TRUE(stream.open(path));
    const std::string chunk(TDFOutputStream::bufferSize / 3 + 7, 'x');
    uint64_t expected = 0;
    for (int k = 0; k < 7; ++k) {
        stream.write(chunk.data(), chunk.size());
        stream.put('\n');
        expected += chunk.size() + 1;
        EXPECT_EQ(stream.position(), expected);
    }
    const std::string huge(TDFOutputStream::bufferSize * 2 + 3, 'y');
    stream.write(huge.data(), huge.size());
    expected += huge.size();
    EXPECT_EQ(stream.position(), expected);
    ASSERT_TRUE(stream.close());
    EXPECT_EQ(readAll(path).size(), expected);
    EXPECT_FALSE(stream.failed());
}

TEST(SplitOutputStream, AFullDeviceIsAFailureAtFlushAndClose) {
    TDFOutputStream stream;
    if (!stream.open("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    stream.literal("NT \"tdfsplit#1\"\n");
    EXPECT_FALSE(stream.failed()); // still buffered
    EXPECT_FALSE(stream.close());
    EXPECT_TRUE(stream.failed());
    // Reopening a good file starts clean.
    QTemporaryDir dir;
    ASSERT_TRUE(stream.open(dir.filePath("ok.tdf").toLocal8Bit()));
    EXPECT_FALSE(stream.failed());
    EXPECT_TRUE(stream.close());
}

TEST(SplitOutputStream, WrittenBehindFilesHoldTheirBytesInOrder) {
    // Files of a few bytes, of several buffers and of reserved rooms, closed
    // without waiting, many of them sharing a buffer: each must hold exactly
    // its own bytes. Bytes put while no file is open go nowhere.
    QTemporaryDir dir;
    TDFOutputStream stream;
    stream.startWriteBehind();
    std::vector<size_t> sizes = {5, TDFOutputStream::bufferSize * 3 + 11, 0,
                                 TDFOutputStream::bufferSize - 1, 700};
    for (size_t k = 0; k < 300; ++k)
        sizes.push_back(k % 50 == 7 ? TDFOutputStream::bufferSize / 2 + k : (k * 7919) % 6000);
    std::vector<std::string> expected;
    for (size_t k = 0; k < sizes.size(); ++k) {
        if (k % 3 == 0)
            stream.literal("dropped while closed\n");
        ASSERT_TRUE(stream.open(dir.filePath(QString("f%1").arg(k)).toLocal8Bit()));
        std::string text;
        for (size_t n = 0; text.size() < sizes[k]; ++n) {
            char line[32];
            const int length = std::snprintf(line, sizeof line, "%zu:%zu\n", k, n);
            const size_t take = std::min<size_t>((size_t)length, sizes[k] - text.size());
            if (n % 2 == 0) {
                char *p = stream.reserve(take);
                std::memcpy(p, line, take);
                stream.commit(p + take);
            } else {
                stream.write(line, take);
            }
            text.append(line, take);
        }
        ASSERT_EQ(text.size(), sizes[k]);
        EXPECT_EQ(stream.position(), text.size());
        expected.push_back(text);
        EXPECT_TRUE(stream.closeLater());
    }
    ASSERT_TRUE(stream.settle());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(readAll(dir.filePath(QString("f%1").arg(k)).toLocal8Bit()), expected[k])
            << "file " << k;
}

TEST(SplitOutputStream, AFailureWrittenBehindIsFinalAndNamesItsFile) {
    QTemporaryDir dir;
    const QByteArray missing = dir.filePath("no/such/dir/part.tdf").toLocal8Bit();
    const QByteArray after = dir.filePath("after.tdf").toLocal8Bit();
    {
        // An open that fails is known once the thread has tried it.
        TDFOutputStream stream;
        stream.startWriteBehind();
        ASSERT_TRUE(stream.open(missing));
        stream.literal("NT\n");
        EXPECT_TRUE(stream.closeLater());
        EXPECT_FALSE(stream.settle());
        EXPECT_TRUE(stream.failed());
        EXPECT_EQ(stream.failedFileName(), missing);
        // Nothing is opened after it.
        EXPECT_FALSE(stream.open(after));
        EXPECT_FALSE(stream.close());
        EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(after)));
    }
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // A write that fails: the file opened next, without waiting, never appears.
    TDFOutputStream stream;
    stream.startWriteBehind();
    ASSERT_TRUE(stream.open("/dev/full"));
    stream.literal("NT \"tdfsplit#1\"\n");
    EXPECT_TRUE(stream.closeLater()); // not known yet
    stream.open(after);
    stream.literal("NT \"tdfsplit#2\"\n");
    EXPECT_FALSE(stream.close());
    EXPECT_EQ(stream.failedFileName(), QByteArray("/dev/full"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(after)));
}
