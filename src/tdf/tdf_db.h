#ifndef KELSPLIT_TDF_TDF_DB_H
#define KELSPLIT_TDF_TDF_DB_H

// The definition database: the static instances, message models and texts
// of the definition blocks that TSF files contribute. A block owns its
// definitions; trace objects, the reader and the writer only borrow them, and
// the blocks outlive every trace object that refers to them.

#include "tdf/containers.h"
#include "tdf/tdfobjects.h"

#include <QString>
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

class Configuration;

// Kind codes of definitions (`TDFDBObject::kind`).
namespace TDFDBKind {
enum : int32_t { Message = 101, Instance = 102, Text = 103 };
}

class TDFDBObject {
public:
    virtual ~TDFDBObject();
    TDFDBObject(const TDFDBObject &) = delete;
    TDFDBObject &operator=(const TDFDBObject &) = delete;

    // Definitions come by the hundred thousand with large TSF files and go
    // only with their block: they are cut from the pool of the trace objects
    // (handed to the allocator under AddressSanitizer, as those are).
    static void *operator new(size_t size);
    static void operator delete(void *p, size_t size) noexcept;

    // The effective style.
    virtual Style *style() const;
    // The link derived from the block's source; computed once, then cached.
    QString link();
    // The link formed by link(), or null while there is none.
    const QString &linkCache() const;

    // The link data of the LK record pending when the definition was read:
    // the text (null for none) and the number (0 for none). Most definitions
    // have neither, so the room for them is made only when they do.
    const QString &linkText() const;
    void setLinkText(const QString &text);
    int32_t linkNumber() const { return links ? links->number : 0; }
    void setLinkNumber(int32_t number);

    const int32_t kind;
    // What nearly every trace line reads of a definition (its identifier and
    // block, a model's `used`, a static instance's type and counter) lies in
    // its 72 to 96 bytes, one or two cache lines: the link data is elsewhere.
    uint32_t id;
    // Instance name, model name or text. The reader's names may refer to
    // the memory of their block (TDFDBNames), so no copy of one may outlive
    // the block: trace objects never do.
    QString name;
    Style *ownStyle = nullptr; // style of the pending ST record
    TDFDefinitionBlock *block = nullptr; // the owning block, once added

protected:
    TDFDBObject(int32_t kind, uint32_t id, const QString &name);
    friend class TDFFactory;

private:
    struct Links {
        static void *operator new(size_t size);
        static void operator delete(void *p, size_t size) noexcept;
        QString text;
        QString cache;
        int32_t number = 0;
    };
    Links &linksMade();
    std::unique_ptr<Links> links; // none until link data or a link is set
    // The next definition of the same kind in its block (TDFDBChain).
    TDFDBObject *nextInBlock = nullptr;
    template <class D> friend class TDFDBChain;
};

class TDFDBMessage : public TDFDBObject {
public:
    bool used = false; // referred to by a message since the last reset

protected:
    TDFDBMessage(uint32_t id, const QString &name);
    friend class TDFFactory;
};

class TDFDBInstance : public TDFDBObject {
public:
    // Own style, else the style of the instance type.
    Style *style() const override;

    const InstanceType *instanceType;
    TDFDBInstance *superInstance = nullptr; // possibly of another block
    int32_t occurrenceCounter = 0;          // never reset

protected:
    TDFDBInstance(uint32_t id, const InstanceType *instanceType, const QString &name);
    friend class TDFFactory;
};

class TDFDBText : public TDFDBObject {
protected:
    TDFDBText(uint32_t id, const QString &text);
    friend class TDFFactory;
};

class TDFSource {
public:
    enum Kind { PlainText, CrossReference };

    QString fileName;
    uint32_t date = 0;
    Kind kind = PlainText;

protected:
    TDFSource() = default;
    friend class TDFFactory;
};

// The definitions of one kind of a block in the order they were added,
// chained through the definitions themselves: a block costs no list node
// and no table per definition. Owned by the block.
template <class D> class TDFDBChain {
public:
    class const_iterator {
    public:
        explicit const_iterator(D *d) : d(d) {}
        D *operator*() const { return d; }
        const_iterator &operator++() {
            d = static_cast<D *>(d->nextInBlock);
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return d != o.d; }
        bool operator==(const const_iterator &o) const { return d == o.d; }

    private:
        D *d;
    };

    TDFDBChain() = default;
    TDFDBChain(const TDFDBChain &) = delete;
    TDFDBChain &operator=(const TDFDBChain &) = delete;

    const_iterator begin() const { return const_iterator(mFirst); }
    const_iterator end() const { return const_iterator(nullptr); }
    int32_t count() const { return mCount; }
    bool isEmpty() const { return mCount == 0; }

    void append(D *d) {
        d->nextInBlock = nullptr;
        if (mLast)
            mLast->nextInBlock = d;
        else
            mFirst = d;
        mLast = d;
        ++mCount;
    }
    // Deletes every definition.
    void deleteAll() noexcept {
        for (D *d = mFirst; d;) {
            D *next = static_cast<D *>(d->nextInBlock);
            delete d;
            d = next;
        }
        mFirst = mLast = nullptr;
        mCount = 0;
    }

private:
    D *mFirst = nullptr;
    D *mLast = nullptr;
    int32_t mCount = 0;
};

