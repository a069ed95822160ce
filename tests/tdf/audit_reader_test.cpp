// Second look at the reader core and the definition records: what pending
// values survive a block, which fault of a record is reported when a record
// has several, how a resynchronisation ends (and does not end), and the
// error limit meeting a resynchronisation.

#include "base/error.h"
#include "tcf/tcf.h"
#include "tdf/tdfreader.h"
#include "test_configuration.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A reader on "cfg" (one identification value), "two" (two) and "zero"
// (none); what it reports is taken from standard error.
struct AuditHarness {
    TCFConfig config;
    std::unique_ptr<TDFReader> reader;

    AuditHarness() {
        config.append(testConfiguration("cfg", 1));
        config.append(testConfiguration("two", 2));
        config.append(testConfiguration("zero", 0));
        reader = std::make_unique<TDFReader>(&config);
        reader->fileName = QStringLiteral("a.tsf");
    }

    std::string feed(const std::string &text) {
        testing::internal::CaptureStderr();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            reader->parseLine(text.substr(start, end - start).c_str());
            start = end;
        }
        return testing::internal::GetCapturedStderr();
    }

    // The kept block with that first identification value.
    TDFDefinitionBlock *block(uint32_t id) const {
        for (TDFDefinitionBlock *b : reader->definitionBlocks)
            if (!b->identification.empty() && b->identification[0] == id)
                return b;
        return nullptr;
    }
};

std::string repeat(const char *line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += line;
    return s;
}

} // namespace

// The link text is the one pending value that neither DB nor ED clears: it
// waits, even from a trace-mode LK and across a dropped block, until a text
// takes it. Style, link number and super instance end with their block.
TEST(AuditReaderDefs, PendingValuesAndTheEndsOfBlocks) {
    AuditHarness h;
    EXPECT_EQ(h.feed("LK \"top\"\n"              // 1 trace mode
                     "DB \"cfg\"\nID 1\n"        // 2-3
                     "MS 1 \"m\"\n"              // 4
                     "TX 2 \"t\"\n"              // 5 takes the link
                     "MS 3 \"n\"\n"              // 6
                     "IN \"task\" 10 \"root\"\n" // 7
                     "ED\n"                      // 8
                     "DB \"cfg\"\nID 2\n"        // 9-10
                     "LK \"again\"\n"            // 11
                     "MS 4 x\n"                  // 12 fails: the link stays pending
                     "ED\n"                      // 13 block dropped
                     "DB \"cfg\"\nID 3\n"        // 14-15
                     "IN \"task\" 7 \"i\"\n"     // 16
                     "SI 10 1\nST 2\nLK 5\n"     // 17-19
                     "ED\n"                      // 20
                     "DB \"cfg\"\nID 4\n"        // 21-22
                     "IN \"task\" 8 \"j\"\n"     // 23
                     "ED\n"),                    // 24
              "a.tsf:12:second parameter must be a string\n");
    ASSERT_EQ(h.reader->definitionBlocks.count(), 3);
    TDFDefinitionBlock *b1 = h.block(1), *b3 = h.block(3), *b4 = h.block(4);
    ASSERT_TRUE(b1 && b3 && b4);
    EXPECT_EQ(h.block(2), nullptr);

    EXPECT_EQ(b1->findMessageModel(1)->linkText(), QStringLiteral("top"));
    EXPECT_EQ(b1->findText(2)->linkText(), QStringLiteral("top"));
    EXPECT_TRUE(b1->findMessageModel(3)->linkText().isNull());
    EXPECT_TRUE(b1->findStaticInstance(10)->linkText().isNull());

    TDFDBInstance *i = b3->findStaticInstance(7);
    EXPECT_EQ(i->linkText(), QStringLiteral("again")) << "from the dropped block";
    EXPECT_EQ(i->linkNumber(), 0);

    TDFDBInstance *j = b4->findStaticInstance(8);
    EXPECT_EQ(j->superInstance, nullptr);
    EXPECT_EQ(j->ownStyle, nullptr);
    EXPECT_EQ(j->linkNumber(), 0);
    EXPECT_TRUE(j->linkText().isNull()) << "LK 5 dropped the pending text";
}

