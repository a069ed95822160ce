// Definition blocks and the reader core, driven line by line through
// parseLine (or load) on a small configuration built in memory.

#include "base/error.h"
#include "tcf/tcf.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfreader.h"
#include "test_configuration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reader on the configurations "cfg" and "b" (one identification value)
// and "two" (two values); its messages are collected from standard error.
struct Harness {
    // Declared before the reader, which is given its address, so that the configuration is
    // destroyed after it.
    TCFConfig config;
    std::unique_ptr<TDFReader> reader;

    Harness() {
        config.append(testConfiguration("cfg", 1));
        config.append(testConfiguration("b", 1));
        config.append(testConfiguration("two", 2));
        reader = std::make_unique<TDFReader>(&config);
        // parseLine opens no file, so the name is set by hand. It becomes the prefix of the
        // messages, as in "t.tsf:3:bad number".
        reader->fileName = QStringLiteral("t.tsf");
    }

    // Feeds each line (with its line feed) and returns what was reported.
    std::string feed(const std::string &text, std::vector<TDFObject *> *results = nullptr,
                     std::vector<bool> *keeps = nullptr) {
        // Only one capture of standard error can be active at a time in Google Test, so a test
        // that captures for itself must call parseLine directly and not feed.
        testing::internal::CaptureStderr();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // The piece includes its line feed. A last line without one is passed as it stands, so
            // "td x\ntd" gives "td x\n" and then "td".
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(start, end - start);
            // Cleared for each line because parseLine sets the flag but never clears it; a true
            // value would otherwise stick to all later lines.
            bool keep = false;
            TDFObject *o = reader->parseLine(line.c_str(), &keep);
            if (results)
                results->push_back(o);
            if (keeps)
                keeps->push_back(keep);
            start = end;
        }
        return testing::internal::GetCapturedStderr();
    }

    int blockCount() const { return reader->definitionBlocks.count(); }
    TDFDefinitionBlock *newestBlock() const {
        // last() gives null on an empty list, so a test can ask for the newest block even when
        // none was kept.
        auto *n = reader->definitionBlocks.last();
        return n ? n->element : nullptr;
    }
};

// The instance, the message and the text have different numbers on purpose: the three kinds share
// one number space within a block, and a repeated number would invalidate it.
const char *validBlock = "DB \"cfg\"\n"
                         "ID 7\n"
                         "IN \"task\" 1 \"main\"\n"
                         "MS 2 \"start\"\n"
                         "TX 3 \"hello\"\n"
                         "ED\n";

} // namespace

TEST(DefBlock, ValidBlockHoldsItsDefinitionsAndIsReturnedByED) {
    Harness h;
    std::vector<TDFObject *> results;
    std::vector<bool> keeps;
    EXPECT_EQ(h.feed(validBlock, &results, &keeps), "");
    ASSERT_EQ(results.size(), 6u);
    // The five lines before ED return nothing and ask for nothing to be kept. The block is handed
    // out once, when it is complete.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(results[i], nullptr);
        EXPECT_FALSE(keeps[i]);
    }
    TDFDefinitionBlock *block = h.newestBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(results[5], block);
    EXPECT_TRUE(keeps[5]);
    EXPECT_EQ(h.blockCount(), 1);
    // The block knows its own node in the reader's list. As it is the only block, that node is the
    // last one.
    EXPECT_EQ(block->blocksPosition, h.reader->definitionBlocks.last());
    EXPECT_FALSE(h.reader->definitionMode);
    EXPECT_TRUE(block->identified);
    EXPECT_EQ(block->configuration, h.config.findConfiguration(QStringLiteral("cfg")));
    EXPECT_EQ(h.reader->firstConfiguration, block->configuration);
    EXPECT_EQ(block->identification, std::vector<uint32_t>{7});

    TDFDBInstance *in = block->findStaticInstance(1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->name, QStringLiteral("main"));
    EXPECT_EQ(in->instanceType->name(), QStringLiteral("task"));
    EXPECT_EQ(in->block, block);
    TDFDBMessage *ms = block->findMessageModel(2);
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(ms->name, QStringLiteral("start"));
    // modelCount counts message models only; the instance and the text do not add to it. SF later
    // adds this number to the selected total.
    EXPECT_EQ(block->modelCount, 1);
    TDFDBText *tx = block->findText(3);
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(tx->name, QStringLiteral("hello"));
    EXPECT_EQ(block->staticInstances.count(), 1);
    EXPECT_EQ(block->texts.count(), 1);
    EXPECT_FALSE(block->source);
    EXPECT_EQ(h.reader->parseErrorCount, 0u);
}

