#include "tdf/tdf_db.h"

#include "tcf/tcf.h"

#include <algorithm>

// --- Definitions -------------------------------------------------------------

TDFDBObject::TDFDBObject(int32_t kind, uint32_t id, const QString &name)
    : kind(kind), id(id), name(name) {}
TDFDBObject::~TDFDBObject() = default;

void *TDFDBObject::operator new(size_t size) {
    return TDFObject::operator new(size);
}

void TDFDBObject::operator delete(void *p, size_t size) noexcept {
    TDFObject::operator delete(p, size);
}

void *TDFDBObject::Links::operator new(size_t size) {
    return TDFObject::operator new(size);
}

void TDFDBObject::Links::operator delete(void *p, size_t size) noexcept {
    TDFObject::operator delete(p, size);
}

TDFDBObject::Links &TDFDBObject::linksMade() {
    if (!links)
        links.reset(new Links);
    return *links;
}

namespace {
const QString noString;
}

const QString &TDFDBObject::linkText() const {
    return links ? links->text : noString;
}

void TDFDBObject::setLinkText(const QString &text) {
    if (links || !text.isNull())
        linksMade().text = text;
}

void TDFDBObject::setLinkNumber(int32_t number) {
    if (links || number != 0)
        linksMade().number = number;
}

const QString &TDFDBObject::linkCache() const {
    return links ? links->cache : noString;
}

Style *TDFDBObject::style() const {
    return ownStyle;
}

QString TDFDBObject::link() {
    if (links && !links->cache.isNull())
        return links->cache;
    if (!block || !block->source)
        return QString();
    const TDFSource &source = *block->source;
    switch (source.kind) {
    case TDFSource::CrossReference: {
        QString &cache = linksMade().cache;
        cache = QStringLiteral("xrd#");
        cache += source.fileName;
        cache += QLatin1Char('#');
        cache += links->text;
        return cache;
    }
    case TDFSource::PlainText:
        if (linkNumber() > 0) {
            QString &cache = linksMade().cache;
            cache = source.fileName + QLatin1Char(':') + QString::number(links->number);
            return cache;
        }
        // Without link data nothing is cached: the next call tries again.
        if (linkText().isNull())
            return QString();
        // Starts from a set (if empty) string so that an empty link is cached.
        links->cache = QString("");
        links->cache += source.fileName;
        links->cache += links->text;
        return links->cache;
    }
    return QString();
}

TDFDBMessage::TDFDBMessage(uint32_t id, const QString &name)
    : TDFDBObject(TDFDBKind::Message, id, name) {}

TDFDBInstance::TDFDBInstance(uint32_t id, const InstanceType *instanceType, const QString &name)
    : TDFDBObject(TDFDBKind::Instance, id, name), instanceType(instanceType) {}

Style *TDFDBInstance::style() const {
    if (ownStyle)
        return ownStyle;
    return instanceType ? instanceType->style() : nullptr;
}

TDFDBText::TDFDBText(uint32_t id, const QString &text) : TDFDBObject(TDFDBKind::Text, id, text) {}

// --- Names -------------------------------------------------------------------

TDFDBNames::~TDFDBNames() {
    for (Chunk *c = mChunks; c != nullptr;) {
        Chunk *next = c->next;
        ::operator delete(c);
        c = next;
    }
}

char16_t *TDFDBNames::take(qsizetype units) {
    if (units > mLeft) {
        // Chunks double up to 64 KB; a longer name takes one of its own size.
        const qsizetype size = std::max<qsizetype>(mNextChunk, units);
        mNextChunk = std::min(2 * mNextChunk, 32768);
        Chunk *c = static_cast<Chunk *>(::operator new(sizeof(Chunk) + size_t(size) * sizeof(char16_t)));
        c->next = mChunks;
        mChunks = c;
        mFree = reinterpret_cast<char16_t *>(c + 1);
        mLeft = int32_t(size);
    }
    char16_t *at = mFree;
    mFree += units;
    mLeft -= int32_t(units);
    return at;
}

QString TDFDBNames::keepAscii(const char *ascii, qsizetype length) {
    if (length == 0)
        return QString::fromLatin1(ascii, 0);
    // With a terminating NUL, as any string's text has.
    char16_t *units = take(length + 1);
    for (qsizetype k = 0; k < length; ++k)
        units[k] = static_cast<unsigned char>(ascii[k]);
    units[length] = 0;
    return QString::fromRawData(reinterpret_cast<const QChar *>(units), length);
}

// --- Definition blocks -------------------------------------------------------

