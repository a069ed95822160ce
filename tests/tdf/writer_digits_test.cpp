// Numbers and strings as the writer formats them in place in the part's
// buffer, around every change of length and across a buffer flush; the block
// references it keeps.

#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfoutput.h"
#include "tdf/tdfwrt.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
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

std::string traceNumber(uint32_t n) {
    return n < 1000000 ? std::to_string(n) : hexNotation(n);
}

// A quoted string the plain way: its UTF-8 form with a backslash before
// every quote and backslash.
std::string quoted(const QString &text) {
    std::string s = "\"";
    for (char c : text.toStdString()) {
        if (c == '"' || c == '\\')
            s += '\\';
        s += c;
    }
    return s + "\"";
}

// A part file in a temporary directory, read back whole once closed.
struct ScratchPart {
    QTemporaryDir dir;
    QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("part.tdf")));
    TDFOutputStream stream;

    ScratchPart() { EXPECT_TRUE(stream.open(name)); }
    // Bytes the stream has written out to the file so far.
    int64_t onDisk() const { return QFileInfo(QString::fromLocal8Bit(name)).size(); }
    // Fills the buffer up to `spare` bytes before its end, with whole lines.
    std::string fillUpTo(size_t spare) {
        std::string filler(TDFOutputStream::bufferSize - spare, 'x');
        for (size_t k = 99; k < filler.size(); k += 100)
            filler[k] = '\n';
        stream.write(filler.data(), filler.size());
        return filler;
    }
    std::string closeAndRead() {
        EXPECT_TRUE(stream.close());
        QFile f(QString::fromLocal8Bit(name));
        if (!f.open(QIODevice::ReadOnly))
            return "(unreadable)";
        const QByteArray bytes = f.readAll();
        return std::string(bytes.constData(), (size_t)bytes.size());
    }
};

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

    ScratchPart part;
    std::string expected;
    {
        TDFWriter writer(part.stream);
        // Enough rounds that fields straddle the end of the buffer.
        for (size_t round = 0; expected.size() < 3 * TDFOutputStream::bufferSize; ++round) {
            for (uint64_t v : values) {
                writer.writeDecimal(v);
                expected += std::to_string(v);
                writer.put(' ');
                expected += ' ';
                const uint32_t small = (uint32_t)(v ^ round);
                writer.writeNumber(small);
                expected += traceNumber(small);
                writer.put('\n');
                expected += '\n';
            }
        }
    }
    const std::string written = part.closeAndRead();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

// Every formatter against the plain way, on every value below a million
// (the decimal path of trace numbers), the edges of each length and form, and
// random values; each must write nothing beyond the room it is given.
TEST(WriterDigits, FormattersMatchThePlainFormAndStayInsideTheirRoom) {
    std::vector<uint64_t> values;
    for (uint64_t v = 0; v < 1000000; ++v)
        values.push_back(v);
    for (uint64_t v : {15ull, 16ull, 255ull, 256ull, 999999ull, 1000000ull, 0x9fffffffull,
                       0xa0000000ull, 0xffffffffull, 0x100000000ull, ~0ull})
        values.push_back(v);
    for (int shift = 0; shift < 64; shift += 4) {
        values.push_back(uint64_t(0x9) << shift);
        values.push_back(uint64_t(0xa) << shift);
        values.push_back((uint64_t(0x10) << shift) - 1);
    }
    std::mt19937_64 random(3);
    for (int k = 0; k < 500000; ++k)
        values.push_back(random() >> (random() % 64));

    const char guard = '#';
    char buffer[64];
    char *const p = buffer + 8;
    for (uint64_t v : values) {
        std::memset(buffer, guard, sizeof buffer);
        char *end = TDFFormat::decimal(p, v);
        ASSERT_EQ(std::string(p, end), std::to_string(v));
        ASSERT_EQ(std::string(buffer, 8) + std::string(p + TDFFormat::decimalRoom, buffer + 64),
                  std::string(64 - TDFFormat::decimalRoom, guard))
            << "decimal " << v;
        if (v > 0xffffffffu)
            continue;
        const uint32_t n = (uint32_t)v;
        std::memset(buffer, guard, sizeof buffer);
        end = TDFFormat::number(p, n);
        ASSERT_EQ(std::string(p, end), traceNumber(n));
        std::memset(buffer, guard, sizeof buffer);
        end = TDFFormat::hexadecimal(p, n);
        ASSERT_EQ(std::string(p, end), hexNotation(n));
        ASSERT_EQ(std::string(buffer, 8) + std::string(p + TDFFormat::numberRoom, buffer + 64),
                  std::string(64 - TDFFormat::numberRoom, guard))
            << "hexadecimal " << n;
    }
}

