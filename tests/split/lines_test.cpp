// The line source against the readers it stands in for (line_oracle.h), on
// inputs cut into blocks of every size, with and without threads, read
// whole, in short reads, from a pipe and up to a read error.

#include "line_oracle.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks with EXPECT because ASSERT needs a function returning void. Opening for writing
// truncates, so a second call with the same name replaces the file. The size is passed on to
// write(), which keeps NUL bytes, and close() flushes before anyone opens the path again.
QString writeFile(const QTemporaryDir &dir, const std::string &content,
                  const char *name = "lines.tdf") {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.data(), (qint64)content.size());
    f.close();
    return path;
}

// One configuration of the source: its number of threads, where 0 means reading without them, and
// the block size in bytes.
struct Sizes {
    int threads;
    size_t block;
};

// Reads `name` with a source of these sizes and compares it with
// `expected` and the token readers.
void checkSource(const QString &name, const OracleReading &expected, Sizes sizes,
                 const TDFLineSource::ReadFunction &read = nullptr) {
    SCOPED_TRACE("threads " + std::to_string(sizes.threads) + ", blocks of " +
                 std::to_string(sizes.block));
    TDFLineSource source(sizes.threads, sizes.block);
    // Set before open(), so that no read can bypass it. An empty function leaves the source with
    // its own way of reading.
    if (read)
        source.setReadFunction(read);
    ASSERT_TRUE(source.open(name));
    // The comparison returns a description of the first trouble it meets, or nothing when both
    // readings agree, so a failure prints what differs.
    EXPECT_EQ(compareLineSource(source, expected), "");
}

// Blocks of one byte put a boundary between any two bytes: inside a CR LF pair, an escape, a
// number or a multibyte character. The large ones hold many lines at once. The sizes are crossed
// with no thread, one and several, since the order in which blocks get ready differs between them.
const Sizes everySize[] = {{0, 1}, {0, 61},   {0, 70001}, {0, TDFLineSource::defaultBlockBytes},
                           {1, 3}, {1, 4099}, {1, 65537}, {1, TDFLineSource::defaultBlockBytes},
                           {3, 1}, {3, 61},   {3, 64000}, {3, TDFLineSource::defaultBlockBytes}};

// The reference reading is made once and must succeed itself, or agreement with it would prove
// nothing. With tinyBlocks false the sizes 1, 3 and 61 are left out; an input of several megabytes
// would be cut into millions of blocks by them.
void expectSameAsReaders(const std::string &what, const std::string &content,
                         bool tinyBlocks = true) {
    SCOPED_TRACE(what);
    QTemporaryDir dir;
    const QString name = writeFile(dir, content);
    const OracleReading expected = readWithLineReader(name);
    EXPECT_FALSE(expected.failed);
    for (const Sizes &sizes : everySize)
        if (tinyBlocks || sizes.block > 1000)
            checkSource(name, expected, sizes);
}

// The bytes of a literal, NUL bytes included.
template <size_t N> std::string bytes(const char (&s)[N]) {
    // N includes the NUL that ends the literal, so "a\0b" has N = 4 and gives three bytes.
    return std::string(s, N - 1);
}

std::string repeat(const std::string &s, size_t times) {
    std::string r;
    for (size_t k = 0; k < times; ++k)
        r += s;
    return r;
}

} // namespace

