#include "tdf/containers.h"
#include "tdf/tdf_db.h"
#include "tdf/tdffactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// A growing table keyed by a number, whose entries belong to its owner: the
// generic tables' tests use it.
class NumberHash : public GrowingHash<TDF_USE_DBTraceId *> {
public:
    explicit NumberHash(uint32_t bucketCount = 101) : Hash(bucketCount) {}
    uint32_t bucketOf(TDF_USE_DBTraceId *const &entry) const override {
        return entry->sfNumber % bucketCount();
    }
    uint32_t keyOf(TDF_USE_DBTraceId *const &entry) const override { return entry->sfNumber; }
    TDF_USE_DBTraceId *find(uint32_t number) const {
        return findKey(number % bucketCount(), number);
    }
};

// Elements in walking order, checking on the way that every node's next
// and previous agree (the list is circular both ways).
std::vector<int> forward(const List<int> &list) {
    std::vector<int> out;
    // The nodes form a ring, so following next would go round without end; after() has to give
    // null past the last node for this loop to stop.
    for (ListNode<int> *n = list.head(); n; n = list.after(n)) {
        EXPECT_EQ(n->next->previous, n);
        out.push_back(n->element);
    }
    // A node can be linked correctly and still be missing from the counter, or the other way
    // round, so the number walked is compared with count() as well.
    EXPECT_EQ(static_cast<int32_t>(out.size()), list.count());
    return out;
}

// Walks from the last node with before(). Used next to forward(), it shows that both directions
// give the same elements in opposite order.
std::vector<int> backward(const List<int> &list) {
    std::vector<int> out;
    for (ListNode<int> *n = list.last(); n; n = list.before(n))
        out.push_back(n->element);
    return out;
}

TEST(ContainersList, AppendAndRemoveKeepTheRingClosed) {
    List<int> list;
    ListNode<int> *a = list.append(1);
    EXPECT_EQ(list.head(), a);
    // A single node is its own neighbour on both sides. The same must hold again below, when
    // removals leave only b.
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->previous, a);

    ListNode<int> *b = list.append(2);
    ListNode<int> *c = list.append(3);
    ListNode<int> *d = list.append(4);
    EXPECT_EQ(forward(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(backward(list), (std::vector<int>{4, 3, 2, 1}));

    // Removing the head moves it to the next node; the position is cleared.
    EXPECT_TRUE(list.remove(a));
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(list.head(), b);
    EXPECT_EQ(forward(list), (std::vector<int>{2, 3, 4}));

    // c goes from the middle and d from the end, so the ring is closed once between two remaining
    // nodes and once round b alone.
    EXPECT_TRUE(list.remove(c));
    EXPECT_TRUE(list.remove(d));
    EXPECT_EQ(forward(list), (std::vector<int>{2}));
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->previous, b);

    // No position on a non-empty list: nothing happens, reported as done.
    ListNode<int> *none = nullptr;
    EXPECT_TRUE(list.remove(none));
    EXPECT_EQ(list.count(), 1);

    EXPECT_TRUE(list.remove(b));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.count(), 0);

    // An empty list refuses any removal.
    EXPECT_FALSE(list.remove(none));
}