// Each faulty line reports its message at its line, the rest of the block is
// skipped without a word, and ED drops the block (reporting a missing ID).
TEST(DefBlock, EveryErrorInvalidatesTheBlock) {
    struct Case {
        const char *text;
        const char *messages;
        int blocksKept;
    } cases[] = {
        {"DB 5\nID 7\nED\n",
         "t.tsf:1:configuration name must be a string\n"
         "t.tsf:3:definition block has no id\n",
         0},
        {"DB \"cfg\n", "t.tsf:1:configuration name must be a string\n", 0},
        {"DB \"nope\"\nID 7\nMS x\nED\n",
         "t.tsf:1:undefined configuration name\n"
         "t.tsf:4:definition block has no id\n",
         0},
        {"DB \"cfg\"\nID 7\nID 8\nED\n", "t.tsf:3:id statement already defined\n", 0},
        {"DB \"cfg\"\nID x\nED\n",
         "t.tsf:2:wrong block identification\n"
         "t.tsf:3:definition block has no id\n",
         0},
        {"DB \"cfg\"\nID 1 2\nED\n",
         "t.tsf:2:too many id defined\n"
         "t.tsf:3:definition block has no id\n",
         0},
        {"DB \"cfg\"\nID 7\nIN 5 1 \"m\"\nED\n", "t.tsf:3:type parameter must be a string\n", 0},
        {"DB \"cfg\"\nID 7\nIN \"actor\" 1 \"m\"\nED\n", "t.tsf:3:undefined instance type\n", 0},
        {"DB \"cfg\"\nID 7\nIN \"task\" x \"m\"\nED\n", "t.tsf:3:wrong identification\n", 0},
        {"DB \"cfg\"\nID 7\nIN \"task\" 1 m\nED\n", "t.tsf:3:name parameter must be a string\n", 0},
        {"DB \"cfg\"\nID 7\nMS 5 \"a\"\nTX 5 \"b\"\nED\n", "t.tsf:4:id already defined\n", 0},
        {"DB \"cfg\"\nID 7\nTX 5 \"a\"\nIN \"task\" 5 \"b\"\nED\n", "t.tsf:4:id already defined\n",
         0},
        {"DB \"cfg\"\nID 7\nIN \"task\" 5 \"a\"\nMS 5 \"b\"\nED\n", "t.tsf:4:id already defined\n",
         0},
        {"DB \"cfg\"\nID 7\nMS x \"a\"\nMS y\nTX z\nED\n", "t.tsf:3:can't read MS number\n", 0},
        {"DB \"cfg\"\nID 7\nMS 12x \"a\"\nED\n",
         "t.tsf:3:bad number\n"
         "t.tsf:3:can't read MS number\n",
         0},
        {"DB \"cfg\"\nID 7\nMS 1 2\nED\n", "t.tsf:3:second parameter must be a string\n", 0},
        {"DB \"cfg\"\nID 7\nTX \"a\"\nED\n", "t.tsf:3:can't read TX number\n", 0},
        {"DB \"cfg\"\nID 7\nTX 1 \"a\nED\n", "t.tsf:3:second parameter must be a string\n", 0},
        {"DB \"cfg\"\nID 7\nSI x\nED\n", "t.tsf:3:super-instance id must be a number\n", 0},
        {"DB \"cfg\"\nID 7\nSI 1 x\nED\n", "t.tsf:3:wrong block identification\n", 0},
        {"DB \"cfg\"\nID 7\nSI 9\nED\n", "t.tsf:3:referenced super instance not found\n", 0},
        {"DB \"cfg\"\nID 7\nSO \"f\" 1 \"txt\"\nSO \"g\" 1 \"txt\"\nED\n",
         "t.tsf:4:source already defined\n", 0},
        {"DB \"cfg\"\nID 7\nSO 1\nED\n", "t.tsf:3:file name must be a string\n", 0},
        {"DB \"cfg\"\nID 7\nSO \"f\" x \"txt\"\nED\n", "t.tsf:3:wrong date format\n", 0},
        {"DB \"cfg\"\nID 7\nSO \"f\" 1 2\nED\n", "t.tsf:3:source type must be a string\n", 0},
        {"DB \"cfg\"\nID 7\nSO \"f\" 1 \"doc\"\nED\n", "t.tsf:3:unknown source type\n", 0},
        {"DB \"cfg\"\nID 7\nLK\nED\n", "t.tsf:3:link id must be a number\n", 0},
        {"DB \"cfg\"\nID 7\nED\nDB \"b\"\nID 8\nMS x\nED\n",
         "t.tsf:4:configuration mistmatch the current, skipping this definition block\n"
         "t.tsf:7:definition block has no id\n",
         1},
        {"DB \"cfg\"\nED\n", "t.tsf:2:definition block has no id\n", 0},
        // Not errors of the block: it is kept.
        {"DB \"cfg\"\nID 7\nST 99\nST\nED\n", "t.tsf:3:can't retrieve style\n", 1},
        {"DB \"cfg\"\nID 7\nXX 1\nDA\nED\n",
         "t.tsf:3:unknown opcode in TSF file\n"
         "t.tsf:4:unknown opcode in TSF file\n",
         1},
        {"DB \"cfg\"\nID 7\nCA x\nCB\nCC\nQA\nSC\nOT\nUS\n\nED\n", "", 1},
        {"DB \"cfg\"\nID\nED\n", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh reader for each case starts the line numbers at 1 and has no first configuration
        // yet. With a shared one, a block kept by an earlier case would fix the configuration for
        // the later ones.
        Harness h;
        EXPECT_EQ(h.feed(c.text), c.messages);
        EXPECT_EQ(h.blockCount(), c.blocksKept);
    }
}

TEST(DefBlock, PendingLinkStyleAndSuperInstanceGoToTheNextDefinitions) {
    Harness h;
    // LK, ST and SI describe definitions that follow, and each is used up differently. The link
    // "doc" passes by instance 1 and message 2 and ends with text 3; style 2 and the
    // super-instance go to instance 1 alone. "SI 10 1" means instance 10 in the block identified
    // by 1.
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 1\nIN \"task\" 10 \"root\"\nED\n"
                     "DB \"cfg\"\nID 2\n"
                     "LK \"doc\"\n"
                     "ST 2\n"
                     "SI 10 1\n"
                     "IN \"task\" 1 \"a\"\n"
                     "MS 2 \"m\"\n"
                     "TX 3 \"t\"\n"
                     "MS 4 \"after\"\n"
                     "LK 12\n"
                     "SI 1\n"
                     "IN \"task\" 5 \"b\"\n"
                     "TX 6 \"u\"\n"
                     "SI 10 9\n"
                     "IN \"task\" 7 \"c\"\n"
                     "ED\n"),
              "");
    ASSERT_EQ(h.blockCount(), 2);
    // New blocks are appended, so the head is the one completed first and last() the newest.
    TDFDefinitionBlock *first = h.reader->definitionBlocks.head()->element;
    TDFDefinitionBlock *block = h.newestBlock();
    // Looked up through the configuration so that the comparison below is one of pointers: the
    // instance must refer to the configuration's own style, not to an equal one.
    const Style *alert = h.config.findConfiguration(QStringLiteral("cfg"))->findStyle(2);

    TDFDBInstance *a = block->findStaticInstance(1);
    EXPECT_EQ(a->linkText(), QStringLiteral("doc"));
    EXPECT_EQ(a->ownStyle, alert);
    EXPECT_EQ(a->superInstance, first->findStaticInstance(10)) << "from the block identified by 1";
    TDFDBMessage *m = block->findMessageModel(2);
    EXPECT_EQ(m->linkText(), QStringLiteral("doc")) << "instances and models leave the link pending";
    EXPECT_EQ(m->ownStyle, nullptr) << "the style went to the instance";
    TDFDBText *t = block->findText(3);
    EXPECT_EQ(t->linkText(), QStringLiteral("doc"));
    EXPECT_TRUE(block->findMessageModel(4)->linkText().isNull()) << "the text took the link";

    TDFDBInstance *b = block->findStaticInstance(5);
    // A numeric LK sets the link number and leaves the link text null, whereas a quoted one sets
    // the text. Text 6 takes the number from LK 12 no more, because instance 5 has used it.
    EXPECT_EQ(b->linkNumber(), 12);
    EXPECT_TRUE(b->linkText().isNull());
    EXPECT_EQ(b->superInstance, a) << "SI without values looks in the block being defined";
    EXPECT_EQ(block->findText(6)->linkNumber(), 0) << "the link number is taken once";
    // Instance 7 follows "SI 10 9". An unknown block gives no message and no super-instance,
    // unlike "SI 9" within a block, where the missing instance is an error.
    EXPECT_EQ(block->findStaticInstance(7)->superInstance, nullptr)
        << "no block is identified by 9: nothing is pending";
}

