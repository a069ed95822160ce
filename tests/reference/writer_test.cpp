// The reference engine's record writer on hand-built objects: number and
// string notation, the block and instance selection records.

#include "../support/part_text.h"
#include "reference/splitter.h"
#include "reference/writer.h"
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfreader.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// A writer on a part file in a temporary directory.
struct Part {
    // Members are destroyed in reverse order, so the writer goes before the stream it was built
    // on, and the temporary directory goes last, once nothing uses the file in it.
    QTemporaryDir dir;
    QByteArray path = dir.filePath("part.tdf").toLocal8Bit();
    TDFOutputStream stream;
    std::unique_ptr<ReferenceWriter> writer;

    // The fallback block is handed to the writer, which turns to it when a record needs a block
    // and none is selected. By default there is none.
    explicit Part(TDFDefinitionBlock *fallback = nullptr) {
        EXPECT_TRUE(stream.open(path));
        writer = std::make_unique<ReferenceWriter>(stream, fallback);
    }
    // Flushes first, because what the writer has produced may still sit in the stream's buffer and
    // not in the file. The part stays open.
    std::string text() {
        EXPECT_TRUE(stream.flush());
        return readAll(path);
    }
};

// Ids beyond the size of the block's identification are dropped without a failure, so the tests
// set the configuration's id length before they call this.
TDFRef<TDFDefinitionBlock> makeBlock(const Configuration *c, std::vector<uint32_t> ids) {
    TDFRef<TDFDefinitionBlock> b = TDFFactory::instance()->createDefinitionBlock();
    b->setConfiguration(c);
    for (size_t k = 0; k < ids.size() && k < b->identification.size(); ++k)
        b->identification[k] = ids[k];
    return b;
}

TDFRef<TDFInstance> makeInstance(uint32_t id) {
    TDFRef<TDFInstance> i = TDFFactory::instance()->createInstance();
    i->instanceId = id;
    return i;
}

} // namespace

