/*
 * Checks how TDFReader takes single tokens, numbers and quoted strings, from a line of text: the
 * result, the value, where the cursor ends and what is reported. The helpers number() and string()
 * run one read on a fresh reader while standard error is captured, and pack the outcome into a
 * TokenRun that the tables of example lines are compared with. Tests about consecutive reads or
 * the error count drive a reader directly. Two further routes, readPlainString and the numbers
 * read ahead by readLineNumbers, are held against readString and readNumber as the reference.
 */
#include "tdf/tdfreader.h"

#include <QTextCodec>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The reader's messages go to standard error as "file:line:message".
struct TokenRun {
    bool ok;
    quint32 value;
    QString text;
    std::string stderrText;
    // Offset from the start of the line after the read, so it also shows whether a separator was
    // taken.
    long cursor;
};

// The caller owns the result; the tests put it into a unique_ptr at once. File name and line
// number must agree with the prefix "t.tsf:3:" that message() builds.
TDFReader *makeReader() {
    auto *reader = new TDFReader(nullptr);
    reader->fileName = QStringLiteral("t.tsf");
    reader->lineNumber = 3;
    return reader;
}

TokenRun number(const char *line) {
    std::unique_ptr<TDFReader> reader(makeReader());
    const char *cursor = line;
    // A value no example expects, so that a read which leaves the variable unwritten shows up;
    // AbsentNumberSetsValueToZero depends on this.
    quint32 value = 0xDEADBEEF;
    testing::internal::CaptureStderr();
    const bool ok = reader->readNumber(cursor, value);
    // The members of a braced list are evaluated in order, and fetching the captured text also
    // ends the capture, so the next run can start its own.
    return {ok, value, QString(), testing::internal::GetCapturedStderr(), cursor - line};
}

TokenRun string(const char *line, bool absentResult = false, QTextCodec *codec = nullptr) {
    std::unique_ptr<TDFReader> reader(makeReader());
    reader->textCodec = codec;
    const char *cursor = line;
    // Starts non-null, so that a null text afterwards proves readString reset it.
    QString text = QStringLiteral("stale");
    testing::internal::CaptureStderr();
    const bool ok = reader->readString(cursor, text, absentResult);
    return {ok, 0, text, testing::internal::GetCapturedStderr(), cursor - line};
}

std::string message(const char *text) {
    return std::string("t.tsf:3:") + text + "\n";
}

} // namespace

