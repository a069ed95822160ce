#include "split/splitmodel.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

struct Item {
    uint32_t gen = 0;
    bool live = false;
    int value = 0;
};

// A pool that clears by visiting every slot it ever held: what clear() must
// equal, slot for slot.
struct Model {
    std::vector<uint32_t> freeSlots;
    std::set<uint32_t> live;
    uint32_t next = 1;
    uint32_t create() {
        uint32_t s;
        if (!freeSlots.empty()) {
            s = freeSlots.back();
            freeSlots.pop_back();
        } else {
            s = next++;
        }
        live.insert(s);
        return s;
    }
    void destroy(uint32_t s) {
        live.erase(s);
        freeSlots.push_back(s);
    }
    void clear() {
        live.clear();
        freeSlots.clear();
        for (uint32_t s = next; s-- > 1;)
            freeSlots.push_back(s);
    }
};

// Traces that grow, shrink and start anew (NT): every clear leaves the pool
// handing out the same slots as one that visits everything, no handle of an
// earlier trace stays alive, and the objects are blank again.
TEST(SplitPool, ClearIsAFullClearWhateverCameBefore) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        split::Pool<Item> pool;
        Model model;
        std::vector<split::Ref> handles, stale;
        for (int step = 0; step < 4000; ++step) {
            const unsigned what = random() % 100;
            if (what < 2) {
                pool.clear();
                model.clear();
                stale.insert(stale.end(), handles.begin(), handles.end());
                handles.clear();
            } else if (what < 60 || handles.empty()) {
                // Traces of very different sizes: most objects now, few later.
                if (seed % 2 == 0 && step > 2000 && handles.size() > 3)
                    continue;
                const split::Ref r = pool.create();
                ASSERT_EQ(r.slot, model.create()) << "seed " << seed << " step " << step;
                EXPECT_EQ(pool[r].value, 0) << "a fresh object is blank";
                pool[r].value = step + 1;
                handles.push_back(r);
            } else {
                const size_t k = random() % handles.size();
                const split::Ref r = handles[k];
                handles.erase(handles.begin() + (long)k);
                pool.destroy(r);
                model.destroy(r.slot);
                stale.push_back(r);
            }
            ASSERT_EQ(pool.size(), model.live.size());
        }
        for (const split::Ref &r : handles)
            EXPECT_TRUE(pool.alive(r));
        for (const split::Ref &r : stale)
            EXPECT_FALSE(pool.alive(r)) << "slot " << r.slot;
    }
}

// A pool that once held many objects, then traces of one: after each clear
// the lowest slot comes first and the old objects stay gone.
TEST(SplitPool, ClearAfterALargeTraceHandsOutTheLowestSlots) {
    split::Pool<Item> pool;
    std::vector<split::Ref> first;
    for (int k = 0; k < 10000; ++k)
        first.push_back(pool.create());
    for (int trace = 0; trace < 3; ++trace) {
        pool.clear();
        const split::Ref a = pool.create(), b = pool.create();
        EXPECT_EQ(a.slot, 1u);
        EXPECT_EQ(b.slot, 2u);
        pool.destroy(a);
        EXPECT_EQ(pool.create().slot, 1u);
    }
    for (const split::Ref &r : first)
        ASSERT_FALSE(pool.alive(r));
    pool.clear();
    // All 10,000 slots are free again, in order, before the pool grows.
    for (uint32_t s = 1; s <= 10000; ++s)
        ASSERT_EQ(pool.create().slot, s);
    EXPECT_EQ(pool.create().slot, 10001u);
}

} // namespace