// From 1000000 on, a number is written in hexadecimal with a closing h, and a 0 goes in front when
// the first digit would be a letter: 1000000 is f4240 and becomes 0f4240h, while 0x10000000 starts
// with 1 and gets no extra 0.
TEST(SplitWriterNumbers, TraceNumbersSwitchToHexadecimalAtOneMillion) {
    const struct {
        uint32_t value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {2748, "2748"},
        {999999, "999999"},
        {1000000, "0f4240h"},
        {0x10000000, "10000000h"},
        {0xA00000, "0a00000h"},
        {4294967295u, "0ffffffffh"},
    };
    for (const auto &c : cases) {
        Part part;
        part.writer->writeNumber(c.value);
        EXPECT_EQ(part.text(), c.text) << c.value;
        // The reader reads the notation back to the same value.
        TDFReader reader(nullptr);
        std::string line = std::string(c.text) + "\n";
        const char *p = line.c_str();
        // Starts at 1, a value not among the cases, so that the case 0 passes only if readNumber
        // really stores its result.
        quint32 back = 1;
        EXPECT_TRUE(reader.readNumber(p, back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(SplitWriterStrings, QuotesAndBackslashesAreEscapedAndReadBack) {
    const QString texts[] = {QString(""),
                             QString("plain"),
                             QString("a\"b"),
                             QString("back\\slash\\"),
                             QString::fromUtf8("caf\xc3\xa9 \"\\\""),
                             QString("\\n")};
    // The last text is a backslash followed by the letter n, not a line feed: it is written with
    // two backslashes and must come back as two characters.
    for (const QString &t : texts) {
        Part part;
        part.writer->writeString(t);
        part.writer->put('\n');
        const std::string line = part.text();
        TDFReader reader(nullptr);
        const char *p = line.c_str();
        QString back;
        ASSERT_TRUE(reader.readString(p, back, false)) << line;
        EXPECT_EQ(back, t) << line;
        // Qt compares a null string equal to an empty one, so the comparison above would not
        // notice if the empty text came back as null.
        EXPECT_FALSE(back.isNull());
    }
    Part part;
    part.writer->writeString(QString("a\"b\\c"));
    EXPECT_EQ(part.text(), "\"a\\\"b\\\\c\"");
}

// selectBlock returns true when it writes a record. First use gives SF with the next number and
// the ids, a change back to a known block gives CS with its number, and the block already current
// gives nothing.
TEST(SplitWriterBlocks, BlocksAreIntroducedOnceThenSelectedByReference) {
    Configuration config("c");
    config.setIdLength(2);
    TDFRef<TDFDefinitionBlock> first = makeBlock(&config, {7, 3});
    TDFRef<TDFDefinitionBlock> second = makeBlock(&config, {1000000, 4});
    Part part;
    EXPECT_TRUE(part.writer->selectBlock(first));
    EXPECT_FALSE(part.writer->selectBlock(first));
    EXPECT_TRUE(part.writer->selectBlock(second));
    EXPECT_TRUE(part.writer->selectBlock(first));
    EXPECT_TRUE(part.writer->selectBlock(second));
    EXPECT_EQ(part.text(), "SF 1 7 3\nSF 2 0f4240h 4\nCS 1\nCS 2\n");

    // A new writer (a new part) numbers its blocks from 1 again.
    Part next;
    // This block was number 2 in the other part. The numbering belongs to the writer, not to the
    // block.
    next.writer->selectBlock(second);
    EXPECT_EQ(next.text(), "SF 1 0f4240h 4\n");
}

TEST(SplitWriterInstances, CurrentInstanceChangesOnlyWhenNeeded) {
    TDFRef<TDFInstance> a = makeInstance(12);
    TDFRef<TDFInstance> b = makeInstance(1000000);
    Part part;
    // A new writer has no current instance, so selecting none writes nothing here, whereas after b
    // it takes a CI 0 line.
    EXPECT_FALSE(part.writer->selectInstance(nullptr));
    EXPECT_TRUE(part.writer->selectInstance(a));
    EXPECT_FALSE(part.writer->selectInstance(a));
    EXPECT_TRUE(part.writer->selectInstance(b));
    EXPECT_TRUE(part.writer->selectInstance(nullptr));
    EXPECT_EQ(part.text(), "CI 12\nCI 0f4240h\nCI 0\n");
}

TEST(SplitWriterInstances, InstancesThatLeftTheTraceAreNamedAsNone) {
    TDFRef<TDFInstance> a = makeInstance(5);
    TDFRef<TDFInstance> b = makeInstance(6);
    Part part;
    part.writer->selectInstance(a);
    a->removed = true;
    // The part's current instance is gone: the next selection is always written,
    // and an instance that is gone is written as none.
    EXPECT_TRUE(part.writer->selectInstance(a));
    // The line before has already written CI 0, so none is now current and nothing more is needed.
    EXPECT_FALSE(part.writer->selectInstance(nullptr));
    part.writer->selectInstance(b);
    b->removed = true;
    EXPECT_TRUE(part.writer->selectInstance(nullptr));
    // Writes the bare reference without a record name or line feed, hence the lone 0 that ends the
    // expected text.
    part.writer->writeInstanceRef(a);
    EXPECT_EQ(part.text(), "CI 5\nCI 0\nCI 6\nCI 0\n0");
}

TEST(SplitWriterTimes, OneAndTwoNumberFormsOnlyWhenSwitchedOn) {
    TDFRef<TDFInstance> i = makeInstance(1);
    Part part;
    i->time = 5;
    // Object times are off in a new writer, so this call leaves no trace in the expected text.
    part.writer->writeTime(i);
    part.writer->objectTimes = true;
    part.writer->writeTime(i);
    // The time is split into its upper and lower 32 bits. With an upper half of 0 only the lower
    // is written, as in TM 5; here the halves are 1 and 5, giving TM 1 5.
    i->time = (uint64_t(1) << 32) + 5;
    part.writer->writeTime(i);
    i->time = (uint64_t(0xffffffff) << 32) | 1000000;
    part.writer->writeTime(i);
    EXPECT_EQ(part.text(), "TM 5\nTM 1 5\nTM 0ffffffffh 0f4240h\n");
}

TEST(SplitWriterStyles, StyleSelectsTheNewestBlockWhenNoneIsSelected) {
    Configuration config("c");
    config.setIdLength(1);
    auto owned = std::make_unique<Style>(QString("s"), 4);
    Style *style = owned.get();
    // The configuration takes over the style, so the raw pointer kept above is valid only as long
    // as config lives.
    config.addStyle(std::move(owned));
    TDFRef<TDFDefinitionBlock> block = makeBlock(&config, {9});
    TDFRef<TDFInstance> i = makeInstance(1);
    Part part(block);
    part.writer->writeStyle(i); // no own style: nothing
    i->ownStyle = style;
    part.writer->writeStyle(i);
    // The block is selected by now, so no second SF line appears, but the ST line is written again
    // even for the same style.
    part.writer->writeStyle(i);
    EXPECT_EQ(part.text(), "SF 1 9\nST 4\nST 4\n");
}

// Before an ME line the writer names the message's thread where the part
// runs another, and only once a block is selected: a reader takes TI only in
// a definition block.
TEST(SplitWriterThreads, AThreadLineNeedsABlockAndFollowsTheThreadWritten) {
    Configuration config("c");
    config.setIdLength(1);
    TDFRef<TDFDefinitionBlock> block = makeBlock(&config, {9});
    TDFRef<TDFThread> named = TDFFactory::instance()->createThreadRecord();
    named->threadId = 4;
    named->runningPriority = 2;
    named->runningName = QString("main");
    TDFRef<TDFThread> big = TDFFactory::instance()->createThreadRecord();
    big->threadId = 1000000;
    big->runningPriority = 0xA00000;
    // Each message is a temporary that lives until the end of the full expression, long enough for
    // the writeRecord call it is passed to.
    auto message = [](TDFThread *thread) {
        TDFRef<TDFMessage> m = TDFFactory::instance()->createMessage();
        m->modelId = 10;
        m->thread = thread;
        return m;
    };
    Part part;
    // The skipped thread must not count as written, otherwise the first message after selectBlock
    // would lack its TI line.
    writeRecord(message(named).get(), *part.writer); // no block selected: no TI line
    part.writer->selectBlock(block);
    writeRecord(message(named).get(), *part.writer);
    writeRecord(message(named).get(), *part.writer);
    writeRecord(message(nullptr).get(), *part.writer); // no thread: the part's stays
    writeRecord(message(big).get(), *part.writer);
    // Unlike a block, a thread has no short form for its return: the whole TI line is written
    // again. The unnamed thread's line simply ends after its priority.
    writeRecord(message(named).get(), *part.writer);
    EXPECT_EQ(part.text(), "ME 10 0\nSF 1 9\nTI 4 1 2 \"main\"\nME 10 0\nME 10 0\nME 10 0\n"
                           "TI 0f4240h 1 0a00000h\nME 10 0\nTI 4 1 2 \"main\"\nME 10 0\n");
}

// Numbers are padded with zeros to at least four digits and never cut, up to the largest int32_t:
// 1 gives 0001, 10000 keeps all five digits.
TEST(SplitEngineNames, PartNumbersGrowBeyondFourAndSixDigits) {
    const struct {
        int32_t number;
        const char *name;
    } cases[] = {{1, "out/kel0001.tdf"},          {9999, "out/kel9999.tdf"},
                 {10000, "out/kel10000.tdf"},     {999999, "out/kel999999.tdf"},
                 {1000000, "out/kel1000000.tdf"}, {2147483647, "out/kel2147483647.tdf"}};
    for (const auto &c : cases)
        EXPECT_EQ(ReferenceSplitter::partFileName("out/kel", c.number), QByteArray(c.name));
}
