/*
 * Supplies the keys, probing and chain upkeep behind the trace's lookup tables and its list of
 * waiting messages. The instance and block-reference tables choose a bucket here and leave linking
 * to the Hash base, so insertion and lookup must compute the same bucket. SF numbers sit in a flat
 * probed array instead. Waiting messages are linked twice, in overall order and per thread, and
 * append, remove and clear keep both in step so that answered can follow one thread's chain.
 */
#include "tdf/containers.h"

#include "tdf/tdf_db.h"
#include "tdf/tdfobjects.h"

#include <algorithm>

HashNode<TDFInstance *> *TDFInstanceHashNodes::take(TDFInstance *const &instance,
                                                    HashNode<TDFInstance *> *next, uint32_t key) {
    // The node is overwritten in place, so inserting an instance that is still linked in another
    // table would destroy that table's links.
    HashNode<TDFInstance *> *n = &instance->hashNode;
    *n = HashNode<TDFInstance *>{instance, next, nullptr, key};
    return n;
}

uint32_t TDFInstanceHash::bucketOf(TDFInstance *const &instance) const {
    return instance->instanceId % bucketCount();
}

uint32_t TDFInstanceHash::keyOf(TDFInstance *const &instance) const {
    return instance->instanceId;
}

// With 613 buckets, identifiers 1 and 614 both fall in bucket 1; the key kept in the node tells
// them apart.
TDFInstance *TDFInstanceHash::find(uint32_t instanceId) const {
    return findKey(instanceId % bucketCount(), instanceId);
}

void TDFSFNumbers::bind(uint32_t sfNumber, TDFDefinitionBlock *block) {
    if (TDF_USE_DBTraceId *bound = find(sfNumber)) {
        bound->block = block;
        return;
    }
    // Keeps at least half the slots free, which is what ends the probe loops here and in find.
    // With 16 slots the ninth number makes 18 > 16 and doubles the table first.
    if (2 * (mUsed + 1) > mSlots.size())
        grow();
    const size_t mask = mSlots.size() - 1;
    size_t k = start(sfNumber, mask);
    while (mSlots[k].block != nullptr)
        k = (k + 1) & mask;
    mSlots[k] = TDF_USE_DBTraceId{block, sfNumber};
    ++mUsed;
}

void TDFSFNumbers::grow() {
    std::vector<TDF_USE_DBTraceId> old(std::max<size_t>(16, 2 * mSlots.size()));
    // After the swap, old holds the previous slots and mSlots the larger empty table. Slots must
    // be placed afresh because the mask has changed.
    old.swap(mSlots);
    const size_t mask = mSlots.size() - 1;
    for (const TDF_USE_DBTraceId &slot : old) {
        if (slot.block == nullptr)
            continue;
        size_t k = start(slot.sfNumber, mask);
        while (mSlots[k].block != nullptr)
            k = (k + 1) & mask;
        mSlots[k] = slot;
    }
}

uint32_t TDFDBRefHash::bucketOfBlock(const TDFDefinitionBlock *block) const {
    // Objects are at least 4-byte aligned: drop the bits that never vary.
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(block) / 4) % bucketCount());
}

uint32_t TDFDBRefHash::bucketOf(TDFDBRef *const &entry) const {
    return bucketOfBlock(entry->block);
}

// This table defines no keyOf, so its nodes all carry key 0 and the search has to compare the
// blocks themselves.
TDFDBRef *TDFDBRefHash::find(const TDFDefinitionBlock *block) const {
    return findIn(bucketOfBlock(block), [block](TDFDBRef *r) { return r->block == block; });
}

size_t TDFPendingMessages::chainOf(const TDFThread *thread) const {
    if (mLastChain < mChains.size() && mChains[mLastChain].thread == thread)
        return mLastChain;
    for (size_t c = 0; c < mChains.size(); ++c) {
        if (mChains[c].thread == thread) {
            mLastChain = c;
            return c;
        }
    }
    return mChains.size();
}

TDFPendingMessages::Position TDFPendingMessages::append(TDFMessage *message) {
    const TDFThread *thread = message->thread.get();
    size_t c = chainOf(thread);
    // The index c becomes valid with this push. Entries store the index, not an address, because
    // growing the vector may move the chains.
    if (c == mChains.size())
        mChains.push_back(Chain{thread, nullptr});
    Entry *e = mEntries.append(message);
    e->chain = static_cast<uint32_t>(c);
    if (const TDFDBMessage *model = message->definition) {
        e->block = model->block;
        e->modelId = model->id;
        e->hasModel = true;
    }
    Chain &chain = mChains[c];
    e->older = chain.newest;
    if (chain.newest)
        chain.newest->newer = e;
    chain.newest = e;
    return e;
}

bool TDFPendingMessages::remove(Position &p) {
    if (mEntries.isEmpty())
        return false;
    Entry *e = static_cast<Entry *>(p);
    if (!e)
        return true;
    // The thread chain is mended before the node is released, since its links are read here.
    if (e->older)
        e->older->newer = e->newer;
    if (e->newer)
        e->newer->older = e->older;
    else
        mChains[e->chain].newest = e->older;
    mEntries.remove(e);
    // The list cleared only the local e, so the caller's position is cleared separately.
    p = nullptr;
    return true;
}

void TDFPendingMessages::clear() {
    mEntries.clear();
    mChains.clear();
    mLastChain = 0;
}

TDFMessage *TDFPendingMessages::answered(const TDFThread *thread, const TDFDefinitionBlock *block,
                                         bool modelGiven, uint32_t modelId) const {
    const size_t c = chainOf(thread);
    if (c == mChains.size())
        return nullptr;
    // For nested calls of one model, the innermost open call is met first.
    for (const Entry *e = mChains[c].newest; e != nullptr; e = e->older) {
        if (e->hasModel && (!modelGiven || e->modelId == modelId) && e->block == block &&
            !e->element->messageReturn)
            return e->element;
    }
    return nullptr;
}

TDFMessage *TDFPendingMessages::walkNewestFirst(const TDFThread *thread,
                                                const TDFDefinitionBlock *block, bool modelGiven,
                                                uint32_t modelId) const {
    for (const Entry *n = mEntries.last(); n != nullptr; n = mEntries.before(n)) {
        TDFMessage *m = n->element;
        const TDFDBMessage *model = m->definition;
        if (model != nullptr && (!modelGiven || model->id == modelId) && model->block == block &&
            m->thread.get() == thread && !m->messageReturn)
            return m;
    }
    return nullptr;
}
