#ifndef KELSPLIT_SPLIT_SPLITMODEL_H
#define KELSPLIT_SPLIT_SPLITMODEL_H

// The trace context of the split engine, kept small: objects live in pools
// and refer to each other by handle, a slot number and the generation of the
// slot. An object that leaves the trace frees its slot and bumps its
// generation, so every handle still naming it goes stale: it is never equal
// to a live object nor to none, and reads as "no object" wherever the trace
// would name it. Nothing is counted, nothing is chained through the heap, and
// an object's whole life (read, written, settled) touches a few cache lines.

#include "tdf/tdfobjects.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class Style;
class GlyphModel;
class TDFDBInstance;
class TDFDBMessage;
class TDFDBText;
class TDFDefinitionBlock;

namespace split {

// For the few steps that every record takes.
#define SPLIT_INLINE inline __attribute__((always_inline))

// A hint to fetch the cache line of `p`; never faults. GCC drops a
// __builtin_prefetch whose address nothing else reads, so on x86 the
// instruction is stated.
SPLIT_INLINE void prefetchMemory(const void *p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// Kinds of objects, with the codes of the object types: the internal error
// names them by these.
enum class Kind : uint8_t {
    None = 0,
    Message = TDFType::Message,
    MessageCall = TDFType::MessageCall,
    MessageReturn = TDFType::MessageReturn,
    Instance = TDFType::Instance,
    InstanceDelete = TDFType::InstanceDelete,
    InstanceDeleteAll = TDFType::InstanceDeleteAll,
    Note = TDFType::Note,
    Glyph = TDFType::Glyph,
    Synchronisation = TDFType::Synchronisation,
    Action = TDFType::Action,
    LoopStart = TDFType::LoopStart,
    LoopEnd = TDFType::LoopEnd,
    DefinitionBlock = TDFType::DefinitionBlock,
    ThreadInfo = TDFType::ThreadInfo,
    NewTrace = TDFType::NewTrace,
    TriggerStart = TDFType::TriggerStart,
    TriggerStop = TDFType::TriggerStop,
    ExternalTrigger = TDFType::ExternalTrigger,
};

// A text as the part files write it between quotes: UTF-8 with a backslash
// before every quote and backslash. A view of bytes owned elsewhere.
struct TextView {
    const char *data = nullptr;
    uint32_t size = 0;
    bool isNull() const { return data == nullptr; }
    bool isEmpty() const { return size == 0; }
};

// Texts of the objects, by handle (0: null). Most are a few bytes: they stay
// in the short-string room of their slot.
class TextStore {
public:
    using Handle = uint32_t;
    TextStore() { cells.emplace_back(); }
    Handle add(TextView t) {
        if (t.isNull())
            return 0;
        Handle h;
        if (!freeCells.empty()) {
            h = freeCells.back();
            freeCells.pop_back();
            cells[h].assign(t.data, t.size);
        } else {
            h = (Handle)cells.size();
            cells.emplace_back(t.data, t.size);
        }
        return h;
    }
    SPLIT_INLINE void release(Handle &h) {
        if (h != 0)
            releaseSlow(h);
    }
    void releaseSlow(Handle &h) {
        std::string &s = cells[h];
        if (s.capacity() > 256)
            std::string().swap(s);
        freeCells.push_back(h);
        h = 0;
    }
    TextView view(Handle h) const {
        if (h == 0)
            return {};
        const std::string &s = cells[h];
        return {s.data(), (uint32_t)s.size()};
    }
    void clear() {
        cells.resize(1);
        freeCells.clear();
    }

private:
    std::vector<std::string> cells;
    std::vector<Handle> freeCells;
};

// A handle of one pool: slot 0 is none.
struct Ref {
    uint32_t slot = 0;
    uint32_t gen = 0;
    explicit operator bool() const { return slot != 0; }
    bool operator==(const Ref &o) const { return slot == o.slot && gen == o.gen; }
    bool operator!=(const Ref &o) const { return !(*this == o); }
};

// A handle of any object: its kind tells the pool. The kind is kept by a
// stale handle too.
struct AnyRef {
    Ref ref;
    Kind kind = Kind::None;
    explicit operator bool() const { return ref.slot != 0; }
    bool operator==(const AnyRef &o) const { return ref == o.ref && kind == o.kind; }
    bool operator!=(const AnyRef &o) const { return !(*this == o); }
};

constexpr uint32_t noIndex = ~uint32_t(0);

// What every object has.
struct Common {
    uint32_t gen = 0;     // of the slot: odd while an object lives in it
    uint32_t logSlot = noIndex; // place in the engine's creation-order log
    uint64_t sequence = 0; // creation order over the run
    uint64_t time = 0;
    Style *style = nullptr;      // own style
    TextStore::Handle link = 0;  // link text
    bool live = false;
    uint8_t queued = 0;          // entries in the queue of written objects
};

// A trace number as the parts write it, formatted once: an identifier is
// written far more often than it is read.
struct NumberText {
    char text[15] = {};
    uint8_t size = 0;
};

struct Instance : Common {
    uint32_t id = 0;
    NumberText idText;
    TDFDBInstance *definition = nullptr;
    Ref creatingMessage;
    AnyRef deletion; // an InstanceDelete or InstanceDeleteAll
    TextStore::Handle name = 0;
    bool nameGiven = false;
    uint32_t liveSlot = noIndex;
    // The messages waiting for their return that go from or to this
    // instance, newest first (the deletion takes them out of the trace).
    uint32_t waitingNewest = 0;
};

struct Message : Common {
    Ref sender;
    Ref receiver;
    TDFDBMessage *definition = nullptr;
    TDFDefinitionBlock *readBlock = nullptr;
    uint32_t modelId = 0;
    uint32_t thread = 0; // 1 + index of the thread record, 0 for none
    Ref messageReturn;
    Ref call;
    Ref attachedNote;
    Ref attachedGlyph;
    TextStore::Handle text = 0;
    uint64_t claimedBy = 0; // writer serial that wrote it as a creating message
    bool incomplete = true;
    bool waiting = false;   // in the waiting chains
    bool inObjects = false; // registered (a call's message before its ME is not)
    // Links of the waiting chains (cells of messages, 0 for none): the
    // chain of the sender, of the receiver (one chain for a message to its
    // sender), of its thread and model, of its thread and block.
    uint32_t senderOlder = 0, senderNewer = 0;
    uint32_t receiverOlder = 0, receiverNewer = 0;
    uint32_t modelOlder = 0, modelNewer = 0;
    uint32_t blockOlder = 0, blockNewer = 0;
    // The engine's indexes of its model and the model's block, while it is in
    // the chains of its thread.
    uint32_t modelIndex = 0, blockIndex = 0;
    bool inModelChain = false;
    bool inSenderChain = false, inReceiverChain = false;
};

struct MessageCall : Common {
    uint32_t callId = 0;
    Ref message;
    uint32_t older = 0, newer = 0; // chain of the calls with this identifier
};

struct MessageReturn : Common {
    Ref message;
    Ref deletion;
    Ref attachedGlyph;
    // Chain of the returns of one model identifier without deletion, for
    // the destructor search of DI.
    uint32_t older = 0, newer = 0;
    uint32_t modelId = 0;
    bool indexed = false;
};

struct InstanceDelete : Common {
    Ref instance;
    uint32_t instanceId = 0;
    Ref destructorReturn;
    Ref attachedNote;
};

struct Note : Common {
    TDFDBText *definition = nullptr;
    TextStore::Handle text = 0;
    AnyRef attachedTo;
};

struct Glyph : Common {
    TDFDBText *definition = nullptr;
    TextStore::Handle text = 0;
    AnyRef attachedTo;
    const GlyphModel *glyphModel = nullptr;
    TDFDefinitionBlock *readBlock = nullptr;
};

// The kinds that are rare: synchronisations, actions, loops, triggers,
// deletions of all instances, definition blocks, markers.
struct Other : Common {
    Kind kind = Kind::None;
    TDFDBText *definition = nullptr;
    TextStore::Handle text = 0;
    Ref instance;
    uint32_t iterations = 0;
    TDFDefinitionBlock *block = nullptr;
    std::vector<Ref> instances; // deleted by DA
    // The identifiers a synchronisation names, 0 for an empty entry: it is
    // written right after it is read, while every instance it names lives.
    std::vector<uint32_t> ids;
};

// Objects of one kind in slots that never move (pointers stay good), with a
// free list. The generation of a slot is odd while an object lives in it and
// even while it is free, so that a handle is live exactly when its generation
// is the slot's. Slot 0 is never used: its generation stays 0... even.
template <class T> class Pool {
public:
    static constexpr unsigned chunkBits = 12;
    static constexpr uint32_t chunkSize = 1u << chunkBits;
    static constexpr uint32_t maxChunks = 1u << (32 - chunkBits);

    // The table of chunks comes zeroed from the system, page by page as it
    // is used.
    Pool() : chunks(static_cast<T **>(std::calloc(maxChunks, sizeof(T *)))) {
        if (chunks == nullptr)
            throw std::bad_alloc();
        grow();
        slot(0).gen = 2;
        next = 1;
    }
    ~Pool() {
        for (uint32_t c = 0; c < chunkCount; ++c)
            delete[] chunks[c];
        std::free(chunks);
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    T &slot(uint32_t s) { return chunks[s >> chunkBits][s & (chunkSize - 1)]; }
    const T &slot(uint32_t s) const { return chunks[s >> chunkBits][s & (chunkSize - 1)]; }

    // The object behind a live handle.
    T &operator[](Ref r) {
        assert(alive(r));
        return slot(r.slot);
    }
    const T &operator[](Ref r) const {
        assert(alive(r));
        return slot(r.slot);
    }
    bool alive(Ref r) const { return slot(r.slot).gen == r.gen; }
    SPLIT_INLINE T *get(Ref r) {
        T &o = slot(r.slot);
        return o.gen == r.gen ? &o : nullptr;
    }
    const T *get(Ref r) const {
        const T &o = slot(r.slot);
        return o.gen == r.gen ? &o : nullptr;
    }

    SPLIT_INLINE Ref create() {
        uint32_t s;
        if (!freeSlots.empty()) {
            s = freeSlots.back();
            freeSlots.pop_back();
            untouched = std::min(untouched, freeSlots.size());
        } else {
            if (next == chunkCount * chunkSize)
                grow();
            s = next++;
        }
        T &o = slot(s);
        const uint32_t gen = o.gen + 1;
        reset(o);
        o.gen = gen;
        o.live = true;
        ++count;
        return Ref{s, gen};
    }
    // Frees the slot: every handle to it goes stale.
    SPLIT_INLINE void destroy(Ref r) {
        T &o = slot(r.slot);
        assert(o.gen == r.gen);
        o.gen = r.gen + 1;
        o.live = false;
        freeSlots.push_back(r.slot);
        --count;
    }
    size_t size() const { return count; }
    // Every object goes and every handle goes stale; the free list is then
    // every slot, the lowest taken first. The slots below the part of the
    // free list left untouched since the last clear are the only ones that
    // can have been taken, so only they are visited: a new trace in the file
    // costs what the trace before it made, not all the pool ever held.
    void clear() {
        const uint32_t used = next - 1 - (uint32_t)untouched;
        for (uint32_t s = 1; s <= used; ++s) {
            T &o = slot(s);
            if (o.gen & 1) {
                const uint32_t gen = o.gen + 1;
                reset(o);
                o.gen = gen;
            }
        }
        freeSlots.resize(untouched);
        for (uint32_t s = used + 1; s-- > 1;)
            freeSlots.push_back(s);
        untouched = freeSlots.size();
        count = 0;
    }
    // A handle for the object in slot `s` as it is now.
    Ref refOf(uint32_t s) const { return Ref{s, slot(s).gen}; }

private:
    // A fresh object: copied from a blank one where that is a plain copy.
    static void reset(T &o) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void *>(&o), &blank, sizeof(T));
        } else {
            o = T();
        }
    }
    static inline const T blank{};
    void grow() {
        if (chunkCount == maxChunks)
            throw std::bad_alloc();
        chunks[chunkCount++] = new T[chunkSize];
    }
    T **chunks;
    uint32_t chunkCount = 0;
    std::vector<uint32_t> freeSlots;
    // How many entries at the bottom of freeSlots no create() has reached
    // since the last clear: they still hold the highest slots, in the order
    // that clear() put them.
    size_t untouched = 0;
    uint32_t next = 0;
    size_t count = 0;
};

