// Numbers as the writer formats them in place in the part's buffer, around
// every change of length and across a buffer flush.

#include "tdf/tdfoutput.h"
#include "tdf/tdfwrt.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string hexNotation(uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", n);
    std::string s(buf);
    if (s[0] >= 'a')
        s = "0" + s;
    return s + "h";
}

} // namespace

TEST(WriterDigits, DecimalAndHexadecimalMatchPrintfAcrossLengthsAndFlushes) {
    std::vector<uint64_t> values = {0, ~uint64_t(0)};
    for (uint64_t p = 1; p <= 1000000000000000000ull; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
        values.push_back(p + 1);
    }
    for (int bit = 0; bit < 64; ++bit)
        values.push_back(uint64_t(1) << bit);
    std::mt19937_64 random(7);
    for (int k = 0; k < 2000; ++k)
        values.push_back(random() >> (random() % 64));

    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("n.tdf")));
    TDFOutputStream stream;
    ASSERT_TRUE(stream.open(name));
    std::string expected;
    {
        TDFWriter writer(stream);
        // Enough rounds that fields straddle the end of the buffer.
        for (size_t round = 0; expected.size() < 3 * TDFOutputStream::bufferSize; ++round) {
            for (uint64_t v : values) {
                writer.writeDecimal(v);
                expected += std::to_string(v);
                writer.put(' ');
                expected += ' ';
                const uint32_t small = (uint32_t)(v ^ round);
                writer.writeNumber(small);
                expected += small < 1000000 ? std::to_string(small) : hexNotation(small);
                writer.put('\n');
                expected += '\n';
            }
        }
    }
    ASSERT_TRUE(stream.close());
    QFile f(QString::fromLocal8Bit(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    ASSERT_EQ(written.size(), (qsizetype)expected.size());
    EXPECT_TRUE(written == QByteArray(expected.data(), (qsizetype)expected.size()));
}