TEST(WriterStrings, AsciiAndOtherTextMatchTheirUtf8FormAcrossLengthsAndFlushes) {
    // Mostly ASCII with quotes and backslashes, now and then a character
    // beyond it (at the start, inside, last) or a lone surrogate, with
    // lengths around the one where the writer stops copying directly.
    const char16_t pool[] = {u'a', u'Z', u'0', u' ', u'"',   u'\\',
                             u'~', 0x7f, 0x80, 0xe9, 0x20ac, 0xd800};
    std::mt19937 random(11);
    std::vector<QString> texts = {QString(), QString(""), QString("\""), QString("\\")};
    for (int k = 0; k < 3000; ++k) {
        const int length = k % 10 == 0 ? 4090 + (int)(random() % 12) : (int)(random() % 40);
        QString t;
        for (int c = 0; c < length; ++c) {
            const bool other = random() % 50 == 0;
            t += QChar(pool[other ? 8 + random() % 4 : random() % 8]);
        }
        if (k % 7 == 1 && length > 0)
            t[k % 2 ? 0 : length - 1] = QChar(0xe9);
        texts.push_back(t);
    }

    ScratchPart part;
    std::string expected;
    {
        TDFWriter writer(part.stream);
        for (int round = 0; round < 2; ++round) {
            for (const QString &t : texts) {
                writer.writeString(t);
                expected += quoted(t);
                writer.put('\n');
                expected += '\n';
                ASSERT_EQ(part.stream.position(), expected.size());
            }
        }
    }
    // Enough text that strings straddle the end of the buffer.
    ASSERT_GT(expected.size(), 2 * TDFOutputStream::bufferSize);
    EXPECT_TRUE(part.closeAndRead() == expected);
}

namespace {

// Writes each time as the time line of an object; the part must hold their
// plain form, line for line.
void expectPlainTimeLines(const std::vector<uint64_t> &times) {
    TDFRef<TDFInstance> object = TDFFactory::instance()->createInstance();
    ScratchPart part;
    {
        TDFWriter writer(part.stream);
        writer.objectTimes = true;
        for (uint64_t time : times) {
            object->time = time;
            writer.writeTime(object.get());
        }
    }
    std::istringstream written(part.closeAndRead());
    std::string line;
    for (uint64_t time : times) {
        const uint32_t high = (uint32_t)(time >> 32);
        const std::string expected = "TM " + (high != 0 ? traceNumber(high) + " " : std::string()) +
                                     traceNumber((uint32_t)time);
        if (!std::getline(written, line) || line != expected) {
            EXPECT_EQ(line, expected) << "time " << time;
            return;
        }
    }
    EXPECT_FALSE(std::getline(written, line)) << "more lines than times";
}

} // namespace

TEST(WriterTimes, TimeLinesMatchTheirPlainFormWhateverHalfChanges) {
    // High halves that come back (the writer keeps the text of the last
    // one), return to none and change with or without the low half.
    const uint32_t highs[] = {0, 1, 0, 7, 7, 999999, 1000000, 0xffffffffu, 0, 0xa0000000u};
    std::mt19937 random(5);
    std::vector<uint64_t> times;
    for (int k = 0; k < 400; ++k) {
        const uint32_t high = highs[k % 10 == 9 ? random() % 10 : (k / 10) % 10];
        const uint32_t low = k % 3 == 0 ? (uint32_t)k : (uint32_t)random();
        times.push_back((uint64_t)high << 32 | low);
    }
    expectPlainTimeLines(times);
}