// Definitions of one kind by identifier: trace records name a static
// instance or a model in nearly every line, and a block may hold a hundred
// thousand definitions, each checked against the others when it is added.
// Small identifiers take an array slot, which costs less than a hash lookup;
// the array covers identifiers below `limit` as long as it stays dense (a
// few slots per definition), so that a block of one definition numbered 4000
// does not take an array of 4000 slots. A few other identifiers stay in the
// index itself, and the rest go to an open-addressed table: most blocks hold
// a handful of definitions, and such a block takes no memory for its index
// beyond the index. Each identifier is in one of the three places.
template <class D> class TDFDBIdIndex {
public:
    static constexpr uint32_t limit = 4096;

    TDFDBIdIndex() = default;
    ~TDFDBIdIndex() { delete[] mById; }
    TDFDBIdIndex(const TDFDBIdIndex &) = delete;
    TDFDBIdIndex &operator=(const TDFDBIdIndex &) = delete;

    // The definition with that identifier, or none.
    D *lookup(uint32_t id) const {
        if (id < mByIdSize)
            return mById[id];
        for (uint32_t k = 0; k < mFewCount; ++k)
            if (mFew[k]->id == id)
                return mFew[k];
        return mBeyond ? mBeyond->lookup(id) : nullptr;
    }
    // `newest`: a later definition with the same identifier takes its place,
    // else the first one keeps it.
    void add(D *d, bool newest) {
        ++mAdded;
        const uint32_t id = d->id;
        if (id < mByIdSize) {
            if (newest || !mById[id])
                mById[id] = d;
            return;
        }
        for (uint32_t k = 0; k < mFewCount; ++k) {
            if (mFew[k]->id == id) {
                if (newest)
                    mFew[k] = d;
                return;
            }
        }
        if (mBeyond && mBeyond->lookup(id)) {
            if (newest)
                mBeyond->put(d);
            return;
        }
        place(d);
    }

private:
    static constexpr uint32_t fewCount = 3;

    // Identifiers that neither the array nor the few take, open-addressed,
    // the identifiers apart from the definitions: a probe compares an
    // identifier of a dense array (sixteen to a cache line) instead of
    // reading a definition, so that the table may be three quarters full and
    // an identifier not defined yet, which IN, MS and TX look up for every
    // definition, is told in a line or two. Identifiers below 64 always go to
    // the array, so 0 marks a free slot.
    class Table {
    public:
        D *lookup(uint32_t id) const {
            if (mIds.empty() || id == freeSlot)
                return nullptr;
            const size_t mask = mIds.size() - 1;
            for (size_t k = start(id, mask);; k = (k + 1) & mask) {
                if (mIds[k] == id)
                    return mDefinitions[k];
                if (mIds[k] == freeSlot)
                    return nullptr;
            }
        }
        // Sets the slot of d's identifier to d.
        void put(D *d) {
            assert(d->id != freeSlot);
            if (4 * (mUsed + 1) > 3 * mIds.size())
                grow();
            const size_t k = slotOf(d->id);
            if (mIds[k] == freeSlot)
                ++mUsed;
            mIds[k] = d->id;
            mDefinitions[k] = d;
        }
        // Takes the definition of that identifier out, if any.
        D *take(uint32_t id) {
            if (mUsed == 0 || id == freeSlot)
                return nullptr;
            const size_t at = slotOf(id);
            if (mIds[at] == freeSlot)
                return nullptr;
            D *d = mDefinitions[at];
            mIds[at] = freeSlot;
            mDefinitions[at] = nullptr;
            --mUsed;
            // The slots after it up to a free one are placed again, so that
            // no lookup stops short of them at the hole.
            const size_t mask = mIds.size() - 1;
            for (size_t k = (at + 1) & mask; mIds[k] != freeSlot; k = (k + 1) & mask) {
                const uint32_t movedId = mIds[k];
                D *moved = mDefinitions[k];
                mIds[k] = freeSlot;
                mDefinitions[k] = nullptr;
                const size_t to = slotOf(movedId);
                mIds[to] = movedId;
                mDefinitions[to] = moved;
            }
            return d;
        }
        bool isEmpty() const { return mUsed == 0; }

    private:
        static constexpr uint32_t freeSlot = 0;
        static size_t start(uint32_t id, size_t mask) {
            return (size_t)((id * 0x9e3779b1u) >> 7) & mask;
        }
        // The slot of `id`, or the free slot where it would go.
        size_t slotOf(uint32_t id) const {
            const size_t mask = mIds.size() - 1;
            size_t k = start(id, mask);
            while (mIds[k] != freeSlot && mIds[k] != id)
                k = (k + 1) & mask;
            return k;
        }
        void grow() {
            const size_t size = std::max<size_t>(16, 2 * mIds.size());
            std::vector<uint32_t> oldIds(size, freeSlot);
            std::vector<D *> oldDefinitions(size, nullptr);
            oldIds.swap(mIds);
            oldDefinitions.swap(mDefinitions);
            for (size_t k = 0; k < oldIds.size(); ++k) {
                if (oldIds[k] == freeSlot)
                    continue;
                const size_t to = slotOf(oldIds[k]);
                mIds[to] = oldIds[k];
                mDefinitions[to] = oldDefinitions[k];
            }
        }
        std::vector<uint32_t> mIds;     // empty, or a power of two
        std::vector<D *> mDefinitions; // as many, of the same identifiers
        size_t mUsed = 0;
    };

    // Puts a definition of a new identifier where lookups find it: the
    // array, when it covers the identifier or may be grown to; else one of
    // the few; once they are taken, the table, which then takes the few and
    // every identifier that the array does not.
    void place(D *d) {
        const uint32_t id = d->id;
        if (mFewCount < fewCount && mByIdSize == 0 && !mBeyond) {
            // Nothing but the few so far: no array is made for a handful.
            mFew[mFewCount++] = d;
            return;
        }
        cover(id);
        if (id < mByIdSize) {
            mById[id] = d;
        } else if (mFewCount < fewCount && !mBeyond) {
            mFew[mFewCount++] = d;
        } else {
            if (!mBeyond) {
                mBeyond = std::make_unique<Table>();
                // The few, as they were before the first of them came: into
                // the array where it may take them.
                const uint32_t few = mFewCount;
                D *held[fewCount];
                std::copy(mFew, mFew + few, held);
                mFewCount = 0;
                for (uint32_t k = 0; k < few; ++k) {
                    cover(held[k]->id);
                    if (held[k]->id < mByIdSize)
                        mById[held[k]->id] = held[k];
                    else
                        mBeyond->put(held[k]);
                }
                cover(id);
                if (id < mByIdSize) {
                    mById[id] = d;
                    return;
                }
            }
            mBeyond->put(d);
        }
    }
    // Grows the array to cover `id` when it may, at least doubling it, and
    // moves the definitions it now covers out of the few and the table: none
    // of them has a slot yet, so each is the one a lookup must give.
    void cover(uint32_t id) {
        if (id < mByIdSize)
            return;
        const uint32_t allowed = std::min<uint32_t>(limit, 64 + 8 * std::min<uint32_t>(mAdded, limit));
        if (id >= allowed)
            return;
        const uint32_t from = mByIdSize;
        const uint32_t size = std::min(allowed, std::max(id + 1, 2 * from));
        D **grown = new D *[size]();
        std::copy(mById, mById + from, grown);
        delete[] mById;
        mById = grown;
        mByIdSize = size;
        uint32_t kept = 0;
        for (uint32_t k = 0; k < mFewCount; ++k) {
            if (mFew[k]->id < size)
                mById[mFew[k]->id] = mFew[k];
            else
                mFew[kept++] = mFew[k];
        }
        mFewCount = kept;
        // Identifier by identifier: at most `limit` lookups in all, however
        // many definitions the table holds.
        for (uint32_t k = from; mBeyond && !mBeyond->isEmpty() && k < size; ++k)
            if (D *d = mBeyond->take(k))
                mById[k] = d;
    }

    D **mById = nullptr;
    uint32_t mByIdSize = 0;
    uint32_t mAdded = 0;
    uint32_t mFewCount = 0;
    D *mFew[fewCount] = {};
    // Made with the first identifier that neither the array nor the few take.
    std::unique_ptr<Table> mBeyond;
};