// Open addressing with linear probing over a power of two of entries, grown
// at half full, entries taken out by backward shift. `E` holds `key` and
// `value`, says whether it is `used()`, where a key's probe starts (`home`)
// and how an entry of a key is `made`.
template <class E, size_t InitialSize> class ProbeTable {
public:
    using Key = decltype(E::key);
    using Value = decltype(E::value);
    ProbeTable() { clear(); }
    // The entry of `key`, or null.
    SPLIT_INLINE const E *find(Key key) const {
        for (size_t i = E::home(key, mask);; i = (i + 1) & mask) {
            const E &e = entries[i];
            if (!e.used())
                return nullptr;
            if (e.key == key)
                return &e;
        }
    }
    void set(Key key, Value value) {
        size_t i = E::home(key, mask);
        for (;; i = (i + 1) & mask) {
            E &e = entries[i];
            if (!e.used())
                break;
            if (e.key == key) {
                e.value = value;
                return;
            }
        }
        entries[i] = E::made(key, value);
        if (++count * 2 > mask)
            resize(entries.size() * 2);
    }
    // Takes the entry of `key` out when `takes(entry)` says so.
    template <class Takes> void erase(Key key, Takes takes) {
        size_t i = E::home(key, mask);
        for (;; i = (i + 1) & mask) {
            const E &e = entries[i];
            if (!e.used())
                return;
            if (e.key == key)
                break;
        }
        if (!takes(entries[i]))
            return;
        --count;
        for (size_t j = (i + 1) & mask; entries[j].used(); j = (j + 1) & mask) {
            const size_t h = E::home(entries[j].key, mask);
            if (((j - h) & mask) >= ((j - i) & mask)) {
                entries[i] = entries[j];
                i = j;
            }
        }
        entries[i] = E();
    }
    void clear() {
        entries.assign(InitialSize, E());
        mask = InitialSize - 1;
        count = 0;
    }
    // Past the caches: a lookup then waits for memory, unless prefetched.
    bool large() const { return mask >= (1u << 16); }
    void prefetch(Key key) const { prefetchMemory(entries.data() + E::home(key, mask)); }

private:
    void resize(size_t n) {
        std::vector<E> old = std::move(entries);
        entries.assign(n, E());
        mask = n - 1;
        count = 0;
        for (const E &e : old)
            if (e.used())
                set(e.key, e.value);
    }
    std::vector<E> entries;
    size_t mask = 0;
    size_t count = 0;
};

