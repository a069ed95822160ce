// The bundled example definitions load without a message against the bundled
// configuration and hold what the example trace refers to.

#include "base/error.h"
#include "tcf/resource.h"
#include "tcf/tcf.h"
#include "tdf/tdfreader.h"

#include <gtest/gtest.h>

// Chains three steps: the configuration file becomes a node tree, the tree a TCFConfig, and the
// reader parses the definitions against that. The checks then follow references within and across
// the loaded blocks.
TEST(DefBlockDemo, ExampleDefinitionsLoadCleanly) {
    const QString dir = QStringLiteral(KELSPLIT_SOURCE_DIR "/examples/");
    // The counter may already be above zero from earlier work in the process, so only its change
    // counts.
    const int before = errorCount;
    testing::internal::CaptureStderr();
    std::unique_ptr<ResourceNode> tree(ResourceNode::read(dir + "demo.tcf", false));
    ASSERT_TRUE(tree);
    std::unique_ptr<TCFConfig> config = loadTCF(tree.get());
    ASSERT_TRUE(config);
    // Declared after config, the reader is destroyed first, so the raw pointer it receives stays
    // valid.
    TDFReader reader(config.get());
    EXPECT_TRUE(reader.load(dir + "demo.tsf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(errorCount, before);

    // Fatal on mismatch, because the checks below index blocks 0 to 2.
    ASSERT_EQ(reader.definitionBlocks.count(), 3);
    std::vector<TDFDefinitionBlock *> blocks;
    for (TDFDefinitionBlock *block : reader.definitionBlocks)
        blocks.push_back(block);
    EXPECT_EQ(blocks[0]->identification, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(blocks[1]->identification, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(blocks[2]->identification, (std::vector<uint32_t>{2, 0}));
    EXPECT_FALSE(reader.definitionMode);

    // A driver's sensor is nested in the application's probe.
    const TDFDBInstance *adc = blocks[2]->findStaticInstance(1);
    ASSERT_NE(adc, nullptr);
    // Compares addresses: the parent must be the very object block {1, 1} holds as instance 4, not
    // an equal copy.
    EXPECT_EQ(adc->superInstance, blocks[0]->findStaticInstance(4));
    EXPECT_EQ(blocks[0]->findStaticInstance(4)->name, QStringLiteral("probe"));

    EXPECT_EQ(blocks[0]->findStaticInstance(1)->link(), QStringLiteral("demo_app.txt:12"));
    EXPECT_EQ(blocks[0]->findMessageModel(11)->link(), QStringLiteral("demo_app.txt/request"));
    EXPECT_EQ(blocks[1]->findMessageModel(30)->link(), QStringLiteral("xrd#store.xrd#Cache::get"));
    EXPECT_EQ(blocks[0]->modelCount, 5);
}
