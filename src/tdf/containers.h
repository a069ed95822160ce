#ifndef KELSPLIT_TDF_CONTAINERS_H
#define KELSPLIT_TDF_CONTAINERS_H

// The three containers of the trace object model: the chained hash `Hash`,
// the circular list `List` and the growable `PointerArray`.
//
// They hold their elements as given (for trace objects: borrowed raw
// pointers) and never create or delete what an element points to. Every
// entry keeps its node from insertion to removal; objects store these nodes
// ("positions") so that the split engine can unlink them in constant time.
// `remove` takes the stored position by reference and clears it, so that an
// object never keeps a position into a node that has been released.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace containers_detail {

// Nodes are created and released once per trace line, so released nodes are
// kept on a free list per node type and reused; the memory is never given
// back, which bounds it by the largest context the trace ever had. A type of
// its own per list keeps the nodes of one list together: a walk of ten
// thousand live instances then reads a few chunks, not nodes scattered among
// those of every other list. Under
// AddressSanitizer every node goes back to the allocator instead, so that a
// use after release is caught.
#if defined(__SANITIZE_ADDRESS__)
#define KELSPLIT_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELSPLIT_NODE_POOL 0
#endif
#endif
#ifndef KELSPLIT_NODE_POOL
#define KELSPLIT_NODE_POOL 1
#endif

template <class Node> class NodeStore {
    static constexpr size_t Size = sizeof(Node);
    struct FreeNode {
        FreeNode *next;
    };
    static_assert(Size >= sizeof(FreeNode), "node too small for the free list");
#if KELSPLIT_NODE_POOL
    static inline FreeNode *freeNodes = nullptr;
#endif

#if KELSPLIT_NODE_POOL
    // New nodes come in chunks, taken in address order; the first slot of a
    // chunk links to the chunk before, so that all stay reachable.
    static constexpr size_t chunkNodes = 256;
    static constexpr size_t chunkBytes = chunkNodes * sizeof(Node);
    static inline void *lastChunk = nullptr;

    static void refill() {
        char *chunk = static_cast<char *>(::operator new(chunkBytes));
        new (chunk) void *(lastChunk);
        lastChunk = chunk;
        // Pushed from the end, so that the nodes are taken in address order.
        for (size_t k = chunkNodes - 1; k >= 1; --k)
            freeNodes = new (chunk + k * Size) FreeNode{freeNodes};
    }
#endif

public:
    static void *take() {
#if KELSPLIT_NODE_POOL
        if (!freeNodes)
            refill();
        FreeNode *f = freeNodes;
        freeNodes = f->next;
        return f;
#else
        return ::operator new(Size);
#endif
    }
    static void give(void *p) noexcept {
#if KELSPLIT_NODE_POOL
        FreeNode *f = static_cast<FreeNode *>(p);
        f->next = freeNodes;
        freeNodes = f;
#else
        ::operator delete(p);
#endif
    }
};

template <class Node, class... Args> Node *makeNode(Args &&...args) {
    return new (NodeStore<Node>::take()) Node{std::forward<Args>(args)...};
}

template <class Node> void releaseNode(Node *n) noexcept {
    n->~Node();
    NodeStore<Node>::give(n);
}

} // namespace containers_detail

// ---------------------------------------------------------------------------
// Hash: a number of buckets, each a doubly linked chain. New nodes go to
// the front of their chain and membership is tested by identity, so two
// elements with the same key can both be present and `find` returns the newer
// one (a new incarnation of an instance identifier hides the deleted one).
// A table that `Grows` doubles its buckets once it holds twice as many
// entries, keeping the newer-first order of equal keys: the number of its
// entries depends on the input (SF numbers, the blocks a part names), and a
// fixed table would make every lookup and insert walk a chain that grows with
// it. Other tables keep the bucket count they were made with.

template <class E> struct HashNode {
    E element;
    HashNode *next;
    HashNode *previous;
    // keyOf(element) when it was inserted: a search compares keys without
    // reading the elements it passes.
    uint32_t key;
};