TEST(ContainersList, TakeLastPopsLikeAStack) {
    List<int> list;
    list.append(1);
    list.append(2);
    list.append(3);
    EXPECT_EQ(list.takeLast(), 3);
    EXPECT_EQ(forward(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.takeLast(), 2);
    EXPECT_EQ(list.takeLast(), 1);
    EXPECT_TRUE(list.isEmpty());
    // Appending after the list was emptied shows that takeLast() left no stale head behind: the
    // new node has to start a fresh ring.
    list.append(7);
    EXPECT_EQ(forward(list), (std::vector<int>{7}));
}

TEST(ContainersList, WalkMayRemoveTheNodeItStandsOn) {
    List<int> list;
    for (int i = 0; i < 7; ++i)
        list.append(i);
    for (ListNode<int> *n = list.head(); n;) {
        // The successor is read first because remove() clears n, and the node it stood on is gone.
        // The even values 0, 2, 4 and 6 include both the head and the last node, so the walk also
        // survives losing either end.
        ListNode<int> *next = list.after(n);
        if (n->element % 2 == 0)
            list.remove(n);
        n = next;
    }
    EXPECT_EQ(forward(list), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(backward(list), (std::vector<int>{5, 3, 1}));

    for (ListNode<int> *n = list.last(); n;) {
        // The same rule going backwards: each round takes the last node, 5, then 3, then 1, and
        // before() must be asked while the node is still linked.
        ListNode<int> *previous = list.before(n);
        list.remove(n);
        n = previous;
    }
    EXPECT_TRUE(list.isEmpty());
}

class ContainersHash : public ::testing::Test {
protected:
    // Identifiers may repeat on purpose: the table is searched by instanceId but tells instances
    // apart by their address. The returned reference has to be kept while the instance is in use.
    TDFRef<TDFInstance> makeInstance(uint32_t id) {
        TDFRef<TDFInstance> i = TDFFactory::instance()->createInstance();
        i->instanceId = id;
        return i;
    }
};

TEST_F(ContainersHash, InsertIsByIdentityAndFindReturnsTheNewest) {
    TDFInstanceHash hash;
    EXPECT_EQ(hash.bucketCount(), 613u);
    TDFRef<TDFInstance> first = makeInstance(42);
    TDFRef<TDFInstance> second = makeInstance(42);

    bool inserted = false;
    TDFInstanceHash::Position p1 = hash.insert(first, &inserted);
    EXPECT_TRUE(inserted);
    // Inserting the same object again adds no node: the position it already has comes back and the
    // flag turns false. A different object with the same identifier, as below, does get a node of
    // its own.
    EXPECT_EQ(hash.insert(first, &inserted), p1);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(hash.count(), 1);

    TDFInstanceHash::Position p2 = hash.insert(second, &inserted);
    EXPECT_TRUE(inserted);
    EXPECT_NE(p2, p1);
    EXPECT_EQ(hash.find(42), second.get());
    EXPECT_EQ(hash.find(43), nullptr);

    // The newer one gone, the older is found again.
    EXPECT_TRUE(hash.remove(p2));
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(hash.find(42), first.get());
    // A cleared position is refused here although first is still in the table. This differs from
    // the list, which reports true for a null position unless it is empty.
    EXPECT_FALSE(hash.remove(p2));

    hash.clear();
    EXPECT_EQ(hash.find(42), nullptr);
    EXPECT_TRUE(hash.isEmpty());
}

TEST_F(ContainersHash, RemovalFromASharedChainKeepsTheOthersFindable) {
    TDFInstanceHash hash;
    // With 613 buckets, 618 is 5 + 613 and 1231 is 5 + 2 * 613, so all three fall into bucket 5.
    TDFRef<TDFInstance> i5 = makeInstance(5), i618 = makeInstance(618), i1231 = makeInstance(1231);
    ASSERT_EQ(hash.bucketOf(i5), 5u);
    ASSERT_EQ(hash.bucketOf(i618), 5u);
    TDFInstanceHash::Position p5 = hash.insert(i5);
    TDFInstanceHash::Position p618 = hash.insert(i618);
    TDFInstanceHash::Position p1231 = hash.insert(i1231);

    // Newest in front of the chain.
    std::vector<uint32_t> chain;
    for (auto *n = hash.bucket(5); n; n = n->next)
        chain.push_back(n->element->instanceId);
    EXPECT_EQ(chain, (std::vector<uint32_t>{1231, 618, 5}));

    // Middle node, then the first node of the chain.
    EXPECT_TRUE(hash.remove(p618));
    EXPECT_EQ(hash.find(5), i5.get());
    EXPECT_EQ(hash.find(1231), i1231.get());
    EXPECT_EQ(hash.find(618), nullptr);
    EXPECT_TRUE(hash.remove(p1231));
    // Once the front node is gone, the bucket itself must point at p5 and p5 must have no
    // predecessor. Its position stays the same node through both removals.
    EXPECT_EQ(hash.bucket(5), p5);
    EXPECT_EQ(p5->previous, nullptr);
    EXPECT_EQ(hash.find(5), i5.get());
    EXPECT_EQ(hash.count(), 1);
}

// The instance table keeps its nodes in the instances. Random insertions
// (new instances, and removed ones coming back), removals and clears over
// a few identifiers in a few buckets, against a list of the present
// instances in insertion order: every lookup finds the newest present one
// of its identifier, and every chain stays linked both ways.
TEST_F(ContainersHash, NodesInTheInstancesGiveTheAnswersOfAnInsertionOrderList) {
    // The fixed seed repeats the same sequence on each run, so the step number in a failure
    // message is enough to find it again.
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Twelve identifiers, 1 to 12, in five buckets make shared chains certain once enough
    // instances are present.
    TDFInstanceHash hash(5);
    // Holds a reference to each instance made, present or not, so that a removed one can be
    // inserted again and the bare pointers in present stay valid.
    std::vector<TDFRef<TDFInstance>> made;
    std::vector<TDFInstance *> present; // oldest first
    int reinserted = 0;
    for (int step = 0; step < 4000; ++step) {
        const size_t op = pick(10);
        if (op < 4) {
            TDFInstance *i = nullptr;
            if (!made.empty() && pick(2) == 0) {
                i = made[pick(made.size())];
                // A non-null position marks an instance as present. Nothing has changed then, so
                // the step ends without repeating the checks.
                if (i->hashPosition != nullptr)
                    continue;
                ++reinserted;
            } else {
                made.push_back(makeInstance(1 + (uint32_t)pick(12)));
                i = made.back();
            }
            i->hashPosition = hash.insert(i);
            present.push_back(i);
        } else if (op < 7 && !present.empty()) {
            const size_t k = pick(present.size());
            // The instance's own field is passed, not a copy, so that remove() clears it there and
            // the instance can later be picked for insertion again.
            ASSERT_TRUE(hash.remove(present[k]->hashPosition));
            ASSERT_EQ(present[k]->hashPosition, nullptr);
            present.erase(present.begin() + (std::ptrdiff_t)k);
        } else if (op == 7 && pick(40) == 0) {
            hash.clear();
            // The positions are reset by hand after the clear. A leftover one would make the
            // instance look present and keep it from ever coming back.
            for (TDFInstance *i : present)
                i->hashPosition = nullptr;
            present.clear();
        }
        ASSERT_EQ(hash.count(), (int32_t)present.size());
        // Identifiers 0 and 13 are never given out, so they must be found as null at every step
        // checked. For the others the last match in present is the newest.
        for (uint32_t id = 0; id <= 13; ++id) {
            TDFInstance *newest = nullptr;
            for (TDFInstance *i : present)
                if (i->instanceId == id)
                    newest = i;
            ASSERT_EQ(hash.find(id), newest) << "step " << step << ", identifier " << id;
        }
        // Counting the nodes over all buckets finds one that dropped out of its chain or is linked
        // twice, which the lookups could miss when a newer instance hides it.
        size_t linked = 0;
        for (uint32_t b = 0; b < hash.bucketCount(); ++b) {
            ASSERT_TRUE(hash.bucket(b) == nullptr || hash.bucket(b)->previous == nullptr);
            for (auto *n = hash.bucket(b); n != nullptr; n = n->next) {
                ASSERT_EQ(n->element->hashPosition, n);
                ASSERT_EQ(hash.bucketOf(n->element), b);
                if (n->next != nullptr) {
                    ASSERT_EQ(n->next->previous, n);
                }
                ++linked;
            }
        }
        ASSERT_EQ(linked, present.size());
    }
    // The comparison says little unless instances often came back.
    EXPECT_GE(reinserted, 200);
    // made is declared after hash and is therefore destroyed before it. The table is emptied while
    // the instances, and the nodes in them, still exist.
    hash.clear();
}

TEST_F(ContainersHash, KeyedTablesOfBlocksAndNumbers) {
    TDFRef<TDFDefinitionBlock> a = TDFFactory::instance()->createDefinitionBlock();
    TDFRef<TDFDefinitionBlock> b = TDFFactory::instance()->createDefinitionBlock();

    // References of a writer: by the very block, never by another one.
    TDFDBRefHash refs;
    EXPECT_EQ(refs.bucketCount(), 101u);
    refs.insert(new TDFDBRef{a, 1});
    EXPECT_EQ(refs.find(a)->number, 1);
    EXPECT_EQ(refs.find(b), nullptr);
    refs.insert(new TDFDBRef{b, 2});
    EXPECT_EQ(refs.find(b)->number, 2);
    EXPECT_EQ(refs.find(a)->number, 1);
    refs.deleteElementsAndClear();
    EXPECT_EQ(refs.find(a), nullptr);

    // Numbers: 7 and 108 share a bucket; a newer entry hides the older one.
    NumberHash numbers;
    numbers.insert(new TDF_USE_DBTraceId{a, 7});
    numbers.insert(new TDF_USE_DBTraceId{a, 108});
    EXPECT_EQ(numbers.find(7)->block, a.get());
    numbers.insert(new TDF_USE_DBTraceId{b, 7});
    EXPECT_EQ(numbers.find(7)->block, b.get());
    EXPECT_EQ(numbers.find(108)->sfNumber, 108u);
    EXPECT_EQ(numbers.find(6), nullptr);
    numbers.deleteElementsAndClear();
    EXPECT_EQ(numbers.count(), 0);
}

// The SF-number table against a map: numbers in order (neighbouring slots),
// numbers in one group of four, numbers whose slots collide, rebinding, and
// clears; every number is found with its newest block, across every growth.
TEST(ContainersSFNumbers, BindingsAgreeWithAMap) {
    std::vector<TDFRef<TDFDefinitionBlock>> blocks;
    for (int k = 0; k < 5; ++k)
        blocks.push_back(TDFFactory::instance()->createDefinitionBlock());
    std::mt19937 rng(11);
    TDFSFNumbers table;
    std::map<uint32_t, TDFDefinitionBlock *> model;
    auto check = [&](uint32_t from, uint32_t to, const char *stage) {
        ASSERT_EQ(table.count(), (int32_t)model.size()) << stage;
        for (uint32_t n = from; n != to; ++n) {
            const auto at = model.find(n);
            const TDF_USE_DBTraceId *bound = table.find(n);
            if (at == model.end()) {
                ASSERT_EQ(bound, nullptr) << stage << " " << n;
            } else {
                ASSERT_NE(bound, nullptr) << stage << " " << n;
                ASSERT_EQ(bound->block, at->second) << stage << " " << n;
                ASSERT_EQ(bound->sfNumber, n) << stage << " " << n;
            }
        }
    };
    auto bind = [&](uint32_t n) {
        TDFDefinitionBlock *block = blocks[rng() % blocks.size()].get();
        table.bind(n, block);
        model[n] = block;
    };
    check(0, 10, "empty");
    for (uint32_t n = 0; n < 3000; ++n)
        bind(n);
    check(0, 3100, "in order");
    for (int k = 0; k < 2000; ++k)
        bind(rng() % 3000); // rebinding only
    check(0, 3100, "rebound");
    table.clear();
    model.clear();
    check(0, 3100, "cleared");
    // Multiples of a large power of two, and the highest numbers.
    for (uint32_t k = 0; k < 700; ++k) {
        bind(k << 20);
        bind(0xffffffffu - k);
        bind((k % 5) << 28 | 3);
    }
    for (uint32_t k = 0; k < 700; ++k) {
        ASSERT_EQ(table.find(k << 20)->block, model[k << 20]);
        ASSERT_EQ(table.find(0xffffffffu - k)->block, model[0xffffffffu - k]);
        ASSERT_EQ(table.find((k << 20) + 1), nullptr);
    }
    check(0xffffffffu - 800, 0, "highest");
    check(0, 16, "lowest");
}

// The tables whose size the input decides grow as they fill. Random
// insertions (keys repeated, so that equal keys share chains across every
// growth), removals through the stored positions and clears, against a list
// of the present entries in insertion order: every lookup finds the newest
// present entry of its key, and every entry is linked once, in its bucket.
TEST_F(ContainersHash, GrowingTablesGiveTheAnswersOfAnInsertionOrderList) {
    std::mt19937 rng(5);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    NumberHash hash(3);
    struct Present {
        TDF_USE_DBTraceId *entry;
        NumberHash::Position position;
    };
    std::vector<Present> present; // oldest first
    uint32_t largestCount = 0;
    for (int step = 0; step < 6000; ++step) {
        const size_t op = pick(20);
        if (op < 13) {
            auto *entry = new TDF_USE_DBTraceId{nullptr, (uint32_t)pick(900)};
            bool inserted = false;
            NumberHash::Position at = hash.insert(entry, &inserted);
            ASSERT_TRUE(inserted);
            ASSERT_EQ(hash.insert(entry, &inserted), at) << "found by identity after a growth";
            ASSERT_FALSE(inserted);
            present.push_back(Present{entry, at});
        } else if (op < 19 && !present.empty()) {
            const size_t k = pick(present.size());
            ASSERT_TRUE(hash.remove(present[k].position));
            delete present[k].entry;
            present.erase(present.begin() + (std::ptrdiff_t)k);
        } else if (op == 19 && pick(100) == 0) {
            hash.deleteElementsAndClear();
            present.clear();
        }
        largestCount = std::max(largestCount, hash.bucketCount());
        ASSERT_EQ(hash.count(), (int32_t)present.size());
        if (step % 7 != 0)
            continue;
        for (uint32_t key = 0; key < 900; key += 1 + (uint32_t)pick(5)) {
            TDF_USE_DBTraceId *newest = nullptr;
            for (const Present &p : present)
                if (p.entry->sfNumber == key)
                    newest = p.entry;
            ASSERT_EQ(hash.find(key), newest) << "step " << step << ", key " << key;
        }
        size_t linked = 0;
        for (uint32_t b = 0; b < hash.bucketCount(); ++b) {
            ASSERT_TRUE(hash.bucket(b) == nullptr || hash.bucket(b)->previous == nullptr);
            for (auto *n = hash.bucket(b); n != nullptr; n = n->next) {
                ASSERT_EQ(hash.bucketOf(n->element), b);
                if (n->next != nullptr) {
                    ASSERT_EQ(n->next->previous, n);
                }
                ++linked;
            }
        }
        ASSERT_EQ(linked, present.size());
    }
    // The comparison says little unless the table grew several times.
    EXPECT_GE(largestCount, 3u * 2 * 2 * 2 * 2 * 2);
    hash.deleteElementsAndClear();

    // The writer's references by block: each still found by its very block.
    std::vector<TDFRef<TDFDefinitionBlock>> blocks;
    TDFDBRefHash refs;
    for (int32_t k = 0; k < 1000; ++k) {
        blocks.push_back(TDFFactory::instance()->createDefinitionBlock());
        refs.insert(new TDFDBRef{blocks.back(), k});
    }
    EXPECT_GT(refs.bucketCount(), 101u);
    for (int32_t k = 0; k < 1000; ++k)
        ASSERT_EQ(refs.find(blocks[(size_t)k])->number, k);
    refs.deleteElementsAndClear();
}

TEST(ContainersPointerArray, GrowsInStepsAndKeepsItsEntries) {
    PointerArray<int> array;
    EXPECT_EQ(array.capacity(), 20);
    EXPECT_EQ(array.size(), 0);
    int values[3] = {1, 2, 3};

    // Writing at index size() appends, since at() raises the size to the index plus one. Indexes 0
    // to 19 fit the first capacity; 20 takes it to 100 and 100 to 200, with sizes 21 and 101.
    // Slots skipped on the way, such as 50, read as null.
    array.at(array.size()) = &values[0];
    EXPECT_EQ(array.size(), 1);
    array.at(20) = &values[1];
    EXPECT_EQ(array.capacity(), 100);
    EXPECT_EQ(array.size(), 21);
    array.at(100) = &values[2];
    EXPECT_EQ(array.capacity(), 200);
    EXPECT_EQ(array.size(), 101);
    EXPECT_EQ(array[0], &values[0]);
    EXPECT_EQ(array[20], &values[1]);
    EXPECT_EQ(array[100], &values[2]);
    EXPECT_EQ(array[50], nullptr);

    // Shrinking cuts the size to the new capacity.
    array.resize(10);
    EXPECT_EQ(array.capacity(), 10);
    EXPECT_EQ(array.size(), 10);
    EXPECT_EQ(array[0], &values[0]);
}

// The chains of the waiting messages must give the message a return answers
// exactly as the walk over every waiting message does, whatever was appended
// and removed before (removals also from the middle, as the split makes them).
TEST(ContainersPendingMessages, AnswerIsTheWalksAnswerOnRandomSequences) {
    TDFFactory *factory = TDFFactory::instance();
    std::vector<TDFRef<TDFThread>> threads;
    for (int t = 0; t < 3; ++t)
        threads.push_back(factory->createThreadRecord());
    std::vector<TDFRef<TDFDefinitionBlock>> blocks;
    std::vector<TDFDBMessage *> models;
    for (int b = 0; b < 2; ++b) {
        // Both blocks get models with the same identifiers 1 to 3, so an identifier alone does not
        // settle which model is meant and the block has to count in the match.
        blocks.push_back(factory->createDefinitionBlock());
        for (uint32_t id = 1; id <= 3; ++id) {
            models.push_back(factory->createDBMessage(id, QStringLiteral("m")));
            blocks.back()->addMessageModel(models.back());
        }
    }
    auto anyThread = [&](std::mt19937 &rng) -> TDFThread * {
        const size_t t = rng() % (threads.size() + 1);
        return t < threads.size() ? threads[t].get() : nullptr; // before any TI record
    };

    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        TDFPendingMessages pending;
        std::vector<TDFRef<TDFMessage>> messages; // kept alive, waiting or not
        std::vector<TDFMessage *> waiting;        // oldest first, as the list
        for (int step = 0; step < 600; ++step) {
            const unsigned op = rng() % 100;
            // Of 100 values, 45 append, 40 look for an answer, 12 change a random waiting message,
            // 99 clears, and 97 and 98 leave all as it is.
            if (op < 45) {
                TDFRef<TDFMessage> m = factory->createMessage();
                m->thread = anyThread(rng);
                const size_t k = rng() % (models.size() + 1);
                // One index past the end stands for a message without a model, about one in seven.
                m->definition = k < models.size() ? models[k] : nullptr;
                m->pendingPosition = pending.append(m);
                waiting.push_back(m);
                messages.push_back(m);
            } else if (op < 85) {
                const TDFThread *thread = anyThread(rng);
                const TDFDefinitionBlock *block = blocks[rng() % blocks.size()].get();
                const bool modelGiven = rng() % 4 != 0;
                const uint32_t modelId = 1 + rng() % 4; // 4: no such model
                TDFMessage *found = pending.answered(thread, block, modelGiven, modelId);
                // walkNewestFirst() is the plain reference answer. Neither search takes the
                // message out, so both see the same state and the removal follows separately.
                ASSERT_EQ(found, pending.walkNewestFirst(thread, block, modelGiven, modelId))
                    << "seed " << seed << " step " << step;
                if (found) {
                    ASSERT_TRUE(pending.remove(found->pendingPosition));
                    EXPECT_EQ(found->pendingPosition, nullptr);
                    waiting.erase(std::find(waiting.begin(), waiting.end(), found));
                }
            } else if (op < 97 && !waiting.empty()) {
                const size_t k = rng() % waiting.size();
                // A message given a return stays in the list and in waiting; only the searches
                // have to pass over it. The other branch removes from any place, so chains also
                // lose inner nodes.
                if (rng() % 3 == 0) {
                    // A waiting message that has a return is not answered again.
                    waiting[k]->messageReturn = factory->createMessageReturn();
                } else {
                    ASSERT_TRUE(pending.remove(waiting[k]->pendingPosition));
                    waiting.erase(waiting.begin() + (long)k);
                }
            } else if (op == 99) {
                for (TDFMessage *m : waiting)
                    m->pendingPosition = nullptr;
                pending.clear();
                waiting.clear();
            }
            std::vector<TDFMessage *> listed;
            for (TDFMessage *m : pending)
                listed.push_back(m);
            // Going through pending must give the oldest message first, in the order of appending,
            // whatever the chains did in between.
            ASSERT_EQ(listed, waiting);
            ASSERT_EQ(pending.count(), (int32_t)waiting.size());
        }
        TDFPendingMessages::Position none = nullptr;
        EXPECT_EQ(pending.remove(none), !waiting.empty()) << "as List::remove";
        for (TDFMessage *m : waiting)
            m->pendingPosition = nullptr;
    }
}

} // namespace
