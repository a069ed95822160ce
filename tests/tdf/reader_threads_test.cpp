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
        // Bursts of starts and of stops, so that the step back goes deep into
        // the history as well as over entries buried under newer ones; one
        // run with more threads than a byte numbers, the first ones of them
        // reached again from far behind.
        const uint32_t threadCount = seed == 10 ? 300 : 1 + seed % 5;
        std::vector<Entry> entries;
        if (seed == 10) {
            for (uint32_t t = 1; t <= threadCount; ++t)
                entries.push_back({t, 1});
            for (int n = 0; n < 290; ++n)
                entries.push_back({1, 2});
        }
        while (entries.size() < 2000) {
            const bool stops = random() % 2 == 0;
            const unsigned length = 1 + random() % 150;
            for (unsigned n = 0; n < length; ++n)
                entries.push_back({1 + (uint32_t)(random() % threadCount),
                                   random() % 5 == 0 ? (stops ? 1u : 2u) : (stops ? 2u : 1u)});
        }
        for (size_t n = 0; n < entries.size(); ++n) {
            const Entry e = entries[n];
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