// A successful read also takes one whitespace byte after the number: "007 x" ends at 4, "10h" at
// 3. Ten decimal digits wrap modulo 2^32 without a message, so 4294967296 gives 0 and 9999999999
// gives 1410065407. An eleventh significant digit is an overflow, with the cursor left at 10
// before it, while leading zeros do not count: "00000000000012" is 12. Hexadecimal allows eight
// significant digits, so "123456789h" is refused. A token that does not begin as a number, such as
// "-1", fails silently.
TEST(TokensNumber, ExamplesGiveValueMessageAndCursor) {
    const std::string overflow = message("number overflow");
    const std::string bad = message("bad number");
    const std::string noH = message("hexadecimal number must be terminated by 'h'");
    const std::string hex32 = message("32 bits number overflow");
    struct Case {
        const char *line;
        bool ok;
        quint32 value; // checked when ok
        std::string err;
        long cursor;
    } cases[] = {
        {"0", true, 0, "", 1},
        {"007 x", true, 7, "", 4},
        {"10h", true, 16, "", 3},
        {"0FFFFFFFFh\n", true, 4294967295u, "", 11},
        {"ffh", true, 255, "", 3},
        {"1a2H ", true, 0x1a2, "", 5},
        {"00h", true, 0, "", 3},
        {"0ABCDEF01h", true, 0xABCDEF01u, "", 10},
        {"0f4240h 5", true, 0xf4240u, "", 8},
        {"104B3Dh\n", true, 0x104b3du, "", 8},
        {"FFFFFFFFh", true, 4294967295u, "", 9},
        {"1ah\t2", true, 0x1a, "", 4},
        {"1ah\v", false, 0, bad, 3},
        {"100000000h", false, 0, hex32, 10},
        {"0a0000000h 1", true, 0xa0000000u, "", 11},
        {"000000000000ffh", true, 255, "", 15},
        {"0000000000h", true, 0, "", 11},
        {"0100000000h", false, 0, hex32, 11},
        {"4294967295", true, 4294967295u, "", 10},
        {"123456789 5", true, 123456789u, "", 10},
        {"1234567890\n", true, 1234567890u, "", 11},
        {"123456789a", false, 0, noH, 10},
        {"4294967296", true, 0, "", 10},
        {"9999999999 1", true, 1410065407u, "", 11},
        {"0000000001\n", true, 1, "", 11},
        {"00000000000012", true, 12, "", 14},
        {"12\t34", true, 12, "", 3},
        {"12\r\n", true, 12, "", 3},
        {"ff", false, 0, noH, 2},
        {"ff 1", false, 0, noH, 3},
        {"12345678901", false, 0, overflow, 10},
        {"123456789012", false, 0, overflow, 10},
        {"12345678901h", false, 0, overflow, 10},
        {"123456789h", false, 0, hex32, 10},
        {"12x", false, 0, bad, 2},
        {"5\v", false, 0, bad, 1},
        {"1Fh2", false, 0, bad, 3},
        {"1hh", false, 0, bad, 2},
        {"-1", false, 0, "", 0},
        {"h", false, 0, "", 0},
        {"h1F", false, 0, "", 0},
        {"\"5\"", false, 0, "", 0},
        {"", false, 0, "", 0},
        {" 5", false, 0, "", 1},
        {"\n", false, 0, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const TokenRun r = number(c.line);
        EXPECT_EQ(r.ok, c.ok);
        // After a failure the value is left unchecked here; message and cursor are compared in
        // both outcomes.
        if (c.ok) {
            EXPECT_EQ(r.value, c.value);
        }
        EXPECT_EQ(r.stderrText, c.err);
        EXPECT_EQ(r.cursor, c.cursor);
    }
}

TEST(TokensNumber, AbsentNumberSetsValueToZero) {
    EXPECT_EQ(number("-1").value, 0u);
    EXPECT_EQ(number("").value, 0u);
}

// A second number is read only when exactly one blank separates the two.
TEST(TokensNumber, ConsecutiveReadsConsumeOneSeparator) {
    // One reader serves all the reads below, so the error count further down covers every one of
    // them.
    std::unique_ptr<TDFReader> reader(makeReader());
    const char *one = "12 34";
    const char *cursor = one;
    quint32 a = 0, b = 0;
    ASSERT_TRUE(reader->readNumber(cursor, a));
    ASSERT_TRUE(reader->readNumber(cursor, b));
    EXPECT_EQ(a, 12u);
    EXPECT_EQ(b, 34u);
    EXPECT_EQ(*cursor, '\0');

    // The first read takes "12" and one blank, leaving the cursor at 3 on the second blank. The
    // next read takes that blank, finds no number before it and fails at 4, on the '3', without
    // counting an error.
    const char *two = "12  34";
    cursor = two;
    ASSERT_TRUE(reader->readNumber(cursor, a));
    EXPECT_FALSE(reader->readNumber(cursor, b));
    EXPECT_EQ(cursor - two, 4);
    EXPECT_EQ(reader->parseErrorCount, 0u);

    // The cursor already stands on a digit, so nothing is skipped.
    reader->skipSpaces(cursor);
    EXPECT_EQ(cursor - two, 4);
    const char *spaces = " \t\r\n\v";
    cursor = spaces;
    reader->skipSpaces(cursor);
    EXPECT_EQ(cursor - spaces, 4) << "only space, tab, CR and LF are whitespace";
}

// A backslash makes the next character literal, whatever it is: "\n" inside the quotes yields the
// letter n. After the closing quote one whole character is taken even if it is no blank, so "x"
// followed directly by 5 ends at 4, and followed by a two-byte UTF-8 character at 5. A string
// without a closing quote fails, gives a null text and leaves the cursor at 0.
TEST(TokensString, ExamplesGiveTextAndCursor) {
    struct Case {
        const char *line;
        bool ok;
        const char *text; // UTF-8; nullptr = null string
        long cursor;
    } cases[] = {
        {"\"abc\" 5", true, "abc", 6},
        {"\"a\\\"b\"", true, "a\"b", 6},
        {"\"a\\\\\"\n", true, "a\\", 6},
        {"\"a\\nb\"", true, "anb", 6},
        {"\"\"", true, "", 2},
        {"\"\"\n", true, "", 3},
        {"\"x\"5 6", true, "x", 4},
        {"\"x\"  6", true, "x", 4},
        {"\"h\xc3\xa9llo \xe2\x82\xac\" 1", true, "h\xc3\xa9llo \xe2\x82\xac", 13},
        {"\"\\\xc3\xa9\" 1", true, "\xc3\xa9", 6},
        {"\"x\"\xc3\xa9"
         "5",
         true, "x", 5},
        {"\"abc", false, nullptr, 0},
        {"\"abc\\\"", false, nullptr, 0},
        {"\"abc\\", false, nullptr, 0},
        {"\"abc\\\n", false, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const TokenRun r = string(c.line);
        EXPECT_EQ(r.ok, c.ok);
        if (c.text == nullptr) {
            EXPECT_TRUE(r.text.isNull());
        } else {
            // QString compares a null string equal to an empty one, so the comparison below could
            // not tell the two apart for "".
            EXPECT_FALSE(r.text.isNull());
            EXPECT_EQ(r.text, QString::fromUtf8(c.text));
        }
        EXPECT_EQ(r.cursor, c.cursor);
        EXPECT_EQ(r.stderrText, "") << "string tokens report nothing";
    }
}

// A missing string is an error for some callers and acceptable for others, so absentResult comes
// back as the result; text and cursor are the same in both cases.
TEST(TokensString, NoQuoteReturnsTheCallersChoice) {
    for (bool absentResult : {true, false}) {
        const TokenRun r = string("5 \"x\"", absentResult);
        EXPECT_EQ(r.ok, absentResult);
        EXPECT_TRUE(r.text.isNull());
        EXPECT_EQ(r.cursor, 0);
    }
}

TEST(TokensString, TextCodecDecodesAndMovesOverItsBytes) {
    QTextCodec *latin1 = QTextCodec::codecForName("ISO-8859-1");
    ASSERT_NE(latin1, nullptr);
    // Byte e9 is one character in ISO-8859-1, and the escaped quote after it does not end the
    // string. Opening quote, four letters, backslash, quote, closing quote and blank make 9 bytes.
    TokenRun r = string("\"caf\xe9\\\"\" 5", false, latin1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, QString::fromUtf8("caf\xc3\xa9\""));
    EXPECT_EQ(r.cursor, 9);

    // In Shift_JIS the second byte of this katakana is a backslash: only a
    // codec-aware scan sees the closing quote right after it.
    QTextCodec *sjis = QTextCodec::codecForName("Shift_JIS");
    ASSERT_NE(sjis, nullptr);
    // Opening quote, the two bytes of one character, closing quote and blank: the cursor ends at
    // 5.
    const char *line = "\"\x83\x5c\" 7";
    r = string(line, false, sjis);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, QString::fromUtf8("\xe3\x82\xbd"));
    EXPECT_EQ(r.cursor, 5);
    EXPECT_FALSE(string(line).ok) << "read as UTF-8 the quote is escaped";

    // With a codec too, an empty string must stay distinct from a null one, and an unterminated
    // string must leave the cursor at the start.
    r = string("\"\"", false, latin1);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.text.isNull());
    EXPECT_TRUE(r.text.isEmpty());
    EXPECT_EQ(r.cursor, 2);
    EXPECT_FALSE(string("\"abc", false, latin1).ok);
    EXPECT_EQ(string("\"abc", false, latin1).cursor, 0);
}