TEST(DefBlock, SourceIsAttachedOnce) {
    Harness h;
    // The last operand chooses the kind, "xrd" or "txt", and the middle one is the date, kept as a
    // plain number. The two sources belong to separate blocks, since a second SO in the same block
    // is an error.
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 1\nSO \"model.xrd\" 1234 \"xrd\"\nED\n"
                     "DB \"cfg\"\nID 2\nSO \"m.txt\" 5 \"txt\"\nED\n"),
              "");
    ASSERT_EQ(h.blockCount(), 2);
    const TDFSource *xrd = h.reader->definitionBlocks.head()->element->source.get();
    ASSERT_NE(xrd, nullptr);
    EXPECT_EQ(xrd->fileName, QStringLiteral("model.xrd"));
    EXPECT_EQ(xrd->date, 1234u);
    EXPECT_EQ(xrd->kind, TDFSource::CrossReference);
    EXPECT_EQ(h.newestBlock()->source->kind, TDFSource::PlainText);
}

TEST(DefBlock, SuperInstanceNamesTheOldestMatchingBlock) {
    Harness h;
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 4\nIN \"task\" 1 \"old\"\nED\n"
                     "DB \"cfg\"\nID 4\nIN \"task\" 1 \"new\"\nED\n"
                     "DB \"cfg\"\nID 5\nSI 1 4\nIN \"task\" 2 \"child\"\nED\n"),
              "");
    ASSERT_EQ(h.blockCount(), 3);
    // Two blocks are identified by 4, and SI takes the earlier one. SF does the opposite and
    // selects the newest match, so the two searches cannot share one rule.
    const TDFDBInstance *super = h.newestBlock()->findStaticInstance(2)->superInstance;
    ASSERT_NE(super, nullptr);
    EXPECT_EQ(super->name, QStringLiteral("old"));
}

