// The record writer on hand-built objects: number and string notation, the
// block and instance selection records, and the buffered part stream.

#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfreader.h"
#include "split/tdfsplit.h"
#include "tdf/tdfwrt.h"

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

// Drives TDFWriter and TDFOutputStream on real files in temporary directories and compares the
// bytes on disk with literal text. Most writer tests go through Part, which joins a directory, a
// stream and a writer; its text() flushes the stream before reading the file back. The stream
// tests use TDFOutputStream directly, first writing in place and then behind the caller, where an
// error may surface later than the call that caused it. Two short tests at the end check the part
// names and byte limits of TDFSplitter.
std::string readAll(const QByteArray &path) {
    std::ifstream in(path.constData(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A writer on a part file in a temporary directory.
struct Part {
    // The order of these members matters. path is built from dir, and since members are destroyed
    // in reverse, the writer goes before the stream it was given and the stream before the
    // directory.
    QTemporaryDir dir;
    QByteArray path = dir.filePath("part.tdf").toLocal8Bit();
    TDFOutputStream stream;
    std::unique_ptr<TDFWriter> writer;

    // The fallback is the block the writer turns to when a record needs one and none is selected
    // yet; most tests leave it null.
    explicit Part(TDFDefinitionBlock *fallback = nullptr) {
        EXPECT_TRUE(stream.open(path));
        writer = std::make_unique<TDFWriter>(stream, fallback);
    }
    // Returns everything written to the part so far, not just what was added since the last call.
    std::string text() {
        EXPECT_TRUE(stream.flush());
        return readAll(path);
    }
};

TDFRef<TDFDefinitionBlock> makeBlock(const Configuration *c, std::vector<uint32_t> ids) {
    TDFRef<TDFDefinitionBlock> b = TDFFactory::instance()->createDefinitionBlock();
    b->setConfiguration(c);
    // Stops at the shorter of the two lists, so surplus ids are dropped instead of being written
    // past the end of identification.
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

TEST(SplitWriterNumbers, TraceNumbersSwitchToHexadecimalAtOneMillion) {
    const struct {
        uint32_t value;
        // A hexadecimal number that would begin with a letter gets a leading 0, so the text starts
        // with a digit in either notation: 1000000 is f4240 and becomes 0f4240h, while 10000000h
        // needs no zero.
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
        // writeNumber ends no line, so the line end is added for the reader here.
        std::string line = std::string(c.text) + "\n";
        const char *p = line.c_str();
        // Starts at 1, which is no value of the table, so a reader that leaves it untouched is
        // noticed even for 0.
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
    // The last text is a backslash followed by the letter n. It must come back as those two
    // characters and not as a line break.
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
        // QString compares a null string equal to an empty one, so the comparison above cannot
        // tell them apart. An empty string in the file has to be read as empty, not as null.
        EXPECT_FALSE(back.isNull());
    }
    Part part;
    // Pins the notation itself. The round trips above would also pass if the writer and the reader
    // agreed on some other way of escaping.
    part.writer->writeString(QString("a\"b\\c"));
    EXPECT_EQ(part.text(), "\"a\\\"b\\\\c\"");
}

TEST(SplitWriterBlocks, BlocksAreIntroducedOnceThenSelectedByReference) {
    Configuration config("c");
    config.setIdLength(2);
    TDFRef<TDFDefinitionBlock> first = makeBlock(&config, {7, 3});
    TDFRef<TDFDefinitionBlock> second = makeBlock(&config, {1000000, 4});
    Part part;
    // The result tells whether a line was written. SF introduces a block under the next number and
    // selects it at once, so asking for the same block again writes nothing; going back to a known
    // block takes just CS and its number.
    EXPECT_TRUE(part.writer->selectBlock(first));
    EXPECT_FALSE(part.writer->selectBlock(first));
    EXPECT_TRUE(part.writer->selectBlock(second));
    EXPECT_TRUE(part.writer->selectBlock(first));
    EXPECT_TRUE(part.writer->selectBlock(second));
    EXPECT_EQ(part.text(), "SF 1 7 3\nSF 2 0f4240h 4\nCS 1\nCS 2\n");

    // A new writer (a new part) numbers its blocks from 1 again.
    Part next;
    // This block was number 2 in the other part. The numbers belong to the writer, not to the
    // block.
    next.writer->selectBlock(second);
    EXPECT_EQ(next.text(), "SF 1 0f4240h 4\n");
}

TEST(SplitWriterInstances, CurrentInstanceChangesOnlyWhenNeeded) {
    TDFRef<TDFInstance> a = makeInstance(12);
    TDFRef<TDFInstance> b = makeInstance(1000000);
    Part part;
    // A new part starts with no current instance, so selecting none changes nothing. Later, with b
    // current, the same call has to write CI 0.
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
    // The removed instance was written as CI 0 just above, so the part already stands at none.
    EXPECT_FALSE(part.writer->selectInstance(nullptr));
    part.writer->selectInstance(b);
    // b is still the instance last written, as CI 6. Once it is removed, selecting none is a
    // change again and gives the second CI 0.
    b->removed = true;
    EXPECT_TRUE(part.writer->selectInstance(nullptr));
    part.writer->writeInstanceRef(a);
    EXPECT_EQ(part.text(), "CI 5\nCI 0\nCI 6\nCI 0\n0");
}

TEST(SplitWriterTimes, OneAndTwoNumberFormsOnlyWhenSwitchedOn) {
    TDFRef<TDFInstance> i = makeInstance(1);
    Part part;
    i->time = 5;
    // Writes nothing, because objectTimes is still off: four calls give three lines. With it on, a
    // time below 2^32 is one number, and a larger one is its high half followed by its low half,
    // so 2^32 + 5 becomes TM 1 5.
    part.writer->writeTime(i);
    part.writer->objectTimes = true;
    part.writer->writeTime(i);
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
    // Taken while owned still holds the style, since the move below hands ownership to the
    // configuration.
    Style *style = owned.get();
    config.addStyle(std::move(owned));
    TDFRef<TDFDefinitionBlock> block = makeBlock(&config, {9});
    TDFRef<TDFInstance> i = makeInstance(1);
    Part part(block);
    part.writer->writeStyle(i); // no own style: nothing
    i->ownStyle = style;
    // The first ST line needs a block, so the fallback is introduced with SF ahead of it. The
    // second call finds the block selected and repeats just ST 4: an unchanged style is not left
    // out.
    part.writer->writeStyle(i);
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
    // Returns a reference that lives until the end of the calling statement, which keeps the
    // message alive during write().
    auto message = [](TDFThread *thread) {
        TDFRef<TDFMessage> m = TDFFactory::instance()->createMessage();
        m->modelId = 10;
        m->thread = thread;
        return m;
    };
    Part part;
    // The thread left out here must not count as written, or the next message would lack its TI
    // line.
    message(named)->write(*part.writer); // no block selected: no TI line
    part.writer->selectBlock(block);
    message(named)->write(*part.writer);
    message(named)->write(*part.writer);
    message(nullptr)->write(*part.writer); // no thread: the part's stays
    message(big)->write(*part.writer);
    // A thread that comes back is written out in full again; there is no short form like the CS of
    // blocks. The TI line of big ends after the priority because that thread has no name.
    message(named)->write(*part.writer);
    EXPECT_EQ(part.text(), "ME 10 0\nSF 1 9\nTI 4 1 2 \"main\"\nME 10 0\nME 10 0\nME 10 0\n"
                           "TI 0f4240h 1 0a00000h\nME 10 0\nTI 4 1 2 \"main\"\nME 10 0\n");
}

TEST(SplitOutputStream, PositionCountsEveryByteAcrossBufferFlushes) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("big.tdf").toLocal8Bit();
    TDFOutputStream stream;
    ASSERT_TRUE(stream.open(path));
    // A little over a third of the buffer, so that three chunks with their line ends do not fit
    // and the buffer's end falls inside a chunk.
    const std::string chunk(TDFOutputStream::bufferSize / 3 + 7, 'x');
    uint64_t expected = 0;
    for (int k = 0; k < 7; ++k) {
        stream.write(chunk.data(), chunk.size());
        stream.put('\n');
        expected += chunk.size() + 1;
        EXPECT_EQ(stream.position(), expected);
    }
    // More than two whole buffers in one call, arriving while earlier bytes may still be waiting.
    // position() has to count bytes as they are accepted, whether or not they have reached the
    // file.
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
    // On Linux this device can be opened like a file but refuses each write for lack of space,
    // which gives a failure that does not depend on the disk.
    if (!stream.open("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    stream.literal("NT \"tdfsplit#1\"\n");
    EXPECT_FALSE(stream.failed()); // still buffered
    EXPECT_FALSE(stream.close());
    EXPECT_TRUE(stream.failed());
    // Reopening a good file starts clean.
    QTemporaryDir dir;
    // Without write-behind a failure belongs to the file it happened on, and a successful open()
    // clears it.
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
    // Switched on before the first open(), so every file of this test goes through the writing
    // thread.
    stream.startWriteBehind();
    std::vector<size_t> sizes = {5, TDFOutputStream::bufferSize * 3 + 11, 0,
                                 TDFOutputStream::bufferSize - 1, 700};
    // Six files of more than half a buffer lie among many below 6000 bytes. The sizes come from k
    // alone, so each run sees the same sequence.
    for (size_t k = 0; k < 300; ++k)
        sizes.push_back(k % 50 == 7 ? TDFOutputStream::bufferSize / 2 + k : (k * 7919) % 6000);
    std::vector<std::string> expected;
    for (size_t k = 0; k < sizes.size(); ++k) {
        // If these bytes were kept, they would turn up at the head of the file opened next.
        if (k % 3 == 0)
            stream.literal("dropped while closed\n");
        ASSERT_TRUE(stream.open(dir.filePath(QString("f%1").arg(k)).toLocal8Bit()));
        std::string text;
        for (size_t n = 0; text.size() < sizes[k]; ++n) {
            char line[32];
            // Each line carries the file's number and its own, so bytes that are swapped, repeated
            // or put into another file change the comparison.
            const int length = std::snprintf(line, sizeof line, "%zu:%zu\n", k, n);
            // Cuts the last line to reach the exact size: file 0 holds 5 bytes, so it gets the 4
            // bytes of its first line and then a single 0.
            const size_t take = std::min<size_t>((size_t)length, sizes[k] - text.size());
            if (n % 2 == 0) {
                // reserve() hands out room in the stream, and commit() takes the pointer just past
                // the last byte filled in. Alternating this with write() checks that both ways
                // keep their order.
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
    // closeLater() has not waited for the disk, so the files may be read back only after settle()
    // has returned.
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
        // Succeeds although the directory does not exist, since the thread has yet to try the
        // path. The error comes out at settle().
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
    // The result is ignored on purpose: whether the thread has met the failure by now depends on
    // timing. What must hold either way is that close() fails and names the first file.
    stream.open(after);
    stream.literal("NT \"tdfsplit#2\"\n");
    EXPECT_FALSE(stream.close());
    EXPECT_EQ(stream.failedFileName(), QByteArray("/dev/full"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(after)));
}

TEST(SplitEngineNames, PartNumbersGrowBeyondFourAndSixDigits) {
    const struct {
        int32_t number;
        const char *name;
    } cases[] = {{1, "out/kel0001.tdf"},          {9999, "out/kel9999.tdf"},
                 {10000, "out/kel10000.tdf"},     {999999, "out/kel999999.tdf"},
                 {1000000, "out/kel1000000.tdf"}, {2147483647, "out/kel2147483647.tdf"}};
    // Numbers are padded with zeros to four digits and simply grow longer after that, up to the
    // largest int32_t.
    for (const auto &c : cases)
        EXPECT_EQ(TDFSplitter::partFileName("out/kel", c.number), QByteArray(c.name));
}

TEST(SplitEngineLimits, KilobytesBecomeA64BitByteLimit) {
    EXPECT_EQ(TDFSplitter::limitFromKilobytes(0), 0u);
    EXPECT_EQ(TDFSplitter::limitFromKilobytes(1), 1024u);
    // The last limit below 2^32. One kilobyte more is exactly 2^32, which 32-bit arithmetic would
    // turn into 0.
    EXPECT_EQ(TDFSplitter::limitFromKilobytes(4194303), 4294966272u);
    EXPECT_EQ(TDFSplitter::limitFromKilobytes(4194304), 4294967296u);
    // A negative limit reads as a very large one, as in the size test.
    EXPECT_EQ(TDFSplitter::limitFromKilobytes(-1), uint64_t(0xffffffffu) << 10);
}