// Room for the names of a block's definitions. A TSF file may hold a
// hundred thousand of them, each living as long as its block: so they are
// cut one after the other from memory of the block's own (the first bit of
// it inside the block), and a name costs no allocation of its own, neither
// when it is read nor when its block goes.
class TDFDBNames {
public:
    TDFDBNames() = default;
    ~TDFDBNames();
    TDFDBNames(const TDFDBNames &) = delete;
    TDFDBNames &operator=(const TDFDBNames &) = delete;

    // The text of `length` ASCII bytes as a string that refers to this
    // store's memory (the empty string for none).
    QString keepAscii(const char *ascii, qsizetype length);

private:
    char16_t *take(qsizetype units);

    struct Chunk {
        Chunk *next;
    };
    static constexpr qsizetype inlineUnits = 16;
    char16_t mInline[inlineUnits];
    char16_t *mFree = mInline;
    Chunk *mChunks = nullptr;
    int32_t mLeft = inlineUnits;
    int32_t mNextChunk = 256; // units
};

// The identification values of a block: as many as its configuration asks,
// nearly always one or two, which stay inside the block; more take an array
// of their own.
class TDFDBIdentification {
public:
    using value_type = uint32_t;
    using iterator = uint32_t *;
    using const_iterator = const uint32_t *;