TEST(LineSource, GivesTheLinesAndTokensOfTheReaders) {
    // With a line feed this makes 63998 bytes, with "y" before it 63999 and with "yz" 64000: just
    // below, at and just above the piece length of 63999 that the cases on long lines are built
    // around.
    const std::string x63997(63997, 'x');
    std::string numbers = "SY";
    for (int k = 0; k < 200; ++k)
        numbers += " " + std::to_string(k * 7919);
    // A line of numbers cut into pieces anywhere in a number.
    std::string longNumbers = "SY";
    // After "SY" the text repeats every 7 bytes, and 63999 is no multiple of 7, so the cuts wander
    // through the numbers: the first falls after " 12", the second right after a blank, the third
    // after " 12345".
    while (longNumbers.size() < 200000)
        longNumbers += " 123456";
    const struct {
        const char *what;
        // A std::string and not a C string, because some contents hold NUL bytes.
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"empty lines", "\n\n\r\n\n"},
        {"one byte", "A"},
        {"two bytes", "A\n"},
        {"no final line feed", "TM 1 2\nTM 5"},
        {"CR LF on every line", repeat("ME 12 34 0\r\nMR 12\r\n", 50)},
        {"CR not before LF", "a\rb\r\r\n\r\nTM\r5\r\n\r"},
        {"lines of 63998, 63999 and 64000 bytes",
         x63997 + "\n" + x63997 + "y\n" + x63997 + "yz\n" + "NT\n"},
        {"the same with CR LF",
         x63997 + "\r\n" + x63997 + "y\r\n" + x63997 + "yz\r\n" + x63997 + "yz\r"},
        {"pieces of a line without line feed", std::string(63999 * 3 + 7, 'p')},
        {"CR at a piece's end", std::string(63998, 'c') + "\r" + std::string(70000, 'd') + "\r\n"},
        {"NUL bytes", bytes("TM 1\0 2\n\0\nA\0\nNI 1 \"a\0b\"\n\0\nNO 5\0")},
        {"opcode only and no blank after it", "TM\nTM12\nTM12 7\nNI\"a\"\n"},
        {"decimal numbers", "NI 0 007 4294967295 4294967296 9999999999\nNI 12345678901\n"
                            "NI 1\t2\r3\n NI 5  6\nNI -1\nNI 12x\n"},
        {"hexadecimal numbers", "NI 0f4240h 0FFFFFFFFh 1ah 00h ffh 0000000000h\n"
                                "NI 123456789h\nNI h\nNI 1Fh2\nNI ff\nNI 1ah\v\n"},
        {"plain and other times", "TM 5\nTM 5 7\nTM 5  7\nTM 0h\nTM5 7\nTM 5 7 9\nTM 5 x\n"
                                  "TM \"a\"\nTM 1 0h\nTM 4294967295 4294967295\nTM 5"},
        {"strings", "NO \"plain\" \"\" \"a\\\"b\" \"c\\\\d\" \"e\\nf\" \"\\\\\\\"\"\n"
                    "NO \"a\"\"b\"\nNO \"a\"5\nNO \"tab\"\t\"x\"\n"},
        {"a backslash before a multibyte character", "NO \"\\\xc3\xa9\" \"a\\\xe2\x82\xac\"\n"},
        {"invalid UTF-8", "NO \"\xff\xfe\" \"a\xc3\" \"\\\xff\" \"\xed\xa0\x80\" "
                          "\"\xf4\x90\x80\x80\" \"\xc0\xaf\\\"\"\n"},
        {"a byte order mark", "NO \"\xef\xbb\xbfx\" \"y\xef\xbb\xbf\" \"\xef\xbb\xbf\"\n"},
        {"valid UTF-8", "NO \"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\" \"\xf4\x8f\xbf\xbf\"\n"},
        {"a multibyte separator after a closing quote",
         // In octal, so that the digit after each is no part of its escape.
         "NO \"a\"\303\2515\n"         // two bytes
         "NO \"a\"\342\202\254 5\n"    // three
         "NO \"a\"\360\237\230\2005\n" // four
         "NO \"a\"\3775\n"             // an invalid byte: one
         "NO \"a\"\3035\n"},           // a cut sequence: one
        {"unclosed strings", "NO \"abc\nNO 5 \"abc\\\nNO \"a\" \"b\n"},
        {"more tokens than are read ahead", numbers + "\n" + numbers},
        {"numbers across pieces", longNumbers + "\n"},
        {"a string across pieces", "NO \"" + std::string(70000, 's') + "\"\n"},
    };
    for (const auto &c : cases)
        expectSameAsReaders(c.what, c.content);
}

// Valid UTF-8 is taken as it stands (only its escapes rewritten) instead of
// being decoded and encoded again: every character, alone, escaped and
// after others, must come out as the writer writes it.
TEST(LineSource, EveryCharacterOfValidUtf8KeepsItsBytes) {
    std::string content;
    // Takes 64 characters to a line, starting after ASCII. Each line has three strings: the
    // characters bare, with a backslash before each, and bare after an "x".
    for (char32_t first = 0x80; first <= 0x10FFFF; first += 64) {
        std::string plain;
        std::string escaped;
        for (char32_t c = first; c < first + 64 && c <= 0x10FFFF; ++c) {
            // Surrogates are not characters and have no valid UTF-8. Their range starts and ends
            // on a multiple of 64, so whole lines lose their characters and keep two empty strings
            // and "x".
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
            plain += utf8.toStdString();
            escaped += "\\" + utf8.toStdString();
        }
        content += "NO \"" + plain + "\" \"" + escaped + "\" \"x" + plain + "\"\n";
    }
    expectSameAsReaders("every character", content, false);
}

