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
#include <cstdint>
#include <memory>
#include <unordered_map>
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

    // The effective style.
    virtual Style *style() const;
    // The link derived from the block's source; computed once, then cached.
    QString link();

    const int32_t kind;
    int32_t linkNumber = 0;
    QString name; // instance name, model name or text
    QString linkText;
    Style *ownStyle = nullptr; // style of the pending ST record
    QString linkCache;
    // Last, so that the fields read for nearly every trace line (these two
    // and the first ones of the derived class: a model's `used`, a static
    // instance's type and counter) share a cache line.
    TDFDefinitionBlock *block = nullptr; // the owning block, once added
    uint32_t id;

protected:
    TDFDBObject(int32_t kind, uint32_t id, const QString &name);
    friend class TDFFactory;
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

// Definitions of one kind by identifier: trace records name a static
// instance or a model in nearly every line, and a block may hold a hundred
// thousand definitions, each checked against the others when it is added.
// Small identifiers take an array slot, which costs less than a hash lookup;
// the array covers identifiers below `limit` as long as it stays dense (a
// few slots per definition), so that a block of one definition numbered 4000
// does not take an array of 4000 slots. Every other identifier goes to a hash
// table.
template <class D> class TDFDBIdIndex {
public:
    static constexpr uint32_t limit = 4096;

    // The definition with that identifier, or none. The hash table holds
    // only identifiers that the array does not cover.
    D *lookup(uint32_t id) const {
        if (id < byId.size())
            return byId[id];
        if (!beyond)
            return nullptr;
        auto it = beyond->find(id);
        return it != beyond->end() ? it->second : nullptr;
    }
    // `newest`: a later definition with the same identifier takes its place,
    // else the first one keeps it.
    void add(D *d, bool newest) {
        ++added;
        if (!newest && lookup(d->id) != nullptr)
            return;
        if (d->id >= byId.size())
            cover(d->id);
        if (d->id < byId.size()) {
            byId[d->id] = d;
            return;
        }
        if (!beyond)
            beyond = std::make_unique<std::unordered_map<uint32_t, D *>>();
        (*beyond)[d->id] = d;
    }

private:
    // Grows the array to cover `id` when it may, at least doubling it, and
    // moves the definitions it now covers out of the hash table: none of
    // them has a slot yet, so each is the one a lookup must give.
    void cover(uint32_t id) {
        const size_t allowed = std::min<size_t>(limit, 64 + 8 * added);
        if (id >= allowed)
            return;
        const size_t from = byId.size();
        byId.resize(std::min(allowed, std::max<size_t>(size_t(id) + 1, 2 * from)), nullptr);
        // Identifier by identifier: at most `limit` lookups in all, however
        // many definitions the hash table holds.
        for (size_t k = from; beyond && !beyond->empty() && k < byId.size(); ++k) {
            auto it = beyond->find(static_cast<uint32_t>(k));
            if (it != beyond->end()) {
                byId[k] = it->second;
                beyond->erase(it);
            }
        }
    }

    std::vector<D *> byId;
    size_t added = 0;
    // Made with the first identifier that the array does not cover.
    std::unique_ptr<std::unordered_map<uint32_t, D *>> beyond;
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
    // Removes the last block and returns it; the list must not be empty.
    TDFDefinitionBlock *takeLast();

    // The newest (oldest) listed block for which `matches(values, n)` is
    // true, or none: the block that a walk from the last (first) block finds.
    TDFDefinitionBlock *newestMatching(const uint32_t *values, int32_t n) const {
        return matching(values, n, true);
    }
    TDFDefinitionBlock *oldestMatching(const uint32_t *values, int32_t n) const {
        return matching(values, n, false);
    }

private:
    static constexpr uint32_t none = ~uint32_t(0);
    // A block that can match, in list order, chained to the blocks before
    // and after it whose values hash alike (indexes into mEntries).
    struct Entry {
        TDFDefinitionBlock *block;
        uint64_t hash;
        uint32_t older;
        uint32_t newer;
    };
    // The oldest and the newest entry of a hash; a slot stays with its hash
    // when its entries are gone. Open addressing, at most half the slots used:
    // a lookup reads one or two slots, not a node per step.
    struct Slot {
        uint64_t hash = 0;
        uint32_t oldest = none;
        uint32_t newest = none;
        bool used = false;
    };
    static uint64_t hashOf(const uint32_t *values, size_t n);
    // The slot of `hash`, or the unused slot where it would go.
    const Slot &slotOf(uint64_t hash) const;
    Slot &slotOf(uint64_t hash) {
        return const_cast<Slot &>(static_cast<const TDFDefinitionBlockList *>(this)->slotOf(hash));
    }
    void growSlots();
    TDFDefinitionBlock *matching(const uint32_t *values, int32_t n, bool newest) const;

    std::vector<Entry> mEntries;
    std::vector<Slot> mSlots; // empty, or a power of two
    size_t mUsedSlots = 0;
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
    // for models the newest one, as `messageModels` finds it.
    TDFDBInstance *findStaticInstance(uint32_t id) const;
    TDFDBText *findText(uint32_t id) const;
    TDFDBMessage *findMessageModel(uint32_t id) const;

    // True when the block has a configuration whose identification length is
    // n and its first n identification values equal `values`.
    bool matches(const uint32_t *values, int32_t n) const;

    TDFDefinitionBlockList::Position blocksPosition = nullptr;
    bool valid = true;
    bool identified = false;
    const Configuration *configuration = nullptr;
    std::vector<uint32_t> identification;
    std::unique_ptr<TDFSource> source;
    List<TDFDBInstance *> staticInstances; // owned entries
    TDFDBMessageHash messageModels;        // owned entries
    List<TDFDBText *> texts;               // owned entries
    int32_t modelCount = 0;
    bool counted = false; // already added to the selected-model total

private:
    TDFDBIdIndex<TDFDBInstance> instancesById;
    TDFDBIdIndex<TDFDBMessage> modelsById;
    TDFDBIdIndex<TDFDBText> textsById;

protected:
    TDFDefinitionBlock();
    ~TDFDefinitionBlock() override;
    friend class TDFFactory;
};

#endif