// Where the nodes of a table come from: by default each is taken from the
// pool of its type and given back on removal. A table may use nodes that
// live in its elements instead (`embedded`): they are neither allocated
// nor released, and clearing the table does not read them.
template <class E> struct PooledHashNodes {
    static constexpr bool embedded = false;
    static HashNode<E> *take(const E &element, HashNode<E> *next, uint32_t key) {
        return containers_detail::makeNode<HashNode<E>>(element, next, nullptr, key);
    }
    static void give(HashNode<E> *n) noexcept { containers_detail::releaseNode(n); }
};

template <class E, class Nodes = PooledHashNodes<E>, bool Grows = false> class Hash {
public:
    using Node = HashNode<E>;
    using Position = Node *;

    explicit Hash(uint32_t bucketCount)
        : mBucketCount(bucketCount ? bucketCount : 1), mBuckets(new Node *[mBucketCount]) {
        std::memset(mBuckets, 0, sizeof(Node *) * mBucketCount);
    }
    virtual ~Hash() {
        clear();
        delete[] mBuckets;
    }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;

    // Bucket index of an element; each keyed table defines it.
    virtual uint32_t bucketOf(const E &element) const = 0;
    // The key kept in the element's node; tables whose key never changes
    // while the element is in the table may define it.
    virtual uint32_t keyOf(const E &) const { return 0; }

    // Inserts `element` unless this very element is already in its chain, in
    // which case its node is returned and *inserted is set to false.
    Node *insert(const E &element, bool *inserted = nullptr) {
        const uint32_t b = bucketOf(element);
        for (Node *n = mBuckets[b]; n; n = n->next) {
            if (n->element == element) {
                if (inserted)
                    *inserted = false;
                return n;
            }
        }
        Node *first = mBuckets[b];
        Node *n = Nodes::take(element, first, keyOf(element));
        if (first)
            first->previous = n;
        mBuckets[b] = n;
        ++mCount;
        if constexpr (Grows) {
            if (static_cast<uint32_t>(mCount) / 2 > mBucketCount)
                grow();
        }
        if (inserted)
            *inserted = true;
        return n;
    }

    // Unlinks and releases the node and clears the caller's position.
    // False when there is no node.
    bool remove(Position &node) {
        Node *n = node;
        if (!n)
            return false;
        if (n->previous) {
            n->previous->next = n->next;
        } else {
            const uint32_t b = bucketOf(n->element);
            assert(mBuckets[b] == n && "node of another table");
            mBuckets[b] = n->next;
        }
        if (n->next)
            n->next->previous = n->previous;
        Nodes::give(n);
        --mCount;
        node = nullptr;
        return true;
    }

    // Removes every node; the elements are untouched (and, with embedded
    // nodes, not even read: they may be gone already).
    void clear() {
        // Nothing to visit in an empty table: a block's model table is
        // cleared twice on its way out, and there are tables by the
        // hundred thousand.
        if (mCount == 0)
            return;
        for (uint32_t b = 0; b < mBucketCount; ++b) {
            if constexpr (!Nodes::embedded) {
                Node *n = mBuckets[b];
                while (n) {
                    Node *next = n->next;
                    Nodes::give(n);
                    n = next;
                }
            }
            mBuckets[b] = nullptr;
        }
        mCount = 0;
    }

    // For tables whose entries belong to the owner of the table.
    void deleteElementsAndClear() {
        static_assert(!Nodes::embedded, "the nodes would go with their elements");
        if (mCount == 0)
            return;
        for (uint32_t b = 0; b < mBucketCount; ++b) {
            Node *n = mBuckets[b];
            while (n) {
                Node *next = n->next;
                delete n->element;
                Nodes::give(n);
                n = next;
            }
            mBuckets[b] = nullptr;
        }
        mCount = 0;
    }

    uint32_t bucketCount() const { return mBucketCount; }
    // First node of chain b (walk on through `next`), or null.
    Node *bucket(uint32_t b) const { return mBuckets[b]; }
    int32_t count() const { return mCount; }
    bool isEmpty() const { return mCount == 0; }

protected:
    // First element of chain `b` whose key matches, newest first.
    template <class Match> E findIn(uint32_t b, Match match) const {
        for (Node *n = mBuckets[b]; n; n = n->next)
            if (match(n->element))
                return n->element;
        return E();
    }
    // The same for tables that define keyOf, by the keys kept in the nodes.
    E findKey(uint32_t b, uint32_t key) const {
        for (Node *n = mBuckets[b]; n; n = n->next)
            if (n->key == key)
                return n->element;
        return E();
    }

private:
    // Moves every node into a table of 2n + 1 buckets. Equal keys share a
    // chain before and after; each chain is moved from its oldest node on,
    // each node to the front of its new chain, so the newest stays in front.
    void grow() {
        static_assert(!Nodes::embedded, "a growing table moves its nodes");
        const uint32_t oldCount = mBucketCount;
        Node **old = mBuckets;
        mBucketCount = oldCount * 2 + 1;
        mBuckets = new Node *[mBucketCount]();
        for (uint32_t b = 0; b < oldCount; ++b) {
            Node *n = old[b];
            while (n && n->next)
                n = n->next;
            while (n) {
                Node *newer = n->previous;
                Node *&chain = mBuckets[bucketOf(n->element)];
                n->previous = nullptr;
                n->next = chain;
                if (chain)
                    chain->previous = n;
                chain = n;
                n = newer;
            }
        }
        delete[] old;
    }

    uint32_t mBucketCount;
    Node **mBuckets;
    int32_t mCount = 0;
};

