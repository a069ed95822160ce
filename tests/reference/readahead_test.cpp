// The read-ahead thread must hand out exactly what the line reader gives:
// the same lines and pieces, NUL flags, end and read error.

#include "reference/readahead.h"
#include "tdf/tdfreader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct Line {
    std::string bytes;
    bool holdsNul;
    bool operator==(const Line &o) const { return bytes == o.bytes && holdsNul == o.holdsNul; }
};

struct Reading {
    std::vector<Line> lines;
    bool failed;
};

template <class Reader> Reading readWith(const QString &name) {
    Reader reader;
    EXPECT_TRUE(reader.open(name));
    Reading r;
    qsizetype length;
    while (const char *line = reader.next(length)) {
        EXPECT_EQ(line[length], '\0') << "line " << r.lines.size() << " is not NUL-terminated";
        r.lines.push_back({std::string(line, (size_t)length), reader.lineHoldsNul()});
        if constexpr (std::is_same_v<Reader, ReferenceReadAhead>) {
            // The numbers come with the line, those its parsing would read.
            TDFReader::ReadNumber expected[TDFReader::readNumbersCapacity];
            quint64 time;
            const int count = reader.lineHoldsNul() || TDFReader::plainTimeLine(line, time)
                                  ? 0
                                  : TDFReader::readLineNumbers(line, expected);
            EXPECT_EQ(reader.numbersRead(), count) << "line " << r.lines.size();
            for (int k = 0; k < count && k < reader.numbersRead(); ++k) {
                const TDFReader::ReadNumber &n = reader.numbers()[k];
                EXPECT_TRUE(n.start == expected[k].start && n.end == expected[k].end &&
                            n.value == expected[k].value)
                    << "line " << r.lines.size() << " number " << k;
            }
        }
    }
    EXPECT_EQ(reader.next(length), nullptr) << "the end stays the end";
    r.failed = reader.failed();
    return r;
}

void expectSameLines(const std::string &what, const std::string &content) {
    SCOPED_TRACE(what);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("lines.tdf"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.data(), (qint64)content.size());
    f.close();
    const Reading plain = readWith<TDFLineReader>(name);
    const Reading ahead = readWith<ReferenceReadAhead>(name);
    EXPECT_FALSE(plain.failed);
    EXPECT_EQ(ahead.failed, plain.failed);
    ASSERT_EQ(ahead.lines.size(), plain.lines.size());
    for (size_t k = 0; k < plain.lines.size(); ++k)
        ASSERT_TRUE(ahead.lines[k] == plain.lines[k]) << "line " << k;
}

// Lines of `length` bytes, line feed included, until `total` bytes.
std::string linesOf(size_t length, size_t total) {
    std::string s;
    for (size_t n = 0; s.size() < total; ++n) {
        std::string line = std::to_string(n);
        line.resize(length - 1, 'v');
        s += line + "\n";
    }
    return s;
}

} // namespace

TEST(ReaderReadAhead, GivesTheLinesOfTheLineReader) {
    std::mt19937 random(11);
    std::string mixed;
    while (mixed.size() < (3u << 20)) {
        const size_t length = random() % 9 == 0 ? random() % 70000 : random() % 60;
        std::string line(length, 'm');
        if (length > 0 && random() % 4 == 0)
            line[random() % length] = '\0';
        mixed += line + (random() % 3 == 0 ? "\r\n" : "\n");
    }
    // Lines whose numbers are read ahead, from none to more than are kept,
    // in entries of every size across the batches.
    std::string records;
    while (records.size() < (3u << 20)) {
        std::string line = random() % 2 ? "ME" : "TM";
        for (unsigned k = random() % 9; k > 0; --k)
            line += " " + std::to_string(random() % 100000);
        if (random() % 5 == 0)
            line += " \"n\"";
        if (random() % 7 == 0)
            line += std::string(random() % 300, 'p');
        records += line + "\n";
    }
    // A batch entry is its header, the line and its NUL, rounded up to 8:
    // lines of 256 bytes less those fill batches of 256 KB exactly.
    const size_t exact = 256 - sizeof(ReferenceReadAhead::Header) - 1;
    const struct {
        const char *what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"one line without line feed", "TM 1"},
        {"empty lines and CR", "\n\r\n\n\ra\r\n\r"},
        {"pieces of a long line",
         std::string(63999 * 3 + 2, 'x') + "\nNT\n" + std::string(64000, 'y')},
        {"batches filled exactly", linesOf(exact, 3u << 20)},
        {"one byte more than a batch holds", linesOf(exact + 1, 3u << 20) + "end"},
        {"longest pieces only", std::string(63999 * 40, 'z')},
        {"mixed lines with NUL bytes and CR LF", mixed},
        {"record lines with numbers", records},
    };
    for (const auto &c : cases)
        expectSameLines(c.what, c.content);
}

TEST(ReaderReadAhead, ReadErrorAndMissingFileAreThoseOfTheLineReader) {
    QTemporaryDir dir;
    // A directory opens for reading but cannot be read.
    const Reading plain = readWith<TDFLineReader>(dir.path());
    const Reading ahead = readWith<ReferenceReadAhead>(dir.path());
    EXPECT_TRUE(plain.failed);
    EXPECT_TRUE(ahead.failed);
    EXPECT_TRUE(ahead.lines.empty());

    ReferenceReadAhead reader;
    EXPECT_FALSE(reader.open(QStringLiteral("/nonexistent/dir/x.tdf")));
    qsizetype length;
    EXPECT_EQ(reader.next(length), nullptr);
}

// Closed in the middle of a file much larger than what is read ahead: the
// thread stops and no further line comes.
TEST(ReaderReadAhead, ClosingMidFileStopsTheThread) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("big.tdf"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string content = linesOf(100, 16u << 20);
    f.write(content.data(), (qint64)content.size());
    f.close();
    ReferenceReadAhead reader;
    ASSERT_TRUE(reader.open(name));
    qsizetype length;
    for (int k = 0; k < 3; ++k)
        ASSERT_NE(reader.next(length), nullptr);
    reader.close();
    EXPECT_EQ(reader.next(length), nullptr);
    EXPECT_FALSE(reader.failed());
    // It opens again from the start.
    ASSERT_TRUE(reader.open(name));
    const char *first = reader.next(length);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first, (size_t)length), content.substr(0, 100));
}