    TDFDBIdentification() = default;
    ~TDFDBIdentification() { release(); }
    TDFDBIdentification(const TDFDBIdentification &) = delete;
    TDFDBIdentification &operator=(const TDFDBIdentification &) = delete;
    TDFDBIdentification &operator=(std::initializer_list<uint32_t> values) {
        resize(values.size());
        std::copy(values.begin(), values.end(), mValues);
        return *this;
    }

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    uint32_t &operator[](size_t k) { return mValues[k]; }
    uint32_t operator[](size_t k) const { return mValues[k]; }
    uint32_t *data() { return mValues; }
    const uint32_t *data() const { return mValues; }
    iterator begin() { return mValues; }
    iterator end() { return mValues + mSize; }
    const_iterator begin() const { return mValues; }
    const_iterator end() const { return mValues + mSize; }

    // n values, every one `value`.
    void assign(size_t n, uint32_t value) {
        resize(n);
        std::fill(mValues, mValues + n, value);
    }
    // n values: the first ones kept, new ones 0.
    void resize(size_t n) {
        if (n > mCapacity) {
            uint32_t *grown = new uint32_t[n]();
            std::copy(mValues, mValues + mSize, grown);
            release();
            mValues = grown;
            mCapacity = uint32_t(n);
        } else if (n > mSize) {
            std::fill(mValues + mSize, mValues + n, 0u);
        }
        mSize = uint32_t(n);
    }

    bool operator==(const std::vector<uint32_t> &other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    static constexpr size_t inlineCount = 2;
    void release() {
        if (mValues != mInline)
            delete[] mValues;
    }
    uint32_t mInline[inlineCount] = {};
    uint32_t *mValues = mInline;
    uint32_t mSize = 0;
    uint32_t mCapacity = inlineCount;
};

// The definition blocks of a reader, oldest first, with an index from the
// identification values to the blocks that have them: records SF and SI look
// a block up by its values, and a trace may have a hundred thousand blocks.
// Blocks are only appended and taken from the end; a listed block's
// configuration and identification values do not change.
class TDFDefinitionBlockList : private List<TDFDefinitionBlock *> {
    using Base = List<TDFDefinitionBlock *>;

public:
    using Base::const_iterator;
    using Base::Node;
    using Base::Position;

    TDFDefinitionBlockList() = default;
    ~TDFDefinitionBlockList();

    using Base::after;
    using Base::before;
    using Base::begin;
    using Base::count;
    using Base::end;
    using Base::head;
    using Base::isEmpty;
    using Base::last;

    Position append(TDFDefinitionBlock *block);
    // Appends every block of `other`, in its order (a reader that shares
    // another's blocks). Into an empty list the index is shared, not copied
    // nor built: the two lists then index the same memory until either
    // changes what it holds of it, and either may go first.
    void appendAll(const TDFDefinitionBlockList &other);
    // Removes the last block and returns it; the list must not be empty.
    TDFDefinitionBlock *takeLast();
    // Removes every block.
    void clear();

