#include "tdf/tdfreader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The bytes as a file in `dir`; its name.
QString writeFile(const QTemporaryDir &dir, const std::string &content) {
    const QString name = dir.filePath(QStringLiteral("lines.tdf"));
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.data(), (qint64)content.size());
    f.close();
    return name;
}

std::vector<std::string> readAll(const std::string &content) {
    QTemporaryDir dir;
    const QString name = writeFile(dir, content);

    TDFLineReader reader;
    EXPECT_TRUE(reader.open(name));
    std::vector<std::string> lines;
    qsizetype length;
    while (const char *line = reader.next(length)) {
        EXPECT_EQ((size_t)length, std::strlen(line));
        lines.emplace_back(line, (size_t)length);
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.next(length), nullptr) << "the end stays the end";
    return lines;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(ReaderLines, CarriageReturnBeforeLineFeedIsDropped) {
    EXPECT_EQ(readAll("TM 1\r\nTM 2\nTM 3\r\n"), (Lines{"TM 1\n", "TM 2\n", "TM 3\n"}));
    // Only a CR directly before LF goes; others stay (they are whitespace).
    EXPECT_EQ(readAll("a\rb\r\r\n\r"), (Lines{"a\rb\r\n", "\r"}));
    EXPECT_EQ(readAll("last"), (Lines{"last"}));
    EXPECT_EQ(readAll("\n\n"), (Lines{"\n", "\n"}));
    EXPECT_EQ(readAll(""), Lines{});
}

TEST(ReaderLines, LongLinesComeInPiecesOf63999Characters) {
    const std::string body(63999 * 2 + 5, 'x');
    const Lines lines = readAll(body + "\nNT\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(63999, 'x'));
    EXPECT_EQ(lines[1], std::string(63999, 'x'));
    EXPECT_EQ(lines[2], std::string(5, 'x') + "\n");
    EXPECT_EQ(lines[3], "NT\n");

    // 63998 characters and the line feed fit in one piece; the CR of a CR LF
    // ending does not count.
    const std::string fits(63998, 'y');
    EXPECT_EQ(readAll(fits + "\r\nz\n"), (Lines{fits + "\n", "z\n"}));
    EXPECT_EQ(readAll(fits + "y\nz\n"), (Lines{fits + "y", "\n", "z\n"}));
}

// The reader fills its buffer in large reads: a CR LF pair and a line cut
// by a read boundary must come out as if read in one go.
TEST(ReaderLines, ReadBoundariesDoNotShowInLines) {
    std::string content;
    Lines expected;
    int n = 0;
    while (content.size() < 3u * (1u << 18)) {
        std::string line = "MS " + std::to_string(n) + std::string((size_t)(n % 97), 'k');
        content += line + (n % 3 == 0 ? "\r\n" : "\n");
        expected.push_back(line + "\n");
        ++n;
    }
    EXPECT_EQ(readAll(content), expected);

    for (size_t at : {(size_t)(1 << 18) - 1, (size_t)(1 << 18), (size_t)(1 << 18) + 1}) {
        SCOPED_TRACE(at);
        std::string s;
        while (s.size() + 64 < at)
            s += std::string(60, 'p') + "\n";
        s += std::string(at - 1 - s.size(), 'q');
        s += "\r\nend\r\n";
        const Lines lines = readAll(s);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "end\n");
        const std::string &cut = lines[lines.size() - 2];
        EXPECT_EQ(cut.back(), '\n');
        EXPECT_NE(cut[cut.size() - 2], '\r');
    }
}

// Line ends are searched in blocks wider than a short line: bytes past the
// data read so far (here the line feeds of an earlier read) must not end the
// last line or a line of any length before it.
TEST(ReaderLines, LineEndsOfEveryShortLengthAfterAnEarlierRead) {
    for (size_t last = 0; last < 40; ++last) {
        SCOPED_TRACE(last);
        std::string content;
        Lines expected;
        while (content.size() < (1u << 18) + 100) {
            const std::string line = std::string(expected.size() % 37, 'w') + "\n";
            content += line;
            expected.push_back(line);
        }
        if (last > 0) {
            content += std::string(last, 'e');
            expected.push_back(std::string(last, 'e'));
        }
        const Lines lines = readAll(content);
        EXPECT_TRUE(lines == expected)
            << lines.size() << " lines instead of " << expected.size() << ", the last '"
            << (lines.empty() ? std::string() : lines.back()) << "'";
    }
}

TEST(ReaderLines, MissingFileDoesNotOpen) {
    TDFLineReader reader;
    EXPECT_FALSE(reader.open(QStringLiteral("/nonexistent/dir/x.tsf")));
    qsizetype length;
    EXPECT_EQ(reader.next(length), nullptr);
}

// The lines after the last one handed out are in the buffer already: once
// closed, the reader must not give them.
TEST(ReaderLines, ClosedReaderGivesNoLine) {
    QTemporaryDir dir;
    TDFLineReader reader;
    ASSERT_TRUE(reader.open(writeFile(dir, "TM 1\nTM 2\n")));
    qsizetype length;
    ASSERT_NE(reader.next(length), nullptr);
    reader.close();
    EXPECT_EQ(reader.next(length), nullptr);
    EXPECT_EQ(length, 0);
}

// Lines that hold a NUL byte are told apart without a search per line: the
// flag must match the bytes of every line, also where a NUL stands at a read
// boundary, at the end of a long piece, before a line feed or at the end.
TEST(ReaderLines, LinesHoldingANulByteAreFlagged) {
    std::mt19937 random(3);
    std::string content;
    while (content.size() < 3u * (1u << 18)) {
        const size_t length = random() % 5 == 0 ? random() % 70000 : random() % 40;
        std::string line(length, 'a');
        if (length > 0 && random() % 3 == 0)
            line[random() % length] = '\0';
        content += line + (random() % 4 == 0 ? "\r\n" : "\n");
    }
    for (size_t at : {(size_t)(1 << 18) - 1, (size_t)(1 << 18), (size_t)(2 << 18) + 1})
        content[at] = '\0';
    content += std::string(5, '\0');

    QTemporaryDir dir;
    TDFLineReader reader;
    ASSERT_TRUE(reader.open(writeFile(dir, content)));
    qsizetype length;
    int flagged = 0;
    std::string again;
    while (const char *line = reader.next(length)) {
        const bool holds = std::memchr(line, 0, (size_t)length) != nullptr;
        ASSERT_EQ(reader.lineHoldsNul(), holds) << "at byte " << again.size();
        flagged += holds;
        again.append(line, (size_t)length);
    }
    EXPECT_GT(flagged, 20);
    // Nothing lost: the bytes come back without the dropped carriage returns.
    std::string expected;
    for (size_t k = 0; k < content.size(); ++k)
        if (!(content[k] == '\r' && k + 1 < content.size() && content[k + 1] == '\n'))
            expected += content[k];
    EXPECT_TRUE(again == expected);
}