// Dynamic identifier -> the newest instance with it; identifier 0 is a key
// like any other (the empty mark is slot 0 of the value).
struct InstanceEntry {
    uint32_t key = 0;
    Ref value;
    bool used() const { return value.slot != 0; }
    static size_t home(uint32_t id, size_t mask) {
        return (size_t)(((uint64_t)id * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    static InstanceEntry made(uint32_t id, Ref value) { return {id, value}; }
};
class InstanceTable : public ProbeTable<InstanceEntry, 1024> {
public:
    SPLIT_INLINE Ref find(uint32_t id) const {
        const InstanceEntry *e = ProbeTable::find(id);
        return e != nullptr ? e->value : Ref();
    }
    // Makes `value` the instance of `id`.
    void insert(uint32_t id, Ref value) { set(id, value); }
    // Forgets `id` if it names `value`.
    void remove(uint32_t id, Ref value) {
        erase(id, [value](const InstanceEntry &e) { return e.value == value; });
    }
};

// A map from a 64-bit key to a 32-bit value, for the heads of the chains
// of waiting messages, calls and returns; a value of 0 is no entry. A key
// once set keeps its entry (a value of 0 reads as no entry) until `erase`,
// so that chains that empty and fill again, as most do, cost no rebuild of
// the table.
struct HeadEntry {
    uint64_t key = 0;
    uint32_t value = 0;
    bool inUse = false;
    bool used() const { return inUse; }
    static size_t home(uint64_t key, size_t mask) {
        return (size_t)((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    }
    static HeadEntry made(uint64_t key, uint32_t value) { return {key, value, true}; }
};
class HeadTable : public ProbeTable<HeadEntry, 64> {
public:
    uint32_t get(uint64_t key) const {
        const HeadEntry *e = find(key);
        return e != nullptr ? e->value : 0;
    }
    // Takes the key out; for keys that do not come back.
    void erase(uint64_t key) {
        ProbeTable::erase(key, [](const HeadEntry &) { return true; });
    }
};

// The newest slot by a 32-bit key (a call or model identifier): the small
// keys that traces use in an array, any other in a table, whose entries go
// when their value goes back to 0 so that keys used once do not pile up.
class HeadMap {
public:
    uint32_t get(uint32_t key) const {
        if (key < direct.size())
            return direct[key];
        return key < bound ? 0 : table.get(key);
    }
    void set(uint32_t key, uint32_t value) {
        if (key < bound) {
            if (key >= direct.size())
                direct.resize(std::max<size_t>(key + 1, 2 * direct.size()), 0);
            direct[key] = value;
        } else if (value != 0) {
            table.set(key, value);
        } else {
            table.erase(key);
        }
    }
    void clear() {
        direct.clear();
        table.clear();
    }

private:
    static constexpr uint32_t bound = 1u << 16;
    std::vector<uint32_t> direct;
    HeadTable table;
};

} // namespace split

#endif
