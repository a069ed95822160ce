// Numbers and strings as the reference engine's writer formats them in place
// in the part's buffer, around every change of length and across a buffer
// flush; the block references it keeps.

#include "../support/part_text.h"
#include "reference/writer.h"
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfoutput.h"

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

} // namespace

TEST(WriterDigits, DecimalAndHexadecimalMatchPrintfAcrossLengthsAndFlushes) {
    ScratchPart part;
    std::string expected;
    {
        ReferenceWriter writer(part.stream);
        expected = writeNumberRounds(writer);
    }
    const std::string written = part.closeAndRead();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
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
        ReferenceWriter writer(part.stream);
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
        ReferenceWriter writer(part.stream);
        writer.objectTimes = true;
        for (uint64_t time : times) {
            object->time = time;
            writer.writeTime(object.get());
        }
    }
    EXPECT_EQ(differsFromTimeLines(part.closeAndRead(), times), "");
}

} // namespace

TEST(WriterTimes, TimeLinesMatchTheirPlainFormWhateverHalfChanges) {
    expectPlainTimeLines(timesWhateverHalfChanges());
}

TEST(WriterTimes, TimeLinesInSmallStepsMatchTheirPlainForm) {
    expectPlainTimeLines(timesInSmallSteps());
}

// Many more blocks than the writer keeps at hand, selected in random order:
// each is introduced once, numbered in the order of first use, and selected by
// that number afterwards.
TEST(WriterBlocks, ReferencesStayRightWithMoreBlocksThanKeptAtHand) {
    Configuration config("c");
    config.setIdLength(1);
    const std::vector<TDFRef<TDFDefinitionBlock>> blocks = numberedBlocks(&config, 60);
    std::string expected;
    ScratchPart part;
    {
        ReferenceWriter writer(part.stream);
        expected = selectBlocksAtRandom(blocks.size(), [&](size_t k, bool another) {
            EXPECT_EQ(writer.selectBlock(blocks[k]), another);
        });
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
        const size_t line = ReferenceWriter::lineRoom;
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
                ReferenceWriter writer(part.stream);
                writer.objectTimes = true;
                record.first->time = c.time;
                writeRecord(record.first, writer);
                int64_t expectedOnDisk = 0;
                if (spare < ReferenceWriter::lineRoom)
                    expectedOnDisk = (int64_t)filler.size();
                else if (spare - timeLength < ReferenceWriter::lineRoom)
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
            ReferenceWriter writer(part.stream);
            writeRecord(sync, writer);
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