template <class E> using GrowingHash = Hash<E, PooledHashNodes<E>, true>;

class TDFInstance;
class TDFDefinitionBlock;
class TDFDBMessage;

// An SF number bound by record SF to a definition block.
struct TDF_USE_DBTraceId {
    TDFDefinitionBlock *block = nullptr;
    uint32_t sfNumber = 0;
};

// The blocks bound by record SF, by SF number: one slot per number in an
// open-addressed table (at most half the slots used), no node nor entry of
// its own; a trace may bind a hundred thousand numbers, and each SF and CS
// record looks one up. Numbers given in order take neighbouring slots.
class TDFSFNumbers {
public:
    TDFSFNumbers() = default;
    TDFSFNumbers(const TDFSFNumbers &) = delete;
    TDFSFNumbers &operator=(const TDFSFNumbers &) = delete;

    // The binding of that number, or none; valid until the next bind or clear.
    TDF_USE_DBTraceId *find(uint32_t sfNumber) const {
        if (mSlots.empty())
            return nullptr;
        const size_t mask = mSlots.size() - 1;
        for (size_t k = start(sfNumber, mask);; k = (k + 1) & mask) {
            TDF_USE_DBTraceId &slot = const_cast<TDF_USE_DBTraceId &>(mSlots[k]);
            if (slot.block == nullptr)
                return nullptr;
            if (slot.sfNumber == sfNumber)
                return &slot;
        }
    }
    // Binds the number to `block` (not null), in place of any block it had.
    void bind(uint32_t sfNumber, TDFDefinitionBlock *block);
    int32_t count() const { return int32_t(mUsed); }
    // Unbinds every number and gives the slots back: a new trace starts from
    // an empty table, at no cost for the numbers it does not bind again.
    void clear() {
        std::vector<TDF_USE_DBTraceId>().swap(mSlots);
        mUsed = 0;
    }

private:
    static size_t start(uint32_t sfNumber, size_t mask) {
        // Groups of four numbers, placed apart by a multiplicative hash.
        const uint32_t group = (sfNumber >> 2) * 0x9e3779b1u;
        return ((size_t(group ^ (group >> 15)) << 2) | (sfNumber & 3u)) & mask;
    }
    void grow();
    std::vector<TDF_USE_DBTraceId> mSlots; // empty, or a power of two; block null: free
    size_t mUsed = 0;
};

