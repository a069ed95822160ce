#ifndef KELSPLIT_TESTS_TDF_RECORDS_HARNESS_H
#define KELSPLIT_TESTS_TDF_RECORDS_HARNESS_H

// A reader on a small configuration loaded from TCF text and two definition
// blocks, ready for trace records. Lines fed after the set-up count from 1 in
// the messages, which name the file "t.tdf".

#include "tcf/resource.h"
#include "tcf/tcf.h"
#include "tdf/tdfreader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Block 1 (SF 1, selected): static instances 1 and 2 of the nested type
// "task", 3 of the flat type "flat"; message models 4 and 5; text 12.
// Block 2 (SF 2): message model 4 only.
inline const char *recordsBlocks() {
    return "DB \"cfg\"\n"
           "ID 1\n"
           "IN \"task\" 1 \"main\"\n"
           "IN \"task\" 2 \"worker\"\n"
           "IN \"flat\" 3 \"plain\"\n"
           "MS 4 \"start\"\n"
           "MS 5 \"stop\"\n"
           "TX 12 \"hello\"\n"
           "ED\n"
           "DB \"cfg\"\n"
           "ID 2\n"
           "MS 4 \"other\"\n"
           "ED\n"
           "SF 1 1\n"
           "SF 2 2\n"
           "CS 1\n";
}

struct RecordsHarness {
    std::unique_ptr<ResourceNode> tree;
    std::unique_ptr<TCFConfig> config;
    std::unique_ptr<TDFReader> reader;
    // One entry per line fed: what parseLine returned, `keep`, `instanceStatus`.
    std::vector<TDFObject *> results;
    std::vector<bool> keeps;
    std::vector<qint32> statuses;

    // `configurationKeys` are added to the "tcf" group.
    explicit RecordsHarness(const char *configurationKeys = "") {
        const std::string tcf = std::string("tcf {\n"
                                            "  name = \"cfg\"\n"
                                            "  control_flow = NESTED\n"
                                            "  style { name = \"plain\" id = 1 }\n"
                                            "  style { name = \"alert\" id = 2 }\n"
                                            "  instance_type { id = task }\n"
                                            "  instance_type { id = flat control_flow = FLAT }\n"
                                            "  thread_state { id = 1 name = \"running\" }\n"
                                            "  thread_state { id = 2 name = \"blocked\" }\n"
                                            "  glyph { id = 3 name = \"failed\" }\n") +
                                configurationKeys + "}\n";
        tree.reset(ResourceNode::readText(QByteArray(tcf.c_str()), QStringLiteral("t.tcf"), false));
        config = loadTCF(tree.get());
        reader = std::make_unique<TDFReader>(config.get());
        reader->fileName = QStringLiteral("t.tdf");
        const std::string setUp = feed(recordsBlocks());
        EXPECT_EQ(setUp, "") << "the set-up itself reported problems";
        clear();
        reader->lineNumber = 0;
    }

    // Feeds each line (with its line feed) and returns what was reported.
    std::string feed(const std::string &text) {
        testing::internal::CaptureStderr();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(start, end - start);
            bool keep = false;
            qint32 status = -1;
            results.push_back(reader->parseLine(line.c_str(), &keep, &status));
            keeps.push_back(keep);
            statuses.push_back(status);
            start = end;
        }
        return testing::internal::GetCapturedStderr();
    }

    void clear() {
        results.clear();
        keeps.clear();
        statuses.clear();
    }

    TDFObject *last() const { return results.empty() ? nullptr : results.back(); }
    TDFInstance *instance(uint32_t id) const { return reader->instances.find(id); }
    TDFDefinitionBlock *block(uint32_t sfNumber) const {
        TDF_USE_DBTraceId *entry = reader->sfNumbers.find(sfNumber);
        return entry ? entry->block : nullptr;
    }
    Style *style(int32_t number) const { return config->configurations()[0]->findStyle(number); }

    // The objects registered so far, oldest first.
    template <class L>
    static std::vector<typename std::decay<decltype(*std::declval<L>().begin())>::type>
    elements(const L &list) {
        std::vector<typename std::decay<decltype(*list.begin())>::type> v;
        for (const auto &e : list)
            v.push_back(e);
        return v;
    }
};

#endif