// Blocks are cut from the trace objects' pool, which takes objects of up to
// 512 bytes: a larger block would cost an allocation of its own, and the
// memory of a hundred thousand blocks as many page faults.
static_assert(sizeof(TDFDefinitionBlock) <= 512, "definition block too large for the pool");

TDFDefinitionBlock::TDFDefinitionBlock() : TDFTextObject(TDFType::DefinitionBlock) {}

TDFDefinitionBlock::~TDFDefinitionBlock() {
    staticInstances.deleteAll();
    texts.deleteAll();
    messageModels.deleteAll();
}

void TDFDefinitionBlock::setConfiguration(const Configuration *c) {
    configuration = c;
    // Earlier identification values are discarded. A length of 3 gives three zeros, and a negative
    // length counts as 0 instead of becoming a huge size.
    identification.assign(c ? static_cast<size_t>(std::max<int32_t>(c->idLength(), 0)) : 0, 0);
}

void TDFDefinitionBlock::addById(TDFDBObject *d, bool newest) {
    const TDFDBObject *held = byId.lookup(d->id);
    if (held == nullptr || held->kind == d->kind) {
        byId.add(d, newest);
        return;
    }
    if (!otherKinds)
        otherKinds = std::make_unique<OtherKinds>();
    otherKinds->byKind[d->kind - TDFDBKind::Message].add(d, newest);
}

TDFDBObject *TDFDefinitionBlock::find(int32_t kind, uint32_t id) const {
    TDFDBObject *held = byId.lookup(id);
    if (held == nullptr || held->kind == kind)
        return held;
    // Another kind took the identifier first.
    return otherKinds ? otherKinds->byKind[kind - TDFDBKind::Message].lookup(id) : nullptr;
}

void TDFDefinitionBlock::addStaticInstance(TDFDBInstance *d) {
    d->block = this;
    staticInstances.append(d);
    addById(d, false);
}

void TDFDefinitionBlock::addMessageModel(TDFDBMessage *d) {
    // A model added again stays where it was.
    if (d->block == this)
        return;
    d->block = this;
    messageModels.append(d);
    addById(d, true);
}

void TDFDefinitionBlock::addText(TDFDBText *d) {
    d->block = this;
    texts.append(d);
    addById(d, false);
}

TDFDBInstance *TDFDefinitionBlock::findStaticInstance(uint32_t id) const {
    return static_cast<TDFDBInstance *>(find(TDFDBKind::Instance, id));
}

TDFDBText *TDFDefinitionBlock::findText(uint32_t id) const {
    return static_cast<TDFDBText *>(find(TDFDBKind::Text, id));
}

TDFDBMessage *TDFDefinitionBlock::findMessageModel(uint32_t id) const {
    return static_cast<TDFDBMessage *>(find(TDFDBKind::Message, id));
}

bool TDFDefinitionBlock::matches(const uint32_t *values, int32_t n) const {
    if (!configuration || configuration->idLength() != n || n < 0)
        return false;
    // The slots were sized in setConfiguration(), so this keeps the comparison inside the vector
    // if the lengths differ.
    if (identification.size() < static_cast<size_t>(n))
        return false;
    return std::equal(values, values + n, identification.begin());
}

// --- The list of definition blocks ---------------------------------------------

namespace {
// The values a block can match: its configuration's count of them. A block
// without configuration, or with fewer values than that, matches nothing.
bool matchableValues(const TDFDefinitionBlock *block, size_t &n) {
    if (!block->configuration || block->configuration->idLength() < 0)
        return false;
    n = static_cast<size_t>(block->configuration->idLength());
    return block->identification.size() >= n;
}
} // namespace

TDFDefinitionBlockList::~TDFDefinitionBlockList() = default;

uint64_t TDFDefinitionBlockList::hashOf(const uint32_t *values, size_t n) {
    // The count first, so that a prefix of a block's values hashes apart.
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    for (size_t k = 0; k < n; ++k) {
        h ^= k + 1 < n ? values[k] : values[k] & ~3u;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
    }
    // Blocks are mostly numbered in order: four that differ only in the two
    // low bits of their last value hash to one group of four slots, so that
    // SF records and the blocks' loading, which go through them in that
    // order, read a slot's cache line once for four blocks, not once each.
    h = (h & ~uint64_t(3)) | (n > 0 ? values[n - 1] & 3u : 0u);
    return h != 0 ? h : 4; // never 0
}

TDFDefinitionBlockList::Index &TDFDefinitionBlockList::own() {
    if (!mOwn)
        mOwn = std::make_shared<Index>();
    else if (mOwn.use_count() > 1)
        mOwn = std::make_shared<Index>(*mOwn); // the other list keeps what it shares
    return *mOwn;
}