TEST(DefBlock, SFBindsAndRebindsAndCSSelects) {
    Harness h;
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 7\nMS 1 \"a\"\nMS 2 \"b\"\nED\n"
                     "DB \"cfg\"\nID 8\nMS 1 \"c\"\nED\n"),
              "");
    // Block 7 has two message models and block 8 has one. The totals below follow from that: 2
    // after the first SF and 3 after the second.
    TDFDefinitionBlock *b7 = h.reader->definitionBlocks.head()->element;
    TDFDefinitionBlock *b8 = h.newestBlock();
    TDFReader &r = *h.reader;

    EXPECT_EQ(h.feed("SF 3 7\n"), "");
    EXPECT_EQ(r.currentBlock, b7);
    EXPECT_EQ(r.selectedModelTotal, 2);
    // Binding 3 again replaces its block and selects the new one. The total still grows, because
    // block 8 had not been counted before, and block 7 stays counted.
    EXPECT_EQ(h.feed("SF 3 8\n"), "");
    EXPECT_EQ(r.currentBlock, b8);
    EXPECT_EQ(r.selectedModelTotal, 3);
    // These two lines bind two more numbers to block 7 and leave the total at 3. The second also
    // shows that tabs and repeated blanks between the values are accepted.
    EXPECT_EQ(h.feed("SF 4 7\nSF 5\t  7  \n"), "") << "a block is counted once";
    EXPECT_EQ(r.selectedModelTotal, 3);
    EXPECT_EQ(h.feed("CS 3\n"), "");
    EXPECT_EQ(r.currentBlock, b8) << "3 was rebound";
    EXPECT_EQ(h.feed("CS 4\n"), "");
    EXPECT_EQ(r.currentBlock, b7);
    EXPECT_EQ(h.feed("CS\n"), "");
    EXPECT_EQ(r.currentBlock, nullptr) << "CS without number selects nothing";
    // The bound numbers are 3, 4 and 5; the rebinding of 3 replaced its entry and did not add
    // another.
    EXPECT_EQ(r.sfNumbers.count(), 3);
    EXPECT_EQ(r.parseErrorCount, 0u);
}

