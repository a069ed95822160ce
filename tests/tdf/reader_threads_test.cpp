// The running thread after thread-information records, against the rule
// kept literally: the list of every entry ever read, and a step back from
// the last running entry to the running entry before it.

#include "records_harness.h"

#include <random>

namespace {

struct Entry {
    uint32_t thread;
    uint32_t state;
};

// Thread id of the running thread after the entries, 0 for none.
class LiteralRule {
public:
    uint32_t add(Entry e) {
        entries.push_back(e);
        if (e.state == 1) {
            running = (long)entries.size() - 1;
        } else if (running >= 0) {
            long k = running - 1;
            while (k >= 0 && entries[(size_t)k].state != 1)
                --k;
            running = k;
        }
        return running >= 0 ? entries[(size_t)running].thread : 0;
    }

private:
    std::vector<Entry> entries;
    long running = -1;
};

} // namespace

TEST(ReaderThreads, RunningThreadFollowsTheLiteralRuleOnRandomEntries) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        RecordsHarness h;
        LiteralRule rule;
        // Few threads and many stops, so that the step back goes far, then
        // runs of starts that bury older entries under newer ones.
        const uint32_t threadCount = 1 + seed % 5;
        for (int n = 0; n < 2000; ++n) {
            const bool stopPhase = (n / 200) % 2 == 1;
            const Entry e{1 + (uint32_t)(random() % threadCount),
                          random() % 3 < (stopPhase ? 2u : 1u) ? 2u : 1u};
            const std::string line =
                "TI " + std::to_string(e.thread) + " " + std::to_string(e.state) + " 0\n";
            ASSERT_EQ(h.feed(line), "") << line;
            const uint32_t expected = rule.add(e);
            const TDFThread *current = h.reader->currentThread.get();
            ASSERT_EQ(current != nullptr ? (uint32_t)current->threadId : 0u, expected)
                << "after line " << n + 1;
            ASSERT_EQ((bool)h.reader->lastRunningEntry, expected != 0);
        }
        // The entries write nothing and leave the trace with it only: one of
        // them stands for all in the objects, whatever their number.
        EXPECT_EQ(h.reader->objects.count(), 1);
        EXPECT_EQ(h.reader->threadInfos.count(), 1);
        EXPECT_EQ(h.reader->objects.head()->element->type, TDFType::ThreadInfo);
    }
}

// A message takes the entry read last, also when it is not the first of the
// trace and so not held by the objects.
TEST(ReaderThreads, MessageHoldsTheLastEntryRead) {
    RecordsHarness h;
    ASSERT_EQ(h.feed("NI 1 10\nTI 7 1 0\nTI 8 1 3 \"eight\"\nME 4 10\n"), "");
    TDFMessage *m = h.last()->toMessage();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->threadInfo.get(), nullptr);
    EXPECT_EQ(m->threadInfo->priority, 3);
    EXPECT_EQ(m->threadInfo->thread->threadId, 8);
    EXPECT_EQ(m->thread->threadId, 8);
}