// Batches that cannot hold a block's lines: the rest comes all the same.
TEST(LineSource, BlocksOfManyLinesFillSeveralBatches) {
    // The first input stresses the number of lines, over three million of one byte each; the
    // second the number of tokens, with 17 numbers in each line of 37 bytes.
    expectSameAsReaders("empty lines", std::string(3u << 20, '\n'), false);
    expectSameAsReaders("dense numbers", repeat("SY 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8\n", 90000),
                        false);
}

namespace {

// Record-like lines with every token kind, blanks, CR, NUL bytes, long
// lines, and bytes of every value now and then.
std::string randomTrace(std::mt19937 &random, size_t size) {
    static const char *opcodes[] = {"TM", "ME", "MR", "NI", "NO", "SY", "TI", "CS", "T", ""};
    static const char *blanks[] = {" ", " ", " ", "  ", "\t", "\r", ""};
    static const char *strings[] = {
        "abc",  "a\\\"b",         "c\\\\",        "x\\ny", "caf\xc3\xa9",
        "\xff", "\\\xe2\x82\xac", "\xef\xbb\xbf", "",      "q\\"};
    std::string s;
    // Stops at the first line that reaches size, so the result can be longer by up to one line.
    // The size must be above 0, since the end of the function may take a byte off.
    while (s.size() < size) {
        std::string line = opcodes[random() % 10];
        const unsigned tokens = random() % 8;
        for (unsigned k = 0; k < tokens; ++k) {
            // The separator can be empty, which glues a token to the one before it or to the
            // opcode.
            line += blanks[random() % 7];
            switch (random() % 8) {
            case 0:
            case 1:
                line += std::to_string(random() % 100000);
                break;
            case 2:
                line += std::to_string(random());
                break;
            case 3: {
                char hex[16];
                // The longest result, 0, eight digits, h and the closing NUL, takes 11 of the 16
                // bytes. The leading 0 makes the number start with a decimal digit.
                std::snprintf(hex, sizeof hex, "0%xh", (unsigned)random());
                line += hex;
                break;
            }
            case 4:
                // One string in eight lacks its closing quote. The text "q\\" ends in a backslash,
                // which escapes the quote after it and so leaves the string open as well.
                line += std::string("\"") + strings[random() % 10] + (random() % 8 ? "\"" : "");
                break;
            case 5:
                // Can be a line feed too, which splits the line in two, or a quote that opens a
                // string.
                line += (char)(random() % 256);
                break;
            case 6:
                line += std::to_string(random() % 10) + (char)("hHx\0\xc3"[random() % 5]);
                break;
            default:
                // The product of two 32-bit values fits in 64 bits and mostly exceeds 32, which
                // gives numbers too large for a 32-bit token value.
                line += std::to_string((uint64_t)random() * random());
            }
        }
        // About one line in fifty grows by up to 139999 bytes, enough for three pieces. A filling
        // of CR puts that byte at the piece ends.
        if (random() % 50 == 0)
            line += std::string(random() % 140000, "ab\r"[random() % 3]);
        s += line + (random() % 4 == 0 ? "\r\n" : "\n");
    }
    // Half of the traces end without a line feed; after a CR LF ending this leaves a lone CR.
    if (random() % 2)
        s.pop_back();
    return s;
}

} // namespace

TEST(LineSource, RandomInputsInSmallBlocks) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The generator also draws the block sizes below, so the seed in the trace is enough to
        // repeat a failing case.
        std::mt19937 random(seed);
        const std::string content = randomTrace(random, 200000 + random() % 300000);
        QTemporaryDir dir;
        const QString name = writeFile(dir, content);
        const OracleReading expected = readWithLineReader(name);
        for (int threads : {0, 1, 3}) {
            checkSource(name, expected, {threads, 1 + random() % 97});
            checkSource(name, expected, {threads, 1 + random() % 70000});
        }
    }
}

namespace {

// Reads of at most a few bytes, as from a pipe, and a failure once `failAt`
// bytes are read.
TDFLineSource::ReadFunction shortReads(unsigned seed, size_t failAt = ~size_t(0)) {
    // Held by shared pointers so that copies of the function go on with one generator and one byte
    // count.
    auto random = std::make_shared<std::mt19937>(seed);
    auto done = std::make_shared<size_t>(0);
    return [random, done, failAt](int fd, char *to, size_t size) -> long {
        if (*done >= failAt)
            return -1;
        size_t n = std::min<size_t>(size, 1 + (*random)() % 9);
        // Cuts the read so that exactly failAt bytes are given before the failure. With failAt
        // 4096 and 4093 bytes done, a draw of 7 becomes 3, and the next call returns -1.
        n = std::min(n, failAt - *done);
        const ssize_t got = ::read(fd, to, n);
        // End of file and real errors are passed on without being counted.
        if (got > 0)
            *done += (size_t)got;
        return (long)got;
    };
}

} // namespace