TEST(DefBlock, SFWithFaultyValuesBindsNothing) {
    Harness h;
    // A valid selection comes first, so that the first faulty SF is seen to clear currentBlock and
    // not merely to leave it null.
    h.feed("DB \"cfg\"\nID 7\nED\nSF 1 7\n");
    TDFReader &r = *h.reader;
    ASSERT_NE(r.currentBlock, nullptr);
    struct Case {
        const char *line;
        const char *messages;
    } cases[] = {
        // A tenth value reaches the overflow, even at the end of the line.
        {"SF 2 1 2 3 4 5 6 7 8 9 10\n", "t.tsf:2:internal error: sf_id overflow\n"},
        {"SF 2 7 x\n", ""},
        {"SF 2 7 12x\n", "t.tsf:2:bad number\n"},
        {"SF x 7\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        r.lineNumber = 1;
        EXPECT_EQ(h.feed(c.line), c.messages);
        EXPECT_EQ(r.currentBlock, nullptr);
        // Unreadable values differ from an unknown block: the selection is cleared, but the reader
        // does not fall silent until the next selection. Some of these lines give no message at
        // all.
        EXPECT_FALSE(r.resyncPending);
        EXPECT_EQ(r.sfNumbers.find(2), nullptr);
    }
}

// Identification values that ID does not give are 0.
TEST(DefBlock, MissingIdentificationValuesAreZero) {
    Harness h;
    // The configuration "two" expects two values, so "ID 7" stands for 7 and 0. SF must name both:
    // "7 0" matches, while "7" alone has a different length and fails.
    EXPECT_EQ(h.feed("DB \"two\"\nID 7\nED\nSF 1 7 0\n"), "");
    EXPECT_EQ(h.reader->currentBlock, h.newestBlock());
    EXPECT_EQ(h.feed("SF 1 7\n"), "t.tsf:5:definition block not found (SF)\n");
}

TEST(ReaderResync, FailedSelectionSilencesUntilTheNextSelection) {
    Harness h;
    h.feed("DB \"cfg\"\nID 7\nED\nSF 1 7\n");
    TDFReader &r = *h.reader;
    r.lineNumber = 9;
    EXPECT_EQ(h.feed("CS 2\nXX\nXX\nSF 6 9\nXX\nCS 1\nXX\n"),
              "t.tsf:10:definition block not found (CS)\n"
              "t.tsf:15:due to previous error, restart analyzing at this line "
              "(2 lines skipped)\n"
              "t.tsf:16:unknown opcode or unexpected opcode\n")
        << "a failing SF moves the start of the skipped lines";
    EXPECT_EQ(r.parseErrorCount, 2u);

    // A failing CS warns first, then fails anew; a successful SF also ends it.
    EXPECT_EQ(h.feed("CS 2\nXX\nCS 3\nXX\nSF 4 7\nXX\n"),
              "t.tsf:17:definition block not found (CS)\n"
              "t.tsf:19:due to previous error, restart analyzing at this line "
              "(2 lines skipped)\n"
              "t.tsf:19:definition block not found (CS)\n"
              "t.tsf:21:due to previous error, restart analyzing at this line "
              "(2 lines skipped)\n"
              "t.tsf:22:unknown opcode or unexpected opcode\n");
    EXPECT_EQ(r.currentBlock, h.newestBlock());
}

TEST(ReaderErrors, LimitOfHundredPrintedErrors) {
    Harness h;
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "XX\n";
    // errorCount is global and shared with the other tests of the program, so only the difference
    // is checked.
    const int before = errorCount;
    const std::string out = h.feed(text);
    std::string expected;
    for (int i = 1; i <= 100; ++i)
        expected += "t.tsf:" + std::to_string(i) + ":unknown opcode or unexpected opcode\n";
    // The 101st error prints this notice in place of its own message, followed by an empty line.
    // It is the last one counted, so both counters stop at 101 although 150 lines are faulty.
    expected += "t.tsf:101:error limit reached, continue to parsing silently.\n\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(h.reader->parseErrorCount, 101u);
    EXPECT_EQ(errorCount - before, 101);
    testing::internal::CaptureStderr();
    h.reader->parseWarning(QStringLiteral("w"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "warnings are silenced too";
}

TEST(ReaderDispatch, ModesSelectTheOpcodes) {
    // An opcode is judged by the mode. Outside a block the definition statements are unknown,
    // inside one DB, NI and SF are, and the two modes use different messages. Opcodes are
    // case-sensitive, so "ms" is not MS. OT and US are accepted without effect, and "td" passes
    // only when followed by a p that stands alone.
    struct Case {
        const char *text;
        const char *messages;
    } cases[] = {
        {"XX\n", "t.tsf:1:unknown opcode or unexpected opcode\n"},
        {"DB \"cfg\"\nXX\n", "t.tsf:2:unknown opcode in TSF file\n"},
        {"ID 7\nIN \"task\" 1 \"m\"\nMS 1 \"a\"\nTX 1 \"a\"\nSI 1\nSO \"f\" 1 \"txt\"\nED\nCA\n",
         "t.tsf:1:unknown opcode or unexpected opcode\n"
         "t.tsf:2:unknown opcode or unexpected opcode\n"
         "t.tsf:3:unknown opcode or unexpected opcode\n"
         "t.tsf:4:unknown opcode or unexpected opcode\n"
         "t.tsf:5:unknown opcode or unexpected opcode\n"
         "t.tsf:6:unknown opcode or unexpected opcode\n"
         "t.tsf:7:unknown opcode or unexpected opcode\n"
         "t.tsf:8:unknown opcode or unexpected opcode\n"},
        {"DB \"cfg\"\nDB \"cfg\"\nNI 1 2\nSF 1 1\n",
         "t.tsf:2:unknown opcode in TSF file\nt.tsf:3:unknown opcode in TSF file\n"
         "t.tsf:4:unknown opcode in TSF file\n"},
        {"\n", ""},
        {"OT\nUS x\n", ""},
        {"td p 1\ntd\tp\ntdp x\n", ""},
        {"td x\ntdpx\ntd", "t.tsf:1:unknown opcode or unexpected opcode\n"
                           "t.tsf:2:unknown opcode or unexpected opcode\n"
                           "t.tsf:3:unknown opcode or unexpected opcode\n"},
        {"T\n", "t.tsf:1:unknown opcode or unexpected opcode\n"},
        {" \n", "t.tsf:1:unknown opcode or unexpected opcode\n"},
        {"ms 1\n", "t.tsf:1:unknown opcode or unexpected opcode\n"},
        // Operands may follow the opcode without a blank.
        {"DB\"cfg\"\nID7\nMS5 \"x\"\nED\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Harness h;
        EXPECT_EQ(h.feed(c.text), c.messages);
    }
}

// Between BA and its EA only BA and EA are read; the modes do not nest.
TEST(ReaderDispatch, ActionBlockModeReadsOnlyActionRecords) {
    Harness h;
    std::vector<TDFObject *> results;
    std::vector<bool> keeps;
    // The first four lines select a block and the other seven run from BA to EA, which makes
    // eleven results with EA's at index 10. The inner DB must not open a block and the inner ED
    // must not close one, so the block count stays at 1.
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 7\nED\nSF 1 7\n"
                     "BA \"x\" 0\nNI 1 2\nMC 1 2\nXX\nDB \"cfg\"\nED\nEA\n",
                     &results, &keeps),
              "");
    EXPECT_FALSE(h.reader->actionMode);
    EXPECT_FALSE(h.reader->definitionMode);
    EXPECT_EQ(h.blockCount(), 1);
    ASSERT_EQ(results.size(), 11u);
    ASSERT_NE(results[10], nullptr);
    EXPECT_NE(results[10]->toAction(), nullptr);
    EXPECT_TRUE(keeps[10]);
    EXPECT_EQ(h.reader->objects.count(), 1) << "nothing but the action was created";

    EXPECT_EQ(h.feed("DB \"cfg\"\nID 8\nBA \"x\" 0\nED\n"),
              "t.tsf:14:unknown opcode in TSF file\n");
}

TEST(ReaderDispatch, StatusIsClearedAndLinesAreCounted) {
    Harness h;
    // The starting values are the opposite of what a do-nothing line might leave, so it shows that
    // status is set to 0 while keep is left alone.
    qint32 status = 7;
    bool keep = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.reader->parseLine("OT\n", &keep, &status), nullptr);
    // Both output pointers may be null, and an empty string still counts as a line, bringing the
    // number to 2.
    h.reader->parseLine("", nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(keep) << "parseLine never clears keep";
    EXPECT_EQ(h.reader->lineNumber, 2u);
}

namespace {
QString writeFile(const QTemporaryDir &dir, const char *name, const std::string &content) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    // Opened without text translation, so "\r\n" reaches the file unchanged. The QFile closes when
    // the function returns, so the content is written before a test loads it.
    f.open(QIODevice::WriteOnly);
    f.write(content.data(), (qint64)content.size());
    return path;
}
} // namespace

TEST(ReaderLoad, LoadReadsEveryLineOfTheFile) {
    QTemporaryDir dir;
    Harness h;
    // The second file begins inside the block the first one left open, and
    // a long line counts once per piece.
    const QString one = writeFile(dir, "one.tsf", "DB \"cfg\"\r\nID 7\r\n");
    const QString two =
        writeFile(dir, "two.tsf", "MS 1 \"a\"\nED\nXX" + std::string(70000, 'a') + "\nYY\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(h.reader->load(one));
    // Reaching the end of a file does not close an open block. The reader stays in definition mode
    // and the next file can complete the block.
    EXPECT_TRUE(h.reader->definitionMode);
    EXPECT_EQ(h.reader->lineNumber, 2u);
    // Loading starts the line count anew for each file and changes the file name, while the
    // unfinished block is carried over.
    EXPECT_TRUE(h.reader->load(two));
    const std::string out = testing::internal::GetCapturedStderr();
    const std::string name = two.toStdString();
    EXPECT_EQ(out, name + ":3:unknown opcode or unexpected opcode\n" + name +
                       ":4:unknown opcode or unexpected opcode\n" + name +
                       ":5:unknown opcode or unexpected opcode\n");
    EXPECT_EQ(h.blockCount(), 1);
    EXPECT_EQ(h.reader->fileName, two);
    EXPECT_EQ(h.reader->lineNumber, 5u);
}

TEST(ReaderLoad, UnreadableFileIsReportedWithoutPosition) {
    QTemporaryDir dir;
    Harness h;
    // The name is cleared first to show that a failed load neither stores the new name nor touches
    // the line number.
    h.reader->fileName = QString();
    const QString missing = dir.filePath(QStringLiteral("missing.tsf"));
    const int before = errorCount;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.reader->load(missing));
    EXPECT_FALSE(h.reader->load(dir.path())) << "a directory cannot be read either";
    const std::string out = testing::internal::GetCapturedStderr();
    // With no file open there is no position to give, so the message starts with "error:" and not
    // with a name and a line. Both failures still raise the global error count.
    EXPECT_EQ(out, "error:Can't open file \"" + missing.toStdString() + "\"\n" +
                       "error:Can't open file \"" + dir.path().toStdString() + "\"\n");
    EXPECT_EQ(errorCount - before, 2);
    EXPECT_TRUE(h.reader->fileName.isNull());
    EXPECT_EQ(h.reader->lineNumber, 0u);
}

TEST(ReaderState, AppendObjectRegistersInObjectsAndItsKindList) {
    Harness h;
    TDFReader &r = *h.reader;
    TDFFactory *f = TDFFactory::instance();
    EXPECT_EQ(r.factory, f);

    TDFRef<TDFLoopStart> loop = f->createLoopStart();
    r.appendObject(loop);
    // Set after the loop start has been appended, as otherwise the loop start itself could be
    // taken for its own first object. The next object appended, the instance, is recorded and the
    // flag is cleared.
    r.firstObjectPending = true;
    TDFRef<TDFInstance> instance = f->createInstance();
    r.appendObject(instance);
    TDFRef<TDFNote> note = f->createNote();
    r.appendObject(note);
    TDFRef<TDFNewTrace> nt = f->createNewTrace();
    r.appendObject(nt);

    EXPECT_EQ(r.objects.count(), 4);
    EXPECT_EQ(loop->firstObject, instance.get()) << "the object after a loop start";
    EXPECT_FALSE(r.firstObjectPending);
    // The instance was appended second, hence the node after the head. Each object stores its node
    // in the common list and in the list of its kind, which lets it be unlinked without a search.
    EXPECT_EQ(instance->objectsPosition, r.objects.head()->next);
    EXPECT_EQ(instance->listPosition, r.instanceList.head());
    EXPECT_EQ(loop->listPosition, r.loopStarts.head());
    EXPECT_EQ(note->listPosition, r.notes.head());
    EXPECT_EQ(nt->objectsPosition, r.objects.last());
    EXPECT_EQ(instance->referenceCount(), 3) << "ours, the list's and the loop's";

    // stampTime gives the current time and then advances it by the step. The note is stamped
    // before either is set and gets 0; from 10 with step 2 the instance gets 10 and the loop 12,
    // leaving 14.
    r.stampTime(note);
    r.timeStep = 2;
    r.currentTime = 10;
    r.stampTime(instance);
    r.stampTime(loop);
    EXPECT_EQ(note->time, 0u);
    EXPECT_EQ(instance->time, 10u);
    EXPECT_EQ(loop->time, 12u);
    EXPECT_EQ(r.currentTime, 14u);
}

TEST(ReaderState, ResetForANewTraceKeepsBlocksLinesAndErrors) {
    Harness h;
    TDFReader &r = *h.reader;
    // The message marks its model used, the SF its block counted.
    h.feed("DB \"cfg\"\nID 7\nMS 1 \"a\"\nED\nSF 3 7\nME 1 11\nXX\n");
    TDFDefinitionBlock *block = h.newestBlock();
    // Both marks have to be set beforehand, or the checks after the reset would prove nothing.
    ASSERT_TRUE(block->counted);
    ASSERT_TRUE(block->findMessageModel(1)->used);
    TDFRef<TDFInstance> instance = TDFFactory::instance()->createInstance();
    r.appendObject(instance);
    // The instance has no number of its own, so it is entered under 0, the key looked up after the
    // reset.
    r.instances.insert(instance);
    r.currentInstance = instance;
    r.currentTime = 99;
    r.pendingLinkText = QStringLiteral("doc");
    r.modelessCount = 4;

    r.reset(true);
    EXPECT_TRUE(instance->removed) << "still referenced here: kept as a tombstone";
    EXPECT_EQ(instance->objectsPosition, nullptr);
    EXPECT_EQ(instance->listPosition, nullptr);
    // The reader has let go of its reference and the local variable holds the remaining one. The
    // positions are null because the list nodes they referred to are gone.
    EXPECT_EQ(instance->referenceCount(), 1);
    EXPECT_TRUE(r.objects.isEmpty());
    EXPECT_TRUE(r.instanceList.isEmpty());
    EXPECT_EQ(r.instances.find(0), nullptr);
    EXPECT_EQ(r.currentInstance, nullptr);
    EXPECT_EQ(r.currentBlock, nullptr);
    EXPECT_EQ(r.currentTime, 0u);
    EXPECT_TRUE(r.pendingLinkText.isNull());
    EXPECT_EQ(r.selectedModelTotal, 0);
    // The loop stack is not left empty: it goes back to a single entry with the value 1.
    EXPECT_EQ(r.loopIdStack.count(), 1);
    EXPECT_EQ(r.loopIdStack.head()->element, 1u);
    // The modeless count, the line number and the error count describe the whole input and not one
    // trace, so they continue. The seven lines fed above and the one error from XX are still
    // there.
    EXPECT_EQ(r.modelessCount, 4);
    EXPECT_EQ(r.lineNumber, 7u);
    EXPECT_EQ(r.parseErrorCount, 1u);
    ASSERT_EQ(h.blockCount(), 1);
    EXPECT_FALSE(block->counted);
    EXPECT_FALSE(block->findMessageModel(1)->used);
    EXPECT_EQ(h.feed("CS 3\n"), "t.tsf:8:definition block not found (CS)\n") << "bindings are gone";
    EXPECT_EQ(h.feed("SF 3 7\n"), "t.tsf:9:due to previous error, restart analyzing at "
                                  "this line (1 lines skipped)\n");
    // Had the reset left the block's counted mark set, this SF would not have added its one model
    // and the total would be 0.
    EXPECT_EQ(r.selectedModelTotal, 1) << "the block counts again in the new trace";

    // A full reset also drops the blocks and sets the line and error counts back to zero.
    r.reset(false);
    EXPECT_EQ(h.blockCount(), 0);
    EXPECT_EQ(r.lineNumber, 0u);
    EXPECT_EQ(r.parseErrorCount, 0u);
}

// SF and SI find their block through an index of the blocks' values, which
// must follow the list: blocks completed after a selection (ED in the trace
// itself) and blocks dropped by a reset.
TEST(ReaderState, SelectionsFollowTheBlocksAsTheyComeAndGo) {
    Harness h;
    TDFReader &r = *h.reader;
    // Reads the block selected at the time of the call, so it must be used only after a selection
    // that succeeded.
    auto modelName = [&r]() { return r.currentBlock->findMessageModel(1)->name.toStdString(); };
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 4\nIN \"task\" 2 \"first\"\nMS 1 \"old\"\nED\nSF 1 4\n"), "");
    ASSERT_NE(r.currentBlock, nullptr);
    EXPECT_EQ(modelName(), "old");
    // The second block has the same identification as the first. The SF before it has already made
    // a search, so this one succeeds only if the index takes in blocks completed later.
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 4\nIN \"task\" 2 \"second\"\nMS 1 \"new\"\nED\nSF 1 4\n"), "");
    EXPECT_EQ(modelName(), "new") << "the block completed after the first SF";
    EXPECT_EQ(
        h.feed("DB \"cfg\"\nID 5\nSI 2 4\nIN \"task\" 3 \"child\"\nMS 1 \"five\"\nED\nSF 2 5\n"),
        "");
    EXPECT_EQ(modelName(), "five");
    // SI 2 4 takes the oldest block identified by 4, so the parent is "first", although SF 1 4 has
    // just selected the newer block with the same values.
    EXPECT_EQ(r.currentBlock->findStaticInstance(3)->superInstance->name, QStringLiteral("first"));

    r.reset(false);
    EXPECT_EQ(h.feed("SF 1 4\n"), "t.tsf:1:definition block not found (SF)\n");
    EXPECT_EQ(h.feed("DB \"cfg\"\nID 4\nMS 1 \"again\"\nED\nSF 1 4\n"),
              "t.tsf:6:due to previous error, restart analyzing at this line (5 lines skipped)\n");
    EXPECT_EQ(modelName(), "again");
}