// Times as a trace has them: growing by small steps, now and then an older
// one (a part's head) or one of another high half, across the points where
// the low half gains a digit, turns hexadecimal, starts with a letter or wraps.
TEST(WriterTimes, TimeLinesInSmallStepsMatchTheirPlainForm) {
    const uint64_t starts[] = {0,
                               999000,
                               0xff000,
                               0x10ff00,
                               0xfff000,
                               0x9ffff000,
                               0xafff0000,
                               0xfffff000,
                               (uint64_t(3) << 32) + 0x0f4000,
                               (uint64_t(0xa0000000) << 32) + 0xffffe000};
    std::mt19937 random(17);
    std::vector<uint64_t> times;
    for (uint64_t time : starts) {
        for (int k = 0; k < 3000; ++k) {
            time += random() % (k % 100 == 0 ? 70000 : 3000);
            uint64_t written = time;
            if (k % 50 == 7)
                written -= random() % 1000000;
            else if (k % 70 == 9)
                written ^= uint64_t(1) << 32; // the same low half, another high one
            times.push_back(written);
        }
    }
    expectPlainTimeLines(times);
}

// Many more blocks than the writer keeps at hand, selected in random order:
// each is introduced once, numbered in the order of first use, and selected by
// that number afterwards.
TEST(WriterBlocks, ReferencesStayRightWithMoreBlocksThanKeptAtHand) {
    Configuration config("c");
    config.setIdLength(1);
    std::vector<TDFRef<TDFDefinitionBlock>> blocks;
    for (uint32_t k = 0; k < 60; ++k) {
        blocks.push_back(TDFFactory::instance()->createDefinitionBlock());
        blocks.back()->setConfiguration(&config);
        blocks.back()->identification[0] = 100 + k;
    }
    std::mt19937 random(13);
    std::map<size_t, int> numbers;
    std::string expected;
    ScratchPart part;
    {
        TDFWriter writer(part.stream);
        size_t current = blocks.size();
        for (int step = 0; step < 5000; ++step) {
            const size_t k = step < 60 ? (size_t)step * 7 % 60 : random() % blocks.size();
            EXPECT_EQ(writer.selectBlock(blocks[k]), k != current);
            if (k == current)
                continue;
            current = k;
            if (numbers.count(k) == 0) {
                const int number = (int)numbers.size() + 1;
                numbers[k] = number;
                expected += "SF " + std::to_string(number) + " " + std::to_string(100 + k) + "\n";
            } else {
                expected += "CS " + std::to_string(numbers[k]) + "\n";
            }
        }
    }
    EXPECT_EQ(part.closeAndRead(), expected);
}

// A record after its time line, and the entries of a synchronisation, take
// their room at once where the buffer has it. The text must not change, and
// neither must the points where the buffer is written out (a write failure is
// reported after the line that wrote the buffer out): as if the time line and
// the record line had each asked for a line's room, and each entry for its own.
TEST(WriterRoom, RecordsAfterATimeWriteTheBufferOutWhereSeparateLinesWould) {
    struct Case {
        uint64_t time;
        const char *timeLine;
    };
    const Case cases[] = {{5, "TM 5\n"},
                          {0xffffffffffffffffull, "TM 0ffffffffh 0ffffffffh\n"},
                          {0x9ffff00001000000ull, "TM 9ffff000h 1000000h\n"}};
    TDFRef<TDFInstance> receiver = TDFFactory::instance()->createInstance();
    receiver->instanceId = 1234;
    TDFRef<TDFMessage> message = TDFFactory::instance()->createMessage();
    message->modelId = 7;
    message->receiver = receiver;
    TDFRef<TDFMessageReturn> ret = TDFFactory::instance()->createMessageReturn();
    TDFRef<TDFInstanceDelete> deletion = TDFFactory::instance()->createInstanceDelete();
    deletion->instance = receiver;
    const std::pair<TDFObject *, std::string> records[] = {
        {message.get(), "ME 7 1234\n"}, {ret.get(), "MR 0\n"}, {deletion.get(), "DI 1234\n"}};
    ScratchPart part;
    for (const Case &c : cases) {
        // Around the points where one line or the other no longer fits.
        const size_t timeLength = std::strlen(c.timeLine);
        const size_t line = TDFWriter::lineRoom;
        const size_t spares[] = {0,
                                 line - 1,
                                 line,
                                 line + 1,
                                 line + timeLength - 1,
                                 line + timeLength,
                                 line + timeLength + 1,
                                 2 * line};
        for (const auto &record : records) {
            for (size_t spare : spares) {
                ASSERT_TRUE(part.stream.open(part.name));
                const std::string filler = part.fillUpTo(spare);
                TDFWriter writer(part.stream);
                writer.objectTimes = true;
                record.first->time = c.time;
                record.first->write(writer);
                int64_t expectedOnDisk = 0;
                if (spare < TDFWriter::lineRoom)
                    expectedOnDisk = (int64_t)filler.size();
                else if (spare - timeLength < TDFWriter::lineRoom)
                    expectedOnDisk = (int64_t)(filler.size() + timeLength);
                ASSERT_EQ(part.onDisk(), expectedOnDisk) << c.timeLine << record.second << spare;
                ASSERT_TRUE(part.closeAndRead() == filler + c.timeLine + record.second)
                    << c.timeLine << record.second << spare;
            }
        }
    }
}