TEST(LineSource, ShortReadsAndReadErrorsGiveTheLinesReadBefore) {
    std::mt19937 random(99);
    const std::string content = randomTrace(random, 150000);
    QTemporaryDir dir;
    const QString name = writeFile(dir, content);
    const OracleReading whole = readWithLineReader(name);
    for (int threads : {0, 1, 3})
        checkSource(name, whole, {threads, 1 + random() % 5000}, shortReads(threads));

    // Failing after some bytes: the lines of those bytes (the last one
    // without its line feed), then the failure.
    for (size_t failAt :
         {size_t(0), size_t(1), size_t(4096), content.size() / 2, content.size() - 1}) {
        SCOPED_TRACE("failing at " + std::to_string(failAt));
        // Written under its own name, because the checks below still read the full lines.tdf and
        // fail inside it.
        const QString prefix = writeFile(dir, content.substr(0, failAt), "prefix.tdf");
        OracleReading expected = readWithLineReader(prefix);
        // The prefix file itself reads without error, so the failure the source must report is set
        // by hand.
        expected.failed = true;
        // A new read function is made for each source, since its byte count starts at 0 and cannot
        // be rewound.
        for (int threads : {0, 1, 3})
            checkSource(name, expected, {threads, 1 + random() % 3000},
                        shortReads(threads, failAt));
    }

    // A directory opens but cannot be read.
    for (int threads : {0, 3}) {
        TDFLineSource source(threads);
        // open() succeeds here and the error comes with the first read, so it must show in
        // failed() and not in the result of open().
        ASSERT_TRUE(source.open(dir.path()));
        EXPECT_EQ(source.next(), nullptr);
        EXPECT_TRUE(source.failed());
    }
    TDFLineSource missing(2);
    EXPECT_FALSE(missing.open(dir.filePath(QStringLiteral("none/x.tdf"))));
    EXPECT_EQ(missing.next(), nullptr);
    // failed() speaks of reading: a source whose open() was refused gives no lines, but reports no
    // read error.
    EXPECT_FALSE(missing.failed());
}

