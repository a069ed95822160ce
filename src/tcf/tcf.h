#ifndef KELSPLIT_TCF_TCF_H
#define KELSPLIT_TCF_TCF_H

// The trace configuration: the configurations of one TCF file, with their
// styles, instance types, thread states, glyph models and naming patterns,
// and the loader that builds them from the resource tree.

#include "tcf/chunks.h"
#include "tcf/resource.h"
#include "tcf/style.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class Configuration;

// The lookup tables of the configuration model: entries by number or by
// name, open-addressed (at most half of the slots used), holding the first
// entry filed under each key. A configuration may hold tens of thousands of
// entries, every one checked for a duplicate when it is added, and trace
// records look them up line by line: a table costs no allocation per entry.
// `Keys` hashes a key (a number is its own hash) and tells whether an entry
// of that hash has the key.
template <class T, class Keys> class EntryIndex {
public:
    template <class Key> T *find(const Key &key) const {
        if (mSlots.empty())
            return nullptr;
        return slotOf(Keys::hash(key), key).entry;
    }
    // Files `entry` under `key`; false, filing nothing, when an entry is
    // filed there already.
    template <class Key> bool insert(const Key &key, T *entry) {
        if (2 * (mUsed + 1) > mSlots.size())
            grow(std::max<size_t>(4, 2 * mSlots.size()));
        const uint64_t hash = Keys::hash(key);
        Slot &slot = const_cast<Slot &>(slotOf(hash, key));
        if (slot.entry)
            return false;
        slot = Slot{hash, entry};
        ++mUsed;
        return true;
    }

    // Room for `count` entries in all without growing: a table grown by
    // doubling touches twice the memory of its final size, and a loader
    // knows how many entries it is about to offer.
    void reserve(size_t count) {
        if (count == 0)
            return;
        size_t size = std::max<size_t>(4, mSlots.size());
        while (2 * count > size)
            size *= 2;
        if (size > mSlots.size())
            grow(size);
    }

private:
    struct Slot {
        uint64_t hash;
        T *entry;
    };
    size_t start(uint64_t hash) const {
        return (size_t)((hash * 0x9e3779b97f4a7c15ull) >> 32) & (mSlots.size() - 1);
    }
    template <class Key> const Slot &slotOf(uint64_t hash, const Key &key) const {
        size_t k = start(hash);
        while (mSlots[k].entry && (mSlots[k].hash != hash || !Keys::same(mSlots[k].entry, key)))
            k = (k + 1) & (mSlots.size() - 1);
        return mSlots[k];
    }
    void grow(size_t size) {
        std::vector<Slot> old(size, Slot{0, nullptr});
        old.swap(mSlots);
        for (const Slot &slot : old) {
            if (!slot.entry)
                continue;
            size_t k = start(slot.hash);
            while (mSlots[k].entry)
                k = (k + 1) & (mSlots.size() - 1);
            mSlots[k] = slot;
        }
    }
    std::vector<Slot> mSlots; // empty, or a power of two
    size_t mUsed = 0;
};

struct NumberKeys {
    static uint64_t hash(int32_t number) { return (uint32_t)number; }
    template <class T> static bool same(const T *, int32_t) { return true; }
};

// Names hash by their UTF-16 code units, so that a name is found from a
// QString or from the Latin-1 bytes of a record line alike; the entry's
// name() is its key.
struct NameKeys {
    static uint64_t hash(const QString &name) {
        return hashOf(reinterpret_cast<const char16_t *>(name.constData()), name.size());
    }
    static uint64_t hash(QLatin1StringView name) {
        return hashOf(reinterpret_cast<const unsigned char *>(name.data()), name.size());
    }
    template <class T> static bool same(const T *entry, const QString &name) {
        return entry->name() == name;
    }
    // Unit by unit: a Latin-1 byte is the code unit of its character.
    template <class T> static bool same(const T *entry, QLatin1StringView name) {
        const QString &own = entry->name();
        if (own.size() != name.size())
            return false;
        const char16_t *units = reinterpret_cast<const char16_t *>(own.constData());
        for (qsizetype k = 0; k < name.size(); ++k)
            if (units[k] != (unsigned char)name.data()[k])
                return false;
        return true;
    }
    template <class Unit> static uint64_t hashOf(const Unit *units, qsizetype n) {
        uint64_t h = 0xcbf29ce484222325ull ^ (uint64_t)n;
        for (qsizetype k = 0; k < n; ++k)
            h = (h ^ (uint64_t)units[k]) * 0x100000001b3ull;
        return h;
    }
};

template <class T> using NumberIndex = EntryIndex<T, NumberKeys>;
template <class T> using NameIndex = EntryIndex<T, NameKeys>;