// An SI whose values name no completed block changes nothing, not even the
// super instance an earlier SI left pending.
TEST(AuditReaderDefs, SuperInstanceThatFindsNoBlock) {
    AuditHarness h;
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 1\nIN \"task\" 10 \"root\"\nED\n" // 1-4
                     "DB \"cfg\"\nID 2\n"                              // 5-6
                     "SI 10 1\n"                                       // 7
                     "SI 10 9\n"                                       // 8 no block 9
                     "SI 10 1 5\n"                                     // 9 two values
                     "IN \"task\" 1 \"a\"\n"                           // 10
                     "SI 1 2\n"                                        // 11 block 2 not complete
                     "IN \"task\" 2 \"b\"\n"                           // 12
                     "ED\n"                                            // 13
                     "DB \"cfg\"\nID 3\nSI 1 2\nIN \"task\" 5 \"c\"\nED\n" // 14-18
                     "DB \"cfg\"\nID 4\nSI 99 1\nED\n"),                   // 19-22
              "a.tsf:21:referenced super instance not found\n");
    ASSERT_EQ(h.reader->definitionBlocks.count(), 3);
    TDFDBInstance *root = h.block(1)->findStaticInstance(10);
    TDFDBInstance *a = h.block(2)->findStaticInstance(1);
    EXPECT_EQ(a->superInstance, root);
    EXPECT_EQ(h.block(2)->findStaticInstance(2)->superInstance, nullptr);
    EXPECT_EQ(h.block(3)->findStaticInstance(5)->superInstance, a);
    EXPECT_EQ(h.block(4), nullptr);
}