TEST(LineSource, ReadsAPipe) {
    // A failed check leaves the writer without a reader.
    signal(SIGPIPE, SIG_IGN);
    std::mt19937 random(5);
    const std::string content = randomTrace(random, 300000);
    QTemporaryDir dir;
    const QString name = writeFile(dir, content);
    // The reference comes from a plain file with the same bytes, as what is read from a pipe is
    // gone.
    const OracleReading expected = readWithLineReader(name);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (int threads : {0, 3}) {
        // The writer gives the bytes in pieces of every size, with pauses.
        std::thread writer([&] {
            // Opening a FIFO for writing waits until the other end is opened for reading. Both
            // ends in one thread would block for good, hence the writer thread.
            std::FILE *f = std::fopen(QFile::encodeName(fifo).constData(), "w");
            std::mt19937 pieces(7);
            for (size_t done = 0; f != nullptr && done < content.size();) {
                // The piece can be 0 bytes long; the loop then just goes round again.
                const size_t n = std::min<size_t>(content.size() - done, pieces() % 20000);
                std::fwrite(content.data() + done, 1, n, f);
                // Without the flush, stdio would gather the pieces in its buffer and their sizes
                // would not reach the pipe.
                std::fflush(f);
                done += n;
                if (pieces() % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (f != nullptr)
                std::fclose(f);
        });
        checkSource(fifo, expected, {threads, 4096});
        // By now checkSource has destroyed its source and closed the reading end, so even after a
        // failed check the writer's writes fail instead of blocking, and the join returns.
        writer.join();
    }
}

namespace {

// Lines of exactly `length` bytes with the line feed, numbered from 0 and padded with blanks, so
// line k starts at byte length * k. The length must leave room for the number, or resize() would
// cut it off.
std::string linesOf(size_t length, size_t total) {
    std::string s;
    for (size_t n = 0; s.size() < total; ++n) {
        std::string line = "TM " + std::to_string(n);
        line.resize(length - 1, ' ');
        s += line + "\n";
    }
    return s;
}

} // namespace

// Closed anywhere, the threads stop and nothing more comes; it opens again
// from the start.
TEST(LineSource, ClosingStopsEverything) {
    QTemporaryDir dir;
    const std::string content = linesOf(40, 24u << 20);
    const QString name = writeFile(dir, content);
    for (int threads : {0, 1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TDFLineSource source(threads);
        for (int lines : {0, 1, 3000, 200000}) {
            ASSERT_TRUE(source.open(name));
            for (int k = 0; k < lines; ++k) {
                const TDFLine *l = source.next();
                ASSERT_NE(l, nullptr);
                ASSERT_EQ(std::string(l->text, l->length), content.substr(40 * (size_t)k, 40));
            }
            source.close();
            EXPECT_EQ(source.next(), nullptr);
            EXPECT_FALSE(source.failed());
            // Closing a closed source must be harmless.
            source.close();
        }
        // Opened again while open, and destroyed while the threads read.
        ASSERT_TRUE(source.open(name));
        ASSERT_NE(source.next(), nullptr);
        ASSERT_TRUE(source.open(name));
        const TDFLine *first = source.next();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first->text, first->length), content.substr(0, 40));
    }
}

// A thread waiting on a pipe whose writer gives nothing more.
TEST(LineSource, ClosingEndsAWaitOnAPipe) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::atomic<bool> closed{false};
    std::thread writer([&] {
        std::FILE *f = std::fopen(QFile::encodeName(fifo).constData(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("TM 1\nTM 2\nTM 3\nTM 4\n", f);
        // Flushed before the wait, so that the fclose at the end has nothing left to write into a
        // pipe without a reader.
        std::fflush(f);
        // Holds the pipe open until the source is closed. No end of file can therefore release the
        // waiting thread; close() has to.
        while (!closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::fclose(f);
    });
    {
        // The 20 bytes fill one block of 16 and leave 4 for the next, on which the source then
        // waits.
        TDFLineSource source(2, 16);
        ASSERT_TRUE(source.open(fifo));
        const TDFLine *l = source.next();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(std::string(l->text, l->length), "TM 1\n");
        source.close();
        EXPECT_EQ(source.next(), nullptr);
    }
    closed = true;
    writer.join();
}

// What the look ahead hands out is the lines next() gives later, each once
// and in order, never the line in hand.
TEST(LineSource, LookAheadSeesTheComingLinesOnce) {
    std::mt19937 random(7);
    const std::string content = randomTrace(random, 300000);
    QTemporaryDir dir;
    const QString name = writeFile(dir, content);
    for (const Sizes sizes : {Sizes{0, 97}, Sizes{3, 61}, Sizes{3, 70001}}) {
        SCOPED_TRACE("threads " + std::to_string(sizes.threads) + ", blocks of " +
                     std::to_string(sizes.block));
        TDFLineSource source(sizes.threads, sizes.block);
        ASSERT_TRUE(source.open(name));
        // Keeps pointers and not copies: the check is that next() later gives the very same text
        // and tokens, at the same addresses.
        struct Seen {
            const char *text;
            const TDFLineToken *tokens;
            uint32_t count;
        };
        std::deque<Seen> ahead;
        size_t lines = 0, foreseen = 0;
        while (const TDFLine *line = source.next()) {
            ++lines;
            // Empty when the look ahead had nothing to offer, which is allowed. Otherwise the
            // oldest entry must be the line just given; a line skipped, repeated or handed out
            // while in hand would put the queue out of step.
            if (!ahead.empty()) {
                ASSERT_EQ(ahead.front().text, line->text) << "line " << lines;
                ASSERT_EQ(ahead.front().tokens, line->tokens);
                ASSERT_EQ(ahead.front().count, line->tokenCount);
                ahead.pop_front();
                ++foreseen;
            }
            // The amount asked for changes from line to line: 201 at the first, 202 at the second,
            // 0 at the third, and so on up to 899.
            source.lookAhead(lines % 3 == 0 ? 0 : 200 + lines % 700,
                             [&](const char *text, const TDFLineToken *tokens, uint32_t count) {
                                 ahead.push_back({text, tokens, count});
                             });
        }
        // A line still queued here was announced but did not come.
        EXPECT_TRUE(ahead.empty());
        // Guards against a look ahead that hands out next to nothing, with which the checks above
        // would pass without testing much.
        EXPECT_GT(foreseen, lines / 4);
    }
}