struct NamingElement {
    enum Kind {
        Text = 0,       // a string of the list
        Occurrence = 1, // D_OCCURENCE
        StaticName = 2, // STATIC_NAME
        LoopId = 3,     // LOOP_ID
        LoopRepeat = 4, // LOOP_REPEAT
        LoopNumber = 5  // LOOP_NUMBER
    };
    int32_t kind = Text;
    QString text; // Text elements only
};

// A display-name pattern: `text` is the format; `elements` holds every list
// element, the format itself first, so composing skips the first one.
struct NamingPattern {
    std::vector<NamingElement> elements;
    QString text;
};

// Parses a naming list. Returns an empty pattern (null text, no elements)
// when the list is empty or does not start with a string; null after an
// error, which is reported. `listName` is the dotted key named in messages.
std::unique_ptr<NamingPattern> parseNaming(ResourceList *list, const QString &listName);

class InstanceType : public tcfmemory::Pooled<InstanceType> {
public:
    InstanceType(Configuration *configuration, QString name);

    Configuration *configuration() const { return mConfiguration; }
    const QString &name() const { return mName; }
    const QString &iconTag() const { return mIconTag; }
    Style *style() const { return mStyle; }
    const NamingPattern *naming() const { return mNaming.get(); }
    bool controlFlowGiven() const { return mControlFlowGiven; }
    // The type's own control flow when it gives one, else its configuration's.
    bool isNested() const;

    // Display name of an instance that the trace does not name.
    QString displayName(int32_t occurrence, const QString &className) const;

    void setIconTag(QString tag) { mIconTag = std::move(tag); }
    void setStyle(Style *style) { mStyle = style; }
    void setNaming(std::unique_ptr<NamingPattern> naming) { mNaming = std::move(naming); }
    void setControlFlow(bool nested) {
        mNested = nested;
        mControlFlowGiven = true;
    }

private:
    Configuration *mConfiguration;
    QString mName;
    QString mIconTag;
    Style *mStyle = nullptr;
    std::unique_ptr<NamingPattern> mNaming;
    bool mNested = false;
    bool mControlFlowGiven = false;
};

class ThreadState : public tcfmemory::Pooled<ThreadState> {
public:
    ThreadState(Configuration *configuration, int32_t number)
        : mConfiguration(configuration), mNumber(number) {}
    Configuration *configuration() const { return mConfiguration; }
    const QString &name() const { return mName; }
    int32_t number() const { return mNumber; }
    bool isActiveState() const { return mIsActiveState; }
    void setName(QString name) { mName = std::move(name); }
    void setActiveState(bool active) { mIsActiveState = active; }

private:
    Configuration *mConfiguration;
    QString mName;
    int32_t mNumber;
    bool mIsActiveState = false;
};

class GlyphModel : public tcfmemory::Pooled<GlyphModel> {
public:
    enum GlyphType {
        CALL_FAILED = 0,
        UNEXPECTED_CALL = 1,
        VERIFICATION_POINT_FAILED = 2,
        UNEXPECTED_DATA = 3
    };
    GlyphModel(Configuration *configuration, int32_t number)
        : mConfiguration(configuration), mNumber(number) {}
    Configuration *configuration() const { return mConfiguration; }
    const QString &name() const { return mName; }
    int32_t number() const { return mNumber; }
    const QString &iconTag() const { return mIconTag; }
    int32_t type() const { return mType; }
    void setName(QString name) { mName = std::move(name); }
    void setIconTag(QString tag) { mIconTag = std::move(tag); }
    void setType(int32_t type) { mType = type; }

private:
    Configuration *mConfiguration;
    QString mName;
    int32_t mNumber;
    QString mIconTag;
    int32_t mType = CALL_FAILED;
};

// Glyph type of an identifier of the TCF file; unknown (or null) gives CALL_FAILED.
int32_t glyphTypeOf(const char *identifier);

class Configuration : public tcfmemory::Pooled<Configuration> {
public:
    explicit Configuration(QString name);
    ~Configuration();
    Configuration(const Configuration &) = delete;
    Configuration &operator=(const Configuration &) = delete;

    const QString &name() const { return mName; }
    const QString &publicName() const { return mPublicName; }
    const QString &comment() const { return mComment; }
    int32_t idLength() const { return mIdLength; }
    bool isNested() const { return mNested; }
    bool displayWorldActor() const { return mDisplayWorldActor; }
    const NamingPattern *loopNaming() const { return mLoopNaming.get(); }

    // Default style of a display role (DefaultStyleRole), or null.
    Style *defaultStyle(int role) const;
    void setDefaultStyle(int role, Style *style);
    const std::array<Style *, DefaultStyleCount> &defaultStyles() const { return mDefaultStyles; }