    // The newest (oldest) listed block for which `matches(values, n)` is
    // true, or none: the block that a walk from the last (first) block finds.
    TDFDefinitionBlock *newestMatching(const uint32_t *values, int32_t n) const;
    TDFDefinitionBlock *oldestMatching(const uint32_t *values, int32_t n) const;

private:
    static constexpr uint32_t none = ~uint32_t(0);
    // A block that can match, in list order, chained to the blocks before
    // and after it whose values hash alike (indexes into entries).
    struct Entry {
        TDFDefinitionBlock *block;
        uint64_t hash;
        uint32_t older;
        uint32_t newer;
    };
    // The oldest and the newest entry of a hash; a slot stays with its hash
    // when its entries are gone. Open addressing, at most half the slots used:
    // a lookup reads one or two slots, not a node per step. Hashes are never
    // 0, which marks a slot never used.
    struct Slot {
        uint64_t hash = 0;
        uint32_t oldest = none;
        uint32_t newest = none;
        bool used() const { return hash != 0; }
    };
    // The entries of a run of listed blocks and their slots.
    struct Index {
        // The entry of a block that can match (a configuration and as many
        // values as it asks) goes last.
        void add(TDFDefinitionBlock *block);
        // Takes the last entry out if it is the block's.
        void takeIfLast(const TDFDefinitionBlock *block);
        TDFDefinitionBlock *matching(const uint32_t *values, int32_t n, bool newest) const;
        bool isEmpty() const { return entries.empty(); }

        const Slot &slotOf(uint64_t hash) const;
        Slot &slotOf(uint64_t hash) {
            return const_cast<Slot &>(static_cast<const Index *>(this)->slotOf(hash));
        }
        void growSlots();

        // In pieces, so that a list of a hundred thousand blocks grows
        // without copying its entries to ever larger memory.
        std::deque<Entry> entries;
        std::vector<Slot> bySlot; // empty, or a power of two (`slots` is a word of Qt's)
        size_t bySlotUsed = 0;
    };
    static uint64_t hashOf(const uint32_t *values, size_t n);
    // The index of the blocks this list took from another at once (older
    // than the rest), held by both: neither changes it.
    std::shared_ptr<const Index> mShared;
    // The index of the other blocks, or of all when none is shared; held by
    // another list too after that took this one's blocks, and then copied
    // before it changes (made when first needed).
    std::shared_ptr<Index> mOwn;
    Index &own();
};

class TDFDefinitionBlock : public TDFTextObject {
public:
    TDFDefinitionBlock *toDefinitionBlock() override { return this; }

    // Sets the configuration and gives `identification` as many slots (all 0)
    // as the configuration's identification length; none clears both.
    void setConfiguration(const Configuration *c);

    // Each takes ownership of `d` and makes this block its `block`.
    void addStaticInstance(TDFDBInstance *d);
    void addMessageModel(TDFDBMessage *d);
    void addText(TDFDBText *d);

    // First definition with that identifier in definition order, or none;
    // for models the newest one.
    TDFDBInstance *findStaticInstance(uint32_t id) const;
    TDFDBText *findText(uint32_t id) const;
    TDFDBMessage *findMessageModel(uint32_t id) const;

    // True when the block has a configuration whose identification length is
    // n and its first n identification values equal `values`.
    bool matches(const uint32_t *values, int32_t n) const;

    TDFDefinitionBlockList::Position blocksPosition = nullptr;
    bool valid = true;
    bool identified = false;
    bool counted = false; // already added to the selected-model total
    int32_t modelCount = 0;
    // Next to the marks above, which record SF reads after these.
    const Configuration *configuration = nullptr;
    TDFDBIdentification identification;
    std::unique_ptr<TDFSource> source;
    // What the names of the definitions may refer to; declared before them,
    // so that it goes after them.
    TDFDBNames names;
    // Owned, in definition order (models as added, each once).
    TDFDBChain<TDFDBInstance> staticInstances;
    TDFDBChain<TDFDBMessage> messageModels;
    TDFDBChain<TDFDBText> texts;

    // The definition of any kind that has this identifier, or none: the
    // reader gives each identifier of a block to one definition only.
    TDFDBObject *findDefinition(uint32_t id) const { return byId.lookup(id); }

private:
    // The definitions by identifier, in one index for the three kinds, since
    // the reader lets no two of a block share an identifier: for each
    // identifier the answer of the kind that took it first. What the other
    // kinds find under an identifier already taken (only definitions added
    // other than by the reader) is kept per kind, made when first needed.
    TDFDBObject *find(int32_t kind, uint32_t id) const;
    void addById(TDFDBObject *d, bool newest);
    struct OtherKinds {
        TDFDBIdIndex<TDFDBObject> byKind[3];
    };
    TDFDBIdIndex<TDFDBObject> byId;
    std::unique_ptr<OtherKinds> otherKinds;

protected:
    TDFDefinitionBlock();
    ~TDFDefinitionBlock() override;
    friend class TDFFactory;
};

#endif