// A definition block and its reference number in the part being written.
struct TDFDBRef {
    TDFDefinitionBlock *block = nullptr;
    int32_t number = 0;
};

// The keyed tables below keep their key in the nodes: an identifier or a
// number, set before the entry is inserted and never changed while it is in.

// The node of an instance in the table of live instances is part of the
// instance (TDFInstance::hashNode): a lookup then reads the line of the
// instance it finds, which its caller reads next anyway, instead of a node
// of its own elsewhere. An instance is in one table at most.
struct TDFInstanceHashNodes {
    static constexpr bool embedded = true;
    static HashNode<TDFInstance *> *take(TDFInstance *const &instance,
                                         HashNode<TDFInstance *> *next, uint32_t key);
    static void give(HashNode<TDFInstance *> *) noexcept {}
};

// Live instances by dynamic identifier.
class TDFInstanceHash : public Hash<TDFInstance *, TDFInstanceHashNodes> {
public:
    static constexpr uint32_t defaultBucketCount = 613;
    explicit TDFInstanceHash(uint32_t bucketCount = defaultBucketCount) : Hash(bucketCount) {}
    uint32_t bucketOf(TDFInstance *const &instance) const override;
    uint32_t keyOf(TDFInstance *const &instance) const override;
    TDFInstance *find(uint32_t instanceId) const;
};

// Reference numbers of definition blocks, keyed by the block's identity.
class TDFDBRefHash : public GrowingHash<TDFDBRef *> {
public:
    static constexpr uint32_t defaultBucketCount = 101;
    explicit TDFDBRefHash(uint32_t bucketCount = defaultBucketCount) : Hash(bucketCount) {}
    uint32_t bucketOf(TDFDBRef *const &entry) const override;
    TDFDBRef *find(const TDFDefinitionBlock *block) const;
    uint32_t bucketOfBlock(const TDFDefinitionBlock *block) const;
};

// ---------------------------------------------------------------------------
// List: circular and doubly linked; the last node's next is `head`, the
// head's previous is the last node. A position (node) stays valid until that
// node is removed. A list may use a node type derived from ListNode<T> that
// carries more links of its own.

template <class T> struct ListNode {
    T element;
    ListNode *next;
    ListNode *previous;
};