    const std::vector<std::unique_ptr<Style>> &styles() const { return mStyles; }
    const std::vector<std::unique_ptr<InstanceType>> &instanceTypes() const {
        return mInstanceTypes;
    }
    const std::vector<std::unique_ptr<ThreadState>> &threadStates() const { return mThreadStates; }
    const std::vector<std::unique_ptr<GlyphModel>> &glyphModels() const { return mGlyphModels; }

    // Lookups: the first entry that matches, or null. Each list has an index
    // beside it, as a configuration may hold tens of thousands of entries and
    // every add checks for a duplicate; the add functions keep both.
    Style *findStyle(int32_t number) const;
    InstanceType *findInstanceType(const QString &name) const;
    InstanceType *findInstanceType(QLatin1StringView name) const;
    ThreadState *findThreadState(int32_t number) const;
    GlyphModel *findGlyphModel(int32_t number) const;

    // Take ownership when they return true; false (the entry is deleted)
    // for null or when an entry of the same number (name) is listed.
    // The first style added also becomes the default of every role.
    bool addStyle(std::unique_ptr<Style> style);
    bool addInstanceType(std::unique_ptr<InstanceType> type);
    bool addThreadState(std::unique_ptr<ThreadState> model);
    bool addGlyphModel(std::unique_ptr<GlyphModel> model);
    // Room for that many more entries of each kind; what is found and added
    // stays the same.
    void reserve(size_t styles, size_t instanceTypes, size_t threadStates, size_t glyphModels);

    // Display name of iteration `iteration` of the loop `loopId` (dotted, such as 3.2.8).
    QString loopDisplayName(int32_t loopNumber, const QString &loopId, int32_t iteration) const;

    void setPublicName(const QString &name) { mPublicName = name; }
    void setComment(const QString &comment) { mComment = comment; }
    void setIdLength(int32_t length) { mIdLength = length; }
    void setNested(bool nested) { mNested = nested; }
    void setDisplayWorldActor(bool display) { mDisplayWorldActor = display; }
    void setLoopNaming(std::unique_ptr<NamingPattern> naming) { mLoopNaming = std::move(naming); }

private:
    QString mName;
    QString mPublicName;
    QString mComment;
    int32_t mIdLength = 1;
    bool mNested = false;
    std::array<Style *, DefaultStyleCount> mDefaultStyles{};
    std::vector<std::unique_ptr<Style>> mStyles;
    std::vector<std::unique_ptr<InstanceType>> mInstanceTypes;
    std::vector<std::unique_ptr<ThreadState>> mThreadStates;
    std::vector<std::unique_ptr<GlyphModel>> mGlyphModels;
    NumberIndex<Style> mStylesByNumber;
    NameIndex<InstanceType> mInstanceTypesByName;
    NumberIndex<ThreadState> mThreadStatesByNumber;
    NumberIndex<GlyphModel> mGlyphModelsByNumber;
    bool mDisplayWorldActor = true;
    std::unique_ptr<NamingPattern> mLoopNaming;
};

// The configurations of one TCF file, in file order.
class TCFConfig {
public:
    const std::vector<std::unique_ptr<Configuration>> &configurations() const {
        return mConfigurations;
    }
    void append(std::unique_ptr<Configuration> configuration);
    // The first configuration whose name equals `name` exactly, or null.
    Configuration *findConfiguration(const QString &name) const;
    Configuration *findConfiguration(QLatin1StringView name) const;

private:
    std::vector<std::unique_ptr<Configuration>> mConfigurations;
    // The first configuration of each name: every DB record looks its name up.
    NameIndex<Configuration> mFirstByName;
};

// Kinds of value named in the loader's messages (index into the kind texts).
enum ResourceKind {
    KindString = 0,
    KindDefinedString = 1,
    KindGroup = 2,
    KindInteger = 3,
    KindDefinedInteger = 4,
    KindList = 5,
    KindRGB = 6,
    KindIdentifierList = 7,
    KindIdentifierOrList = 8,
    KindIdentifier = 9,
    KindDefinedIdentifier = 10,
    KindBoolean = 11
};

// "<tag> must be <kind>" at the node's position; counted as an error.
void typeError(const char *tag, int kindIndex, const ResourceNode *node);
// "<tag> \"<value>\" already defined." at the node's position; counted as an error.
void duplicateError(const char *tag, const QString &value, const ResourceNode *node);

// Control flow of a "control_flow" node (which may be null = absent).
struct ControlFlow {
    bool valid = true;
    bool given = false;
    bool nested = false;
};
ControlFlow readControlFlow(ResourceNode *node);

// Builds the configurations of a resource tree; null only for a null root.
// Errors inside the tree are reported and counted, and drop what they concern.
std::unique_ptr<TCFConfig> loadTCF(ResourceNode *root);


#endif