// readPlainString takes only the plain tokens, and gives for them the text
// and cursor that readString gives; every other token it leaves untouched,
// with a text codec set all of them.
TEST(TokensString, PlainStringsAreReadAsReadStringReadsThem) {
    // An escape or a non-ASCII character between the quotes makes a token not plain, as does a
    // missing quote; a non-ASCII byte after the closing quote does not. The literals are split
    // before the 5 because a hexadecimal escape would otherwise swallow it as another digit.
    const struct {
        const char *line;
        bool plain;
    } cases[] = {
        {"\"abc\" 5", true},        {"\"\"", true},           {"\"\"\n", true},
        {"\"x\"5 6", true},         {"\"x\"  6", true},       {"\"a b\tc\"\t1", true},
        {"\"x\"\xc3\xa9" "5", true}, {"\"x\"\xff" "5", true}, {"\"x\"", true},
        {"\"a\\\"b\"", false},     {"\"a\\nb\"", false},     {"\"h\xc3\xa9\" 1", false},
        {"\"abc", false},          {"\"abc\\", false},        {"5 \"x\"", false},
        {"x", false},
    };
    QTextCodec *latin1 = QTextCodec::codecForName("ISO-8859-1");
    ASSERT_NE(latin1, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::unique_ptr<TDFReader> reader(makeReader());
        const char *cursor = c.line;
        QLatin1StringView text;
        ASSERT_EQ(reader->readPlainString(cursor, text), c.plain);
        if (!c.plain) {
            // The untouched cursor lets a caller fall back to readString from the same place.
            EXPECT_EQ(cursor, c.line);
            continue;
        }
        const TokenRun r = string(c.line);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(QString(text), r.text);
        EXPECT_EQ(cursor - c.line, r.cursor);
        // Set only after the comparison, since the same line must be accepted without a codec and
        // refused with one.
        reader->textCodec = latin1;
        cursor = c.line;
        EXPECT_FALSE(reader->readPlainString(cursor, text)) << "a codec decodes every string";
    }
}