// A record stops at its first fault: each line holds two faults and only the
// first is reported (a malformed number adds the token's own message).
TEST(AuditReaderDefs, FirstFaultOfARecordIsTheOneReported) {
    struct Case {
        const char *configuration;
        const char *body; // the lines after "DB" (line 1) and before "ED"
        const char *messages;
        bool kept;
    } cases[] = {
        {"cfg", "ID 7\nIN \"actor\" x \"m\"\n", "3:undefined instance type\n", false},
        {"cfg", "ID 7\nIN 5 x\n", "3:type parameter must be a string\n", false},
        {"cfg", "ID 7\nIN \"task\" 1x \"m\"\n", "3:bad number\n3:wrong identification\n", false},
        {"cfg", "ID 7\nIN \"task\" 1 \"a\"\nIN \"task\" 1 m\n", "4:id already defined\n", false},
        {"cfg", "ID 7\nMS 1 \"a\"\nMS 1 x\n", "4:id already defined\n", false},
        {"cfg", "ID 7\nTX 1x \"t\"\n", "3:bad number\n3:can't read TX number\n", false},
        {"cfg", "ID 7\nTX 4294967297 \"t\"\nMS 1 x\n", "4:id already defined\n", false},
        {"cfg", "ID 7\nID x\n", "3:id statement already defined\n", false},
        {"cfg", "ID 7\nSO \"f\" 1 \"txt\"\nSO 5\n", "4:source already defined\n", false},
        {"cfg", "ID 7\nSO \"f\" x \"bogus\"\n", "3:wrong date format\n", false},
        {"cfg", "ID 7\nSO \"f\" 12x \"txt\"\n", "3:bad number\n3:wrong date format\n", false},
        {"cfg", "ID 7\nSO \"f\" 1 \"TXT\"\n", "3:unknown source type\n", false},
        {"cfg", "ID 7\nLK 12x\n", "3:bad number\n3:link id must be a number\n", false},
        {"cfg", "ID 7\nLK \"open\n", "3:link id must be a number\n", false},
        {"cfg", "ID 7\nSI 1 7x\n", "3:bad number\n3:wrong block identification\n", false},
        // An ID that fails leaves the block unidentified: ED says so too.
        {"two", "ID 5 x\n", "2:wrong block identification\n3:definition block has no id\n", false},
        {"two", "ID 1 2 3\n", "2:too many id defined\n3:definition block has no id\n", false},
        {"cfg", "ID ff\n",
         "2:hexadecimal number must be terminated by 'h'\n2:wrong block identification\n"
         "3:definition block has no id\n",
         false},
        {"zero", "ID 0\n", "2:too many id defined\n3:definition block has no id\n", false},
        // Style errors and unknown opcodes leave the block valid.
        {"cfg", "ID 7\nST 12x\nST 99\nNT\ntd p 1\nCS 1\n",
         "3:bad number\n4:can't retrieve style\n5:unknown opcode in TSF file\n"
         "6:unknown opcode in TSF file\n7:unknown opcode in TSF file\n",
         true},
        {"zero", "ID\n", "", true},
        {"two", "ID 0Ah 4294967297\n", "", true},
    };
    for (const Case &c : cases) {
        const std::string text = std::string("DB \"") + c.configuration + "\"\n" + c.body + "ED\n";
        SCOPED_TRACE(text);
        AuditHarness h;
        std::string expected;
        for (const char *m = c.messages; *m;) {
            const char *end = std::strchr(m, '\n') + 1;
            expected += "a.tsf:" + std::string(m, end);
            m = end;
        }
        EXPECT_EQ(h.feed(text), expected);
        EXPECT_EQ(h.reader->definitionBlocks.count(), c.kept ? 1 : 0);
        EXPECT_FALSE(h.reader->definitionMode);
    }
    AuditHarness h;
    h.feed("DB \"two\"\nID 0Ah 4294967297\nED\n");
    ASSERT_EQ(h.reader->definitionBlocks.count(), 1);
    EXPECT_EQ(h.reader->definitionBlocks.head()->element->identification,
              (std::vector<uint32_t>{10, 1}))
        << "hexadecimal and wrapped decimal values";
}

// SF takes the newest of identical blocks; a configuration without
// identification values is bound by an SF with none.
TEST(AuditReaderDefs, SFFindsTheNewestMatchingBlock) {
    AuditHarness h;
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 4\nMS 1 \"old\"\nED\n"
                     "DB \"cfg\"\nID 4\nMS 1 \"new\"\nED\n"
                     "DB \"cfg\"\nID 0Ah\nED\n"
                     "SF 1 4\n"),
              "");
    ASSERT_NE(h.reader->currentBlock, nullptr);
    EXPECT_EQ(h.reader->currentBlock->findMessageModel(1)->name, QStringLiteral("new"));
    EXPECT_EQ(h.feed("SF 2 4294967306\n"), "") << "ten digits wrap to 10";
    EXPECT_EQ(h.reader->currentBlock, h.block(10));

    AuditHarness z;
    EXPECT_EQ(z.feed("DB \"zero\"\nID\nED\nSF 1\n"), "");
    EXPECT_EQ(z.reader->currentBlock, z.reader->definitionBlocks.head()->element);
    EXPECT_EQ(z.feed("SF 2 0\n"), "a.tsf:5:definition block not found (SF)\n");
    EXPECT_EQ(z.reader->currentBlock, nullptr);
}