TEST(WriterRoom, SynchronisationEntriesWriteTheBufferOutWhereSingleEntriesWould) {
    // Entries of every kind and length over several batches: first the
    // longest ones only (a batch of them fills its room), then small and
    // large identifiers, an instance that has left the trace and none.
    std::vector<TDFRef<TDFInstance>> instances;
    std::string entries;
    std::mt19937 random(9);
    for (int k = 0; k < 450; ++k) {
        const uint32_t id = k < 150 || k % 5 == 0
                                ? 0xa0000000u + (uint32_t)random() % 1000
                                : (uint32_t)(random() % (k % 3 == 0 ? 10 : 2000000));
        TDFRef<TDFInstance> instance = TDFFactory::instance()->createInstance();
        instance->instanceId = id;
        instance->removed = k >= 150 && k % 17 == 3;
        instances.push_back(k >= 150 && k % 23 == 5 ? nullptr : instance);
        entries += ' ' + (instances.back() == nullptr || instance->removed ? "0" : traceNumber(id));
    }
    TDFRef<TDFSynchronisation> sync = TDFFactory::instance()->createSynchronisation();
    sync->ownText = QStringLiteral("s");
    sync->instances = std::make_unique<TDFInstanceRefList>();
    for (const TDFRef<TDFInstance> &instance : instances)
        sync->instances->append(instance);
    const std::string head = "SY \"s\"";
    const size_t entryRoom = 1 + TDFFormat::numberRoom;

    std::vector<size_t> spares;
    for (size_t spare = 0; spare < 3 * entryRoom; ++spare)
        spares.push_back(spare);
    for (size_t spare = 64 * entryRoom - 12; spare < 64 * entryRoom + 12; ++spare)
        spares.push_back(spare);
    for (size_t spare = 100; spare < 4000; spare += 197)
        spares.push_back(spare);
    ScratchPart part;
    for (size_t spare : spares) {
        // The string of the head asks for a byte more than it takes.
        ASSERT_TRUE(part.stream.open(part.name));
        const std::string filler = part.fillUpTo(spare + head.size() + 1);
        {
            TDFWriter writer(part.stream);
            sync->write(writer);
        }
        // Where each entry asking for its own room would have written the buffer out.
        int64_t onDisk = 0;
        size_t used = TDFOutputStream::bufferSize - spare - 1;
        size_t start = 0;
        while (start < entries.size()) {
            const size_t next = entries.find(' ', start + 1);
            const size_t length = (next == std::string::npos ? entries.size() : next) - start;
            if (TDFOutputStream::bufferSize - used < entryRoom) {
                onDisk += (int64_t)used;
                used = 0;
            }
            used += length;
            start += length;
        }
        if (used == TDFOutputStream::bufferSize)
            onDisk += (int64_t)used;
        ASSERT_EQ(part.onDisk(), onDisk) << spare;
        ASSERT_TRUE(part.closeAndRead() == filler + head + entries + "\n") << spare;
    }
}
