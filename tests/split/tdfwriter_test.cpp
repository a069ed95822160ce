// The split engine's part writer on its own: numbers, time lines and block
// references as it formats them in place in the part's buffer, around every
// change of length and across buffer flushes, against their plain forms.

#include "../support/part_text.h"
#include "split/tdfsplit.h"
#include "tcf/tcf.h"
#include "tdf/tdffactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// An engine over an empty trace, for the writer to number its blocks.
struct WriterBench {
    QTemporaryDir dir;
    QByteArray input = QFile::encodeName(dir.filePath(QStringLiteral("empty.tdf")));
    QByteArray prefix = QFile::encodeName(dir.filePath(QStringLiteral("p")));
    TDFDefinitionBlockList noBlocks;
    std::unique_ptr<split::TDFSplitter> engine;
    ScratchPart part;
    std::unique_ptr<split::TDFWriter> writer;

    WriterBench() {
        QFile empty(QString::fromLocal8Bit(input));
        EXPECT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        engine = std::make_unique<split::TDFSplitter>(nullptr, noBlocks, input.constData(),
                                                  prefix.constData(), 1000, true, false);
        writer = std::make_unique<split::TDFWriter>(*engine, part.stream, nullptr);
    }
    std::string text() {
        writer.reset();
        return part.closeAndRead();
    }
};

} // namespace

TEST(EngineWriter, NumbersMatchTheirPlainFormAcrossLengthsAndFlushes) {
    WriterBench bench;
    const std::string expected = writeNumberRounds(*bench.writer);
    const std::string written = bench.text();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

// The writer keeps the head of the last time line for the next one: every
// time must still come out in its plain form.
TEST(EngineWriter, TimeLinesMatchTheirPlainForm) {
    for (const std::vector<uint64_t> &times : {timesWhateverHalfChanges(), timesInSmallSteps()}) {
        WriterBench bench;
        bench.writer->objectTimes = true;
        for (uint64_t time : times)
            bench.writer->writeTime(time);
        EXPECT_EQ(differsFromTimeLines(bench.text(), times), "");
    }
}

// Many blocks selected in random order: each is introduced once, numbered in
// the order of first use, and selected by that number afterwards.
TEST(EngineWriter, BlockReferencesStayRightWithManyBlocks) {
    Configuration config("c");
    config.setIdLength(1);
    const std::vector<TDFRef<TDFDefinitionBlock>> blocks = numberedBlocks(&config, 60);
    WriterBench bench;
    const std::string expected = selectBlocksAtRandom(
        blocks.size(), [&](size_t k, bool) { bench.writer->selectBlock(blocks[k]); });
    EXPECT_EQ(bench.text(), expected);
}