// Only a CS that reads its number, or an SF that finds its block, ends a
// resynchronisation; the lines skipped count from the last failing selection.
TEST(AuditReaderResync, SelectionsThatDoNotEndIt) {
    AuditHarness h;
    TDFReader &r = *h.reader;
    h.feed("DB \"cfg\"\nID 7\nED\nSF 1 7\n");
    EXPECT_EQ(h.feed("CS 2\n"                      // 5
                     "XX\n"                        // 6
                     "CS\n"                        // 7 no number
                     "CS 12x\n"                    // 8 malformed number
                     "SF 3 7 x\n"                  // 9 faulty value
                     "SF 3 1 2 3 4 5 6 7 8 9 10\n" // 10 overflow
                     "TM x\n"                      // 11
                     "CS 1\n"                      // 12
                     "XX\n"),                      // 13
              "a.tsf:5:definition block not found (CS)\n"
              "a.tsf:12:due to previous error, restart analyzing at this line "
              "(7 lines skipped)\n"
              "a.tsf:13:unknown opcode or unexpected opcode\n");
    EXPECT_EQ(r.sfNumbers.find(3), nullptr);
    EXPECT_EQ(r.parseErrorCount, 2u);
    EXPECT_FALSE(r.resyncPending);
}

// A new trace forgets the resynchronisation without a warning, and the SF
// bindings with it.
TEST(AuditReaderResync, NewTraceEndsItWithoutWarning) {
    AuditHarness h;
    TDFReader &r = *h.reader;
    h.feed("DB \"cfg\"\nID 7\nED\nSF 1 7\n");
    EXPECT_EQ(h.feed("CS 2\nXX\nNT\nXX\nCS 1\n"), "a.tsf:5:definition block not found (CS)\n"
                                                  "a.tsf:8:unknown opcode or unexpected opcode\n"
                                                  "a.tsf:9:definition block not found (CS)\n");
    EXPECT_TRUE(r.resyncPending);
    EXPECT_EQ(r.resyncLine, 9u);
}

// At exactly 100 errors a warning is still printed; the 101st error is the
// limit message, and from then on nothing, whatever the resynchronisation.
TEST(AuditReaderErrors, LimitMeetsResynchronisation) {
    AuditHarness h;
    TDFReader &r = *h.reader;
    h.feed("DB \"cfg\"\nID 7\nED\nSF 1 7\n");
    const int before = errorCount;
    std::string expected;
    for (int line = 5; line <= 103; ++line)
        expected += "a.tsf:" + std::to_string(line) + ":unknown opcode or unexpected opcode\n";
    expected += "a.tsf:104:definition block not found (CS)\n"
                "a.tsf:106:due to previous error, restart analyzing at this line "
                "(2 lines skipped)\n"
                "a.tsf:107:error limit reached, continue to parsing silently.\n\n";
    EXPECT_EQ(h.feed(repeat("XX\n", 99) + "CS 2\n" // 104: the 100th error
                                          "XX\n"   // 105
                                          "CS 1\n" // 106
                                          "XX\n"   // 107
                                          "CS 2\n" // 108
                                          "CS 1\n" // 109
                                          "XX\n"), // 110
              expected);
    EXPECT_EQ(r.parseErrorCount, 101u);
    EXPECT_EQ(errorCount - before, 101);
    EXPECT_FALSE(r.resyncPending) << "the silent CS 1 still ended it";
    EXPECT_EQ(r.currentBlock, h.block(7));
}