template <class T, class N = ListNode<T>> class List {
public:
    using Node = N;
    using Position = Node *;

    List() = default;
    ~List() { clear(); }
    List(const List &) = delete;
    List &operator=(const List &) = delete;

    Node *head() const { return mHead; }
    Node *last() const { return mHead ? node(mHead->previous) : nullptr; }
    int32_t count() const { return mCount; }
    bool isEmpty() const { return mHead == nullptr; }

    // Walking without going round: the node after n, or null after the last;
    // the node before n, or null before the head. A walk may remove the node
    // it stands on when it has taken the next one first.
    Node *after(const Node *n) const { return n->next == mHead ? nullptr : node(n->next); }
    Node *before(const Node *n) const { return n == mHead ? nullptr : node(n->previous); }

    Node *append(T element) {
        ++mCount;
        if (!mHead) {
            Node *n = containers_detail::makeNode<Node>(std::move(element), nullptr, nullptr);
            n->next = n->previous = n;
            mHead = n;
            return n;
        }
        Node *lastNode = node(mHead->previous);
        Node *n = containers_detail::makeNode<Node>(std::move(element), mHead, lastNode);
        lastNode->next = n;
        mHead->previous = n;
        return n;
    }

    // Unlinks and releases the node and clears the caller's position.
    // False when the list is empty; true, without effect, for no node.
    bool remove(Position &p) {
        if (!mHead)
            return false;
        Node *n = p;
        if (!n)
            return true;
        if (n->next == n) {
            assert(n == mHead && "node of another list");
            mHead = nullptr;
        } else {
            n->previous->next = n->next;
            n->next->previous = n->previous;
            if (n == mHead)
                mHead = node(n->next);
        }
        containers_detail::releaseNode(n);
        --mCount;
        p = nullptr;
        return true;
    }

    // Removes the last node and returns its element; the list must not be empty.
    T takeLast() {
        assert(mHead && "takeLast on an empty list");
        Node *n = node(mHead->previous);
        if (n == mHead) {
            mHead = nullptr;
        } else {
            n->previous->next = mHead;
            mHead->previous = n->previous;
        }
        T element = std::move(n->element);
        containers_detail::releaseNode(n);
        --mCount;
        return element;
    }

    void clear() {
        if (!mHead)
            return;
        Node *n = mHead;
        mHead->previous->next = nullptr;
        mHead = nullptr;
        mCount = 0;
        while (n) {
            Node *next = node(n->next);
            containers_detail::releaseNode(n);
            n = next;
        }
    }

    // Forward iteration over the elements, oldest first. Not for walks that
    // remove: use head()/after() for those.
    class const_iterator {
    public:
        const_iterator(const Node *n, const Node *head) : mNode(n), mHead(head) {}
        const T &operator*() const { return mNode->element; }
        const T *operator->() const { return &mNode->element; }
        const_iterator &operator++() {
            mNode = mNode->next == mHead ? nullptr : static_cast<const Node *>(mNode->next);
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return mNode != o.mNode; }
        bool operator==(const const_iterator &o) const { return mNode == o.mNode; }

    private:
        const Node *mNode;
        const Node *mHead;
    };
    const_iterator begin() const { return const_iterator(mHead, mHead); }
    const_iterator end() const { return const_iterator(nullptr, mHead); }

private:
    // Every node of this list is a Node, whatever type its links have.
    static Node *node(ListNode<T> *n) { return static_cast<Node *>(n); }

    Node *mHead = nullptr;
    int32_t mCount = 0;
};

// ---------------------------------------------------------------------------
// Sequence: the part of List's interface that a list only appended to, walked
// in order and cleared needs, in one array: no node per entry, and a walk
// reads memory in order. A synchronisation of all instances holds every live
// one, and is built, written and released as a whole.

template <class T> class Sequence {
public:
    // The element as a list node holds it, for head()->element.
    struct Slot {
        T element;
    };

    Sequence() = default;
    Sequence(const Sequence &) = delete;
    Sequence &operator=(const Sequence &) = delete;

    void reserve(size_t n) { mSlots.reserve(n); }
    void append(T element) { mSlots.push_back(Slot{std::move(element)}); }
    // The first entry, or null.
    const Slot *head() const { return mSlots.empty() ? nullptr : &mSlots.front(); }
    int32_t count() const { return static_cast<int32_t>(mSlots.size()); }
    bool isEmpty() const { return mSlots.empty(); }
    // Releases the entries and the memory that held them.
    void clear() { std::vector<Slot>().swap(mSlots); }

    class const_iterator {
    public:
        explicit const_iterator(const Slot *s) : mSlot(s) {}
        const T &operator*() const { return mSlot->element; }
        const T *operator->() const { return &mSlot->element; }
        const_iterator &operator++() {
            ++mSlot;
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return mSlot != o.mSlot; }
        bool operator==(const const_iterator &o) const { return mSlot == o.mSlot; }

    private:
        const Slot *mSlot;
    };
    const_iterator begin() const { return const_iterator(mSlots.data()); }
    const_iterator end() const { return const_iterator(mSlots.data() + mSlots.size()); }

private:
    std::vector<Slot> mSlots;
};

// ---------------------------------------------------------------------------
// PointerArray: borrowed pointers in a growable array whose capacity is always
// a multiple of the growth step.