void TDFDefinitionBlockList::Index::add(TDFDefinitionBlock *block) {
    size_t n;
    if (!matchableValues(block, n))
        return;
    if (2 * (bySlotUsed + 1) > bySlot.size())
        growSlots();
    const uint64_t hash = hashOf(block->identification.data(), n);
    Slot &slot = slotOf(hash);
    if (!slot.used()) {
        slot.hash = hash;
        ++bySlotUsed;
    }
    const uint32_t at = static_cast<uint32_t>(entries.size());
    entries.push_back(Entry{block, hash, slot.newest, none});
    if (slot.newest != none)
        entries[slot.newest].newer = at;
    else
        slot.oldest = at;
    slot.newest = at;
}

void TDFDefinitionBlockList::Index::takeIfLast(const TDFDefinitionBlock *block) {
    if (entries.empty() || entries.back().block != block)
        return;
    // The newest of its hash.
    const Entry &e = entries.back();
    Slot &slot = slotOf(e.hash);
    slot.newest = e.older;
    if (e.older != none)
        entries[e.older].newer = none;
    else
        slot.oldest = none;
    entries.pop_back();
}

TDFDefinitionBlockList::Position TDFDefinitionBlockList::append(TDFDefinitionBlock *block) {
    size_t n;
    if (matchableValues(block, n))
        own().add(block);
    return Base::append(block);
}

void TDFDefinitionBlockList::appendAll(const TDFDefinitionBlockList &other) {
    if (!Base::isEmpty() || &other == this || other.mShared) {
        std::vector<TDFDefinitionBlock *> blocks;
        for (TDFDefinitionBlock *block : other)
            blocks.push_back(block);
        for (TDFDefinitionBlock *block : blocks)
            append(block);
        return;
    }
    mShared = other.mOwn;
    for (TDFDefinitionBlock *block : other)
        Base::append(block);
}

void TDFDefinitionBlockList::clear() {
    Base::clear();
    mShared.reset();
    mOwn.reset();
}

TDFDefinitionBlock *TDFDefinitionBlockList::takeLast() {
    TDFDefinitionBlock *block = Base::takeLast();
    if (Base::isEmpty()) {
        clear();
        return block;
    }
    if (mOwn && !mOwn->isEmpty()) {
        // Its entry, if it has one, is the last of this list's own.
        own().takeIfLast(block);
    } else if (mShared && !mShared->isEmpty() && mShared->entries.back().block == block) {
        // A shared block goes: the shared entries become this list's own.
        mOwn = std::make_shared<Index>(*mShared);
        mShared.reset();
        mOwn->takeIfLast(block);
    }
    return block;
}

const TDFDefinitionBlockList::Slot &TDFDefinitionBlockList::Index::slotOf(uint64_t hash) const {
    const size_t mask = bySlot.size() - 1;
    size_t k = static_cast<size_t>(hash ^ (hash >> 32)) & mask;
    while (bySlot[k].used() && bySlot[k].hash != hash)
        k = (k + 1) & mask;
    return bySlot[k];
}

void TDFDefinitionBlockList::Index::growSlots() {
    std::vector<Slot> old(std::max<size_t>(16, 2 * bySlot.size()));
    old.swap(bySlot);
    bySlotUsed = 0;
    // Slots whose entries are gone are left behind.
    for (const Slot &slot : old) {
        if (slot.used() && slot.newest != none) {
            slotOf(slot.hash) = slot;
            ++bySlotUsed;
        }
    }
}

TDFDefinitionBlock *TDFDefinitionBlockList::Index::matching(const uint32_t *values, int32_t n,
                                                            bool newest) const {
    if (bySlot.empty() || n < 0)
        return nullptr;
    const Slot &slot = slotOf(hashOf(values, static_cast<size_t>(n)));
    uint32_t k = !slot.used() ? none : newest ? slot.newest : slot.oldest;
    for (; k != none; k = newest ? entries[k].older : entries[k].newer)
        if (entries[k].block->matches(values, n))
            return entries[k].block;
    return nullptr;
}

// The shared blocks are older than this list's own.
TDFDefinitionBlock *TDFDefinitionBlockList::newestMatching(const uint32_t *values, int32_t n) const {
    if (mOwn)
        if (TDFDefinitionBlock *block = mOwn->matching(values, n, true))
            return block;
    return mShared ? mShared->matching(values, n, true) : nullptr;
}

TDFDefinitionBlock *TDFDefinitionBlockList::oldestMatching(const uint32_t *values, int32_t n) const {
    if (mShared)
        if (TDFDefinitionBlock *block = mShared->matching(values, n, false))
            return block;
    return mOwn ? mOwn->matching(values, n, false) : nullptr;
}