TEST(ReaderState, SharedBlocksOutliveTheSharingReader) {
    Harness h;
    h.feed(validBlock);
    TDFDefinitionBlock *block = h.newestBlock();
    {
        // The inner scope destroys the sharing reader first, and the owner's block is examined
        // afterwards.
        TDFReader split(&h.config);
        split.shareDefinitionBlocks(h.reader->definitionBlocks);
        EXPECT_TRUE(split.blocksShared);
        split.fileName = QStringLiteral("t.tdf");
        testing::internal::CaptureStderr();
        split.parseLine("SF 1 7\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(split.currentBlock, block);
        // On a reader that owns its blocks this call would empty the list. With shared blocks they
        // stay, because the owner still uses them.
        split.reset(false);
        EXPECT_EQ(split.definitionBlocks.count(), 1) << "shared blocks survive any reset";
    }
    // The block stores one list position and it belongs to the owner. Sharing must not redirect it
    // to a node of the other reader's list, which is gone by now.
    EXPECT_EQ(block->blocksPosition, h.reader->definitionBlocks.head());
    EXPECT_EQ(block->findStaticInstance(1)->name, QStringLiteral("main"));
}

// A new trace clears the marks of every block it may see: its own, and on
// shared blocks the owner's, which the sharing reader did not set.
TEST(ReaderState, ANewTraceClearsTheMarksOfSharedBlocksToo) {
    Harness h;
    h.feed(validBlock);
    EXPECT_EQ(h.feed("SF 1 7\n"), "");
    TDFDefinitionBlock *block = h.newestBlock();
    ASSERT_TRUE(block->counted) << "marked by its owner";
    TDFReader split(&h.config);
    split.shareDefinitionBlocks(h.reader->definitionBlocks);
    split.fileName = QStringLiteral("t.tdf");
    // One capture covers all the parseLine calls up to the end of the test, so a message from
    // either round would be noticed.
    testing::internal::CaptureStderr();
    split.reset(true);
    // The mark was set by the owner's SF. If it stayed, the sharing reader's first SF would take
    // the block for counted already and leave its total at 0.
    EXPECT_FALSE(block->counted);
    // Two rounds show that the mark set by the sharing reader itself is cleared as well, so the
    // second trace reaches the same total as the first.
    for (int trace = 0; trace < 2; ++trace) {
        split.parseLine("SF 1 7\n");
        EXPECT_TRUE(block->counted);
        EXPECT_EQ(split.selectedModelTotal, block->modelCount) << "trace " << trace;
        split.reset(true);
        EXPECT_FALSE(block->counted) << "trace " << trace;
        EXPECT_EQ(split.selectedModelTotal, 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ReaderState, ModelessInstancesAreNumberedAcrossResets) {
    Harness h;
    TDFFactory *f = TDFFactory::instance();
    TDFRef<TDFInstance> a = f->createInstance(), b = f->createInstance(), c = f->createInstance();
    a->setModeless(*h.reader);
    // An empty string that is not null counts as a given name. The instance keeps it but still
    // uses up number 1, so the one after the reset becomes "obj2:?".
    b->setText(QString(""));
    b->setModeless(*h.reader);
    h.reader->reset(true);
    c->setModeless(*h.reader);
    EXPECT_EQ(a->text(), QStringLiteral("obj0:?"));
    EXPECT_EQ(a->occurrence, 0);
    EXPECT_EQ(b->text(), QString("")) << "a given name, even empty, is kept";
    EXPECT_EQ(b->occurrence, 1);
    EXPECT_EQ(c->text(), QStringLiteral("obj2:?"));
    EXPECT_EQ(c->definition, nullptr);
}