template <class T> class PointerArray {
public:
    explicit PointerArray(int32_t capacity = 20, int32_t growthStep = 100)
        : mData(capacity > 0 ? new T *[capacity]() : nullptr),
          mCapacity(capacity > 0 ? capacity : 0), mGrowthStep(growthStep > 0 ? growthStep : 1) {}
    ~PointerArray() { delete[] mData; }
    PointerArray(const PointerArray &) = delete;
    PointerArray &operator=(const PointerArray &) = delete;

    // Slot i, growing the array when i is beyond its capacity.
    T *&at(int32_t i) {
        assert(i >= 0);
        if (i >= mCapacity)
            resize((i / mGrowthStep + 1) * mGrowthStep);
        if (i >= mSize)
            mSize = i + 1;
        return mData[i];
    }

    void resize(int32_t n) {
        if (n < 0)
            n = 0;
        T **data = n ? new T *[n]() : nullptr;
        const int32_t keep = n < mCapacity ? n : mCapacity;
        for (int32_t k = 0; k < keep; ++k)
            data[k] = mData[k];
        delete[] mData;
        mData = data;
        mCapacity = n;
        if (mSize > n)
            mSize = n;
    }

    T *operator[](int32_t i) const { return mData[i]; }
    int32_t size() const { return mSize; }
    int32_t capacity() const { return mCapacity; }
    int32_t growthStep() const { return mGrowthStep; }

private:
    T **mData;
    int32_t mCapacity;
    int32_t mGrowthStep;
    int32_t mSize = 0;
};

// ---------------------------------------------------------------------------
// The messages waiting for their return, oldest first, as a List of them.
// Besides, the waiting messages of each thread are chained newest first, and
// each node keeps what a return matches of its message (the block and
// identifier of its model): the search for the message that a return answers
// passes neither the open calls of other threads nor the messages and models
// themselves. Every removal goes through `remove`, which keeps the chains.

class TDFMessage;
class TDFThread;

class TDFPendingMessages {
    struct Entry : ListNode<TDFMessage *> {
        uint32_t chain = 0; // index in mChains
        uint32_t modelId = 0;
        const TDFDefinitionBlock *block = nullptr;
        Entry *older = nullptr; // in the chain of its thread
        Entry *newer = nullptr;
        bool hasModel = false;
    };
    struct Chain {
        const TDFThread *thread;
        Entry *newest;
    };
    using Entries = List<TDFMessage *, Entry>;

public:
    using Node = ListNode<TDFMessage *>;
    using Position = Node *;
    using const_iterator = Entries::const_iterator;

    TDFPendingMessages() = default;
    TDFPendingMessages(const TDFPendingMessages &) = delete;
    TDFPendingMessages &operator=(const TDFPendingMessages &) = delete;

    Node *head() const { return mEntries.head(); }
    Node *last() const { return mEntries.last(); }
    Node *after(const Node *n) const { return mEntries.after(static_cast<const Entry *>(n)); }
    Node *before(const Node *n) const { return mEntries.before(static_cast<const Entry *>(n)); }
    int32_t count() const { return mEntries.count(); }
    bool isEmpty() const { return mEntries.isEmpty(); }
    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }

    // Appends the message, filed under its thread and model as they are now:
    // neither may change while it waits.
    Position append(TDFMessage *message);
    // As List::remove.
    bool remove(Position &p);
    void clear();

    // The newest waiting message of `thread` without a return whose model
    // lies in `block` and, when `modelGiven`, has the identifier `modelId`.
    TDFMessage *answered(const TDFThread *thread, const TDFDefinitionBlock *block, bool modelGiven,
                         uint32_t modelId) const;
    // The same answer from a walk of every waiting message and its model, as
    // the rule states it; for comparison with the fast path.
    TDFMessage *walkNewestFirst(const TDFThread *thread, const TDFDefinitionBlock *block,
                                bool modelGiven, uint32_t modelId) const;

private:
    // Index of the chain of `thread` in mChains, or mChains.size().
    size_t chainOf(const TDFThread *thread) const;

    Entries mEntries;
    // One chain per thread ever seen (a trace has a few), kept until clear().
    std::vector<Chain> mChains;
    // Returns and calls mostly follow each other on one thread.
    mutable size_t mLastChain = 0;
};

#endif