// Every message counts toward the reader's limit like any other error.
TEST(TokensNumber, MalformedNumbersCountAsReaderErrors) {
    // One reader takes all four lines. "12x", "ff" and "123456789h" each report a message, but
    // "-1" is merely absent, hence a count of 3.
    std::unique_ptr<TDFReader> reader(makeReader());
    quint32 v;
    testing::internal::CaptureStderr();
    for (const char *line : {"12x", "ff", "-1", "123456789h"}) {
        const char *cursor = line;
        reader->readNumber(cursor, v);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader->parseErrorCount, 3u);
}

// The numbers of a line read ahead (on the reading thread) stand for
// readNumber's own reading: wherever a caller reads, in line order, the
// result, the cursor and the messages are those of a reader without them.
TEST(TokensNumber, NumbersReadAheadGiveWhatReadNumberGives) {
    const struct {
        const char *line;
        // What readLineNumbers returns, which is not simply how many numbers the line holds: "MR"
        // gives 1. A malformed number is left out together with what follows it, so "ME 1 ff 3"
        // gives 1.
        int count;
    } cases[] = {
        {"ME 115 1099", 3},
        {"ME 115 1099 7 \"(n=17)\"\n", 4},
        {"ME 3 0 \"x\"", 3},
        {"MR", 1},
        {"MR\t12\r\n", 2},
        {"NI 1 0012", 3},
        {"DI 4294967295 4294967296 9999999999", 4},
        {"XX 12345678901 5", 0},
        {"SF 1 1 1352962h", 4},
        {"ME 122 0f4240h", 3},
        {"NI 8 0F4240H \"Queue\"", 3},
        {"DI 1048d4h 5\n", 3},
        {"ME 1 ffffffffh 0h 2", 5},
        {"ME 1 0ffffffffh 2", 4},
        {"ME 1 0100000000h 2", 1},
        {"ME 000h 00000000000ah", 3},
        {"ME 1 1fh2 3", 1},
        {"ME 1 1ah\v 3", 1},
        {"ME 1 ff 3", 1},
        {"ME 1 h 3", 1},
        {"CS 12  34", 3},
        {"TM 5x 6", 0},
        {"HS -1", 0},
        {"ST 7 7 7 7 7 7 7 7", 6},
        {"A", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        TDFReader::ReadNumber numbers[TDFReader::readNumbersCapacity];
        const int count = TDFReader::readLineNumbers(c.line, numbers);
        EXPECT_EQ(count, c.count);
        std::unique_ptr<TDFReader> plain(makeReader());
        std::unique_ptr<TDFReader> ahead(makeReader());
        // The reader gets the same line pointer that the reads below walk along, while the plain
        // reader is told nothing and serves as the reference.
        ahead->takeLineNumbers(c.line, numbers, count);
        const long length = (long)std::strlen(c.line);
        // Reads start at every byte, the terminator included, and so also inside numbers: at
        // offset 4 of "ME 115 1099" the answer must be 15, not the 115 read ahead.
        for (long offset = 0; offset <= length; ++offset) {
            SCOPED_TRACE(offset);
            const char *p1 = c.line + offset;
            const char *p2 = p1;
            quint32 v1 = 0xDEADBEEF, v2 = 0xDEADBEEF;
            // Standard error can have one capture at a time, so the two reads are captured one
            // after the other.
            testing::internal::CaptureStderr();
            const bool ok1 = plain->readNumber(p1, v1);
            const std::string err1 = testing::internal::GetCapturedStderr();
            testing::internal::CaptureStderr();
            const bool ok2 = ahead->readNumber(p2, v2);
            const std::string err2 = testing::internal::GetCapturedStderr();
            EXPECT_EQ(ok2, ok1);
            EXPECT_EQ(v2, v1);
            EXPECT_EQ(p2 - c.line, p1 - c.line);
            EXPECT_EQ(err2, err1);
        }
        // Both readers have gone through every offset by now, so the totals cover the whole line.
        EXPECT_EQ(ahead->parseErrorCount, plain->parseErrorCount);
    }
}