// A line read from a file that holds a NUL byte is reported and skipped
// whole, under the usual limit and resynchronisation rules; the block it
// stands in stays valid.
TEST(AuditReaderErrors, LinesWithANulByteAreReportedAndSkipped) {
    AuditHarness h;
    TDFReader &r = *h.reader;
    const std::string lines[] = {
        "DB \"cfg\"\n",
        "ID 7\n",
        std::string("MS 2 \"st\0art\"\n", 14),
        std::string("\0\0\n", 3),
        "MS 3 \"ok\"\n",
        "ED\n",
        "SF 1 7\n",
        "CS 2\n",
        std::string("NI\0 1 1\n", 8),
        "CS 1\n",
        std::string("ME 3 1\0\n", 8),
    };
    testing::internal::CaptureStderr();
    for (const std::string &line : lines) {
        qint32 status = 5;
        TDFObject *o = r.parseFileLine(line.c_str(), (qsizetype)line.size(), nullptr, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(o != nullptr, line == "ED\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "a.tsf:3:record contains a NUL byte: line ignored.\n"
              "a.tsf:4:record contains a NUL byte: line ignored.\n"
              "a.tsf:8:definition block not found (CS)\n"
              "a.tsf:10:due to previous error, restart analyzing at this line "
              "(2 lines skipped)\n"
              "a.tsf:11:record contains a NUL byte: line ignored.\n");
    EXPECT_EQ(r.lineNumber, 11u);
    EXPECT_EQ(r.parseErrorCount, 4u);
    ASSERT_EQ(r.definitionBlocks.count(), 1);
    EXPECT_EQ(h.block(7)->findMessageModel(2), nullptr);
    EXPECT_NE(h.block(7)->findMessageModel(3), nullptr);
    EXPECT_TRUE(r.objects.isEmpty()) << "neither NI nor ME was read";
}

namespace {

// The number token as the format describes it, one character at a time,
// with no shortcut: the reference the reader's faster paths must agree with.
struct NumberOutcome {
    bool ok;
    quint32 value; // meaningful when ok
    std::string message;
    long cursor;
    bool operator==(const NumberOutcome &o) const {
        return ok == o.ok && (!ok || value == o.value) && message == o.message &&
               cursor == o.cursor;
    }
};

NumberOutcome referenceNumber(const char *s) {
    int digits[10];
    int significant = 0, leadingZeros = 0;
    bool hex = false, letterPending = false;
    long i = 0;
    for (bool first = true;; first = false) {
        const char c = s[i];
        const bool decimal = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if ((decimal || letter) && !hex) {
            if (decimal && c == '0' && significant == 0) {
                ++leadingZeros;
            } else {
                if (significant == 10)
                    return {false, 0, "number overflow", i};
                digits[significant++] = decimal ? c - '0' : (c | 0x20) - 'a' + 10;
                if (letter)
                    letterPending = true;
            }
            ++i;
        } else if ((c == 'h' || c == 'H') && !hex) {
            if (first)
                return {false, 0, "", 0};
            hex = true;
            letterPending = false;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            break;
        } else if (c == 0) {
            break;
        } else {
            if (first)
                return {false, 0, "", 0};
            return {false, 0, "bad number", i};
        }
    }
    if (letterPending)
        return {false, 0, "hexadecimal number must be terminated by 'h'", i};
    if (hex && significant > 8)
        return {false, 0, "32 bits number overflow", i};
    quint32 v = 0;
    for (int k = 0; k < significant; ++k)
        v = hex ? v * 16u + (quint32)digits[k] : v * 10u + (quint32)digits[k];
    return {significant > 0 || leadingZeros > 0, v, "", i};
}

NumberOutcome readerNumber(TDFReader &reader, const char *s) {
    const char *cursor = s;
    quint32 value = 0;
    const quint32 errorsBefore = reader.parseErrorCount;
    testing::internal::CaptureStderr();
    const bool ok = reader.readNumber(cursor, value);
    std::string message = testing::internal::GetCapturedStderr();
    const std::string prefix = "a.tsf:1:";
    if (message.size() > prefix.size() && message.compare(0, prefix.size(), prefix) == 0)
        message = message.substr(prefix.size(), message.size() - prefix.size() - 1);
    EXPECT_EQ(reader.parseErrorCount - errorsBefore, message.empty() ? 0u : 1u);
    return {ok, value, message, cursor - s};
}

// The string token on valid UTF-8, straight from its description: the
// decoded text must match the pattern from its start; the cursor moves over
// the bytes of what matched and one more character.
struct StringOutcome {
    bool ok;
    QString text;
    long cursor;
    bool operator==(const StringOutcome &o) const {
        return ok == o.ok && text.isNull() == o.text.isNull() && text == o.text &&
               cursor == o.cursor;
    }
};

StringOutcome referenceString(const std::string &line) {
    if (line.empty() || line[0] != '"')
        return {false, QString(), 0};
    const QString rest = QString::fromUtf8(line.data() + 1, (qsizetype)line.size() - 1);
    static const QRegularExpression pattern(QStringLiteral("\\A(?:[^\\\\\"]|\\\\.)*\""),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(rest);
    if (!m.hasMatch())
        return {false, QString(), 0};
    const QString matched = m.captured(0);
    long cursor = 1 + (long)matched.toUtf8().size();
    if (matched.size() < rest.size()) {
        const qsizetype n = rest.at(matched.size()).isHighSurrogate() ? 2 : 1;
        cursor += (long)rest.mid(matched.size(), n).toUtf8().size();
    }
    QString text;
    for (qsizetype k = 0; k + 1 < matched.size(); ++k) {
        if (matched.at(k) == QLatin1Char('\\'))
            ++k;
        text += matched.at(k);
    }
    if (text.isNull())
        text = QLatin1String("");
    return {true, text, cursor};
}

} // namespace

TEST(AuditReaderTokens, NumbersAgreeWithTheCharacterByCharacterReading) {
    AuditHarness h;
    h.reader->lineNumber = 1;
    const char alphabet[] = "0000123456789aAfFhHgx- \t\r\n\v\"";
    std::mt19937 random(20261218);
    for (int round = 0; round < 30000; ++round) {
        std::string token;
        const int length = (int)(random() % 15);
        for (int k = 0; k < length; ++k)
            token += random() % 3 == 0 ? alphabet[random() % (sizeof alphabet - 1)]
                                       : (char)('0' + random() % 10);
        SCOPED_TRACE(token);
        const NumberOutcome expected = referenceNumber(token.c_str());
        const NumberOutcome actual = readerNumber(*h.reader, token.c_str());
        ASSERT_TRUE(actual == expected)
            << "ok " << actual.ok << "/" << expected.ok << " value " << actual.value << "/"
            << expected.value << " message '" << actual.message << "'/'" << expected.message
            << "' cursor " << actual.cursor << "/" << expected.cursor;
        h.reader->parseErrorCount = 0;
    }
}

TEST(AuditReaderTokens, StringsAgreeWithThePatternOnTheDecodedText) {
    AuditHarness h;
    const char *pieces[] = {
        "a",    "\"",  "\\", " ", "5", "\r", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "\\\"", "\\\\"};
    std::mt19937 random(1812);
    for (int round = 0; round < 30000; ++round) {
        std::string line = random() % 8 == 0 ? "" : "\"";
        const int count = (int)(random() % 9);
        for (int k = 0; k < count; ++k)
            line += pieces[random() % (sizeof pieces / sizeof *pieces)];
        if (random() % 2)
            line += "\n";
        SCOPED_TRACE(line);
        const StringOutcome expected = referenceString(line);
        const char *cursor = line.c_str();
        QString text = QStringLiteral("stale");
        const bool ok = h.reader->readString(cursor, text, false);
        const StringOutcome actual{ok, text, cursor - line.c_str()};
        ASSERT_TRUE(actual == expected)
            << "ok " << actual.ok << "/" << expected.ok << " text '" << actual.text.toStdString()
            << "'/'" << expected.text.toStdString() << "' cursor " << actual.cursor << "/"
            << expected.cursor;
    }
    EXPECT_EQ(h.reader->parseErrorCount, 0u);
}

// The separator after a string is one decoded character: a valid UTF-8
// sequence whole, each byte of an invalid one on its own (each decodes to a
// replacement character).
TEST(AuditReaderTokens, SeparatorAfterAStringIsOneDecodedCharacter) {
    AuditHarness h;
    struct Case {
        const char *line;
        long cursor;
    } cases[] = {
        {"\"x\"\xc3\xa9"
         "5",
         5},
        {"\"x\"\xc3\xa9\xa9"
         "5",
         5},
        {"\"x\"\xa9\xa9"
         "5",
         4},
        {"\"x\"\xe2\x82\xac\xa9"
         "5",
         6},
        {"\"x\"\xe2\x82"
         "5",
         4},
        {"\"x\"\xf0\x9f\x98\x80\x80"
         "5",
         7},
        {"\"x\"\xc0\x80"
         "5",
         4},
        {"\"x\"\xe0\x80\x80"
         "5",
         4},
        {"\"x\"\xed\xa0\x80"
         "5",
         4},
        {"\"x\"\xf4\x90\x80\x80"
         "5",
         4},
        {"\"x\"\xf8\x80"
         "5",
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const char *cursor = c.line;
        QString text;
        EXPECT_TRUE(h.reader->readString(cursor, text, false));
        EXPECT_EQ(text, QStringLiteral("x"));
        EXPECT_EQ(cursor - c.line, c.cursor);
    }
    // So the stray byte stands where the identifier of IN is expected.
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 7\nIN \"task\"\xc3\xa9\xa9"
                     "1 \"m\"\nED\n"),
              "a.tsf:3:wrong identification\n");
}

// Every opcode of the table, in each of the three modes: dispatched to its
// record, skipped, or reported as unknown — never a wrong one of these.
TEST(AuditReaderDispatch, OpcodeTableInEveryMode) {
    const std::vector<std::string> traceOnly = {
        "AC", "BA", "CI", "CS", "DA", "DB", "DI", "ET", "GA", "GL", "GS", "HS", "LE", "LS",
        "MC", "ME", "MR", "NI", "NO", "NT", "SA", "SF", "SY", "TI", "TM", "TS", "TU"};
    const std::vector<std::string> both = {"LK", "ST", "OT", "US", ""};
    const std::vector<std::string> definitionOnly = {"ED", "ID", "IN", "MS", "SI", "SO",
                                                     "TX", "CA", "CB", "CC", "QA", "SC"};
    const std::vector<std::string> neither = {"EA", "XX", "td", "ms", "D", "dB"};
    const std::string traceUnknown = "unknown opcode or unexpected opcode";
    const std::string definitionUnknown = "unknown opcode in TSF file";

    const auto run = [](const std::string &setUp, const std::string &opcode) {
        AuditHarness h;
        h.feed(setUp);
        return h.feed(opcode + "\n");
    };
    const std::string traceSetUp = "DB \"cfg\"\nID 7\nED\nSF 1 7\n";
    const std::string definitionSetUp = "DB \"cfg\"\nID 8\n";
    for (const auto *group : {&traceOnly, &both, &definitionOnly, &neither}) {
        for (const std::string &opcode : *group) {
            SCOPED_TRACE("opcode '" + opcode + "'");
            const bool trace = group == &traceOnly || group == &both;
            const bool definition = group == &definitionOnly || group == &both;
            const std::string inTrace = run(traceSetUp, opcode);
            EXPECT_EQ(inTrace.find(traceUnknown) != std::string::npos, !trace) << inTrace;
            EXPECT_EQ(inTrace.find(definitionUnknown), std::string::npos) << inTrace;
            const std::string inDefinition = run(definitionSetUp, opcode);
            EXPECT_EQ(inDefinition.find(definitionUnknown) != std::string::npos, !definition)
                << inDefinition;
            EXPECT_EQ(inDefinition.find(traceUnknown), std::string::npos) << inDefinition;

            if (opcode == "BA" || opcode == "EA")
                continue;
            AuditHarness h;
            h.feed(traceSetUp + "BA \"x\" 0\n");
            ASSERT_TRUE(h.reader->actionMode);
            EXPECT_EQ(h.feed(opcode + " 1 2\n"), "") << "action-block mode skips it";
            EXPECT_TRUE(h.reader->actionMode);
            EXPECT_FALSE(h.reader->definitionMode);
            EXPECT_TRUE(h.reader->objects.isEmpty());
        }
    }
}
