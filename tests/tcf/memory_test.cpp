#include "tcf/chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using tcfmemory::SlotPool;

// Slots are distinct, aligned and writable whole, across chunks that grow
// up to huge ones; a slot given back is taken again before new memory, and
// the last one given back releases every chunk.
TEST(SlotPool, SlotsAreDistinctReusedAndReleasedWithTheLast) {
    SlotPool pool(40);
    std::vector<char *> slots;
    // Enough 40-byte slots to need chunks of 4 KB doubling past 2 MB.
    const size_t count = 200000;
    for (size_t k = 0; k < count; ++k) {
        auto *slot = static_cast<char *>(pool.take());
        ASSERT_EQ(reinterpret_cast<uintptr_t>(slot) % alignof(void *), 0u);
        std::memset(slot, int(k & 0xff), 40);
        slots.push_back(slot);
    }
    EXPECT_EQ(pool.live(), count);
    EXPECT_GT(pool.chunks(), 10u);
    std::vector<char *> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 1; k < sorted.size(); ++k)
        ASSERT_GE(sorted[k] - sorted[k - 1], 40) << "slots overlap";
    for (size_t k = 0; k < count; ++k)
        ASSERT_EQ(slots[k][39], char(k & 0xff)) << "a slot was overwritten";

    const size_t chunks = pool.chunks();
    pool.give(slots[7]);
    pool.give(slots[3]);
    EXPECT_EQ(pool.take(), slots[3]);
    EXPECT_EQ(pool.take(), slots[7]);
    EXPECT_EQ(pool.chunks(), chunks);
    pool.give(nullptr);
    EXPECT_EQ(pool.live(), count);

    for (char *slot : slots)
        pool.give(slot);
    EXPECT_EQ(pool.live(), 0u);
    EXPECT_EQ(pool.chunks(), 0u);
    // And it starts again from nothing.
    void *again = pool.take();
    EXPECT_EQ(pool.chunks(), 1u);
    pool.give(again);
    EXPECT_EQ(pool.chunks(), 0u);
}

TEST(SlotPool, SlotsAreAtLeastAPointerAndRoundedToOne) {
    SlotPool tiny(1);
    auto *a = static_cast<char *>(tiny.take());
    auto *b = static_cast<char *>(tiny.take());
    EXPECT_GE(std::max(a, b) - std::min(a, b), std::ptrdiff_t(sizeof(void *)));
    tiny.give(a);
    tiny.give(b);
    SlotPool odd(13);
    auto *c = static_cast<char *>(odd.take());
    auto *d = static_cast<char *>(odd.take());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % alignof(void *), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % alignof(void *), 0u);
    odd.give(c);
    odd.give(d);
}

TEST(SlotPool, ThreadsTakeAndGiveWithoutSharingASlot) {
    SlotPool pool(24);
    const int threads = 4, rounds = 20000;
    std::vector<std::thread> workers;
    std::vector<int> faults(threads, 0);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<uint64_t *> mine;
            for (int k = 0; k < rounds; ++k) {
                auto *slot = static_cast<uint64_t *>(pool.take());
                *slot = uint64_t(t) << 32 | uint64_t(k);
                mine.push_back(slot);
                if (k % 3 == 2) {
                    uint64_t *back = mine[mine.size() / 2];
                    mine.erase(mine.begin() + std::ptrdiff_t(mine.size() / 2));
                    pool.give(back);
                }
            }
            for (uint64_t *slot : mine)
                faults[size_t(t)] += (*slot >> 32) != uint64_t(t);
            for (uint64_t *slot : mine)
                pool.give(slot);
        });
    for (std::thread &w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(faults[size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(pool.live(), 0u);
    EXPECT_EQ(pool.chunks(), 0u);
}

namespace {
struct Entry : tcfmemory::Pooled<Entry> {
    virtual ~Entry() = default;
    int64_t value = 0;
};
struct Larger : Entry {
    char more[64] = {};
};
} // namespace

// A derived class of another size takes the global heap; the class's own
// objects take the pool (unless pooling is off, under AddressSanitizer).
TEST(SlotPool, PooledClassesTakeTheirPoolOnlyAtTheirOwnSize) {
    const size_t before = Entry::pool().live();
    auto *plain = new Entry;
    Entry *larger = new Larger;
    EXPECT_EQ(Entry::pool().live(), before + (tcfmemory::pooling ? 1 : 0));
    delete larger;
    EXPECT_EQ(Entry::pool().live(), before + (tcfmemory::pooling ? 1 : 0));
    delete plain;
    EXPECT_EQ(Entry::pool().live(), before);
}
