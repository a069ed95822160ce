#ifndef KELSPLIT_TDF_TDFOBJECTS_H
#define KELSPLIT_TDF_TDFOBJECTS_H

// Trace objects: one class per kind of record that the reader makes of a
// line. The product's split engine keeps its own, smaller objects
// (split/splitmodel.h); the reference engine (reference/splitter.h) carries
// these from one part file to the next.
//
// Ownership. Trace objects are reference counted (tdfref.h) and freed when
// their last reference goes:
// - every field that refers to another trace object, or to a thread record,
//   is a TDFRef and holds a reference;
// - the reader's registration (being in its `objects` list, or being its
//   pending note or glyph) holds one reference, and so does whoever else keeps
//   an object beyond the current record (the writer's current instance);
// - List, Hash and PointerArray entries are borrowed raw pointers, except the
//   instance lists owned by a synchronisation or a deletion of all instances,
//   which hold references.
// Deleting an object from the trace means: unlink it from every list through
// its positions and hand its registration reference to TDFRemovedObjects,
// which marks it `removed`. A removed object stays readable while anything
// still refers to it, and keeps its identity: it is never equal to a live
// object nor to none. Objects refer to each other in cycles (an instance and
// its creating message, a message and its call or return), so at safe points
// `releaseRemoved` clears the outgoing references of every removed object and
// drops the registration references; what nothing else refers to is freed.

#include "tdf/containers.h"
#include "tdf/tdfref.h"

#include <QString>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

class Style;
class InstanceType;
class GlyphModel;
class ThreadState;

class TDFReader;
class TDFFactory;

class TDFDBObject;
class TDFDBInstance;
class TDFDBMessage;
class TDFDBText;
class TDFDefinitionBlock;

class TDFObject;
class TDFTextObject;
class TDFNote;
class TDFGlyph;
class TDFAction;
class TDFSynchronisation;
class TDFMessage;
class TDFMessageCall;
class TDFMessageReturn;
class TDFInstance;
class TDFInstanceDeleteAbstract;
class TDFInstanceDelete;
class TDFInstanceDeleteAll;
class TDFThreadInfo;
class TDFExternalTrigger;
class TDFTriggerStart;
class TDFTriggerStop;
class TDFLoopStart;
class TDFLoopEnd;
class TDFNewTrace;

// Type codes of trace objects (`TDFObject::type`).
namespace TDFType {
enum : int32_t {
    Object = 0,
    Message = 1,
    MessageCall = 2,
    MessageReturn = 3,
    Instance = 4,
    InstanceDelete = 5,
    InstanceDeleteAll = 6,
    Note = 7,
    Glyph = 8,
    Synchronisation = 9,
    Action = 10,
    LoopStart = 11,
    LoopEnd = 12,
    DefinitionBlock = 13,
    ThreadInfo = 14,
    NewTrace = 15,
    TriggerStart = 16,
    TriggerStop = 17,
    ExternalTrigger = 18
};
}

// The lists of the reader, as the positions stored in the objects name them.
using TDFObjectList = List<TDFObject *>;
using TDFInstanceList = List<TDFInstance *>;
using TDFMessageList = List<TDFMessage *>;
using TDFMessageCallList = List<TDFMessageCall *>;
using TDFMessageReturnList = List<TDFMessageReturn *>;
using TDFNoteList = List<TDFNote *>;
using TDFGlyphList = List<TDFGlyph *>;
using TDFActionList = List<TDFAction *>;
using TDFSynchronisationList = List<TDFSynchronisation *>;
using TDFDeletionList = List<TDFInstanceDeleteAbstract *>;
using TDFThreadInfoList = List<TDFThreadInfo *>;
using TDFLoopStartList = List<TDFLoopStart *>;
using TDFLoopEndList = List<TDFLoopEnd *>;
class TDFDefinitionBlockList; // tdf/tdf_db.h
// Instance lists owned by an object; entries are references and may be none.
using TDFInstanceRefList = Sequence<TDFRef<TDFInstance>>;

// A thread of the traced program (record TI). Shared by the messages and
// thread-information entries that name it.
class TDFThread : public TDFRefCounted<TDFThread> {
public:
    QString name;
    int32_t threadId = 0;
    int32_t colour = 0;
    // What a part states of the thread when it runs one of its messages: the
    // priority of its newest TI record with state 1, and the name of the
    // newest such record that gave one (null while none did).
    int32_t runningPriority = 0;
    QString runningName;

private:
    TDFThread() = default;
    ~TDFThread() = default;
    friend class TDFRefCounted<TDFThread>;
    friend class TDFFactory;
};

// Type tests without language-level casts: each returns the object itself
// when it is of that kind, else none.
class TDFCast {
public:
    virtual TDFObject *toObject() { return nullptr; }
    virtual TDFTextObject *toTextObject() { return nullptr; }
    virtual TDFNote *toNote() { return nullptr; }
    virtual TDFGlyph *toGlyph() { return nullptr; }
    virtual TDFAction *toAction() { return nullptr; }
    virtual TDFSynchronisation *toSynchronisation() { return nullptr; }
    virtual TDFMessage *toMessage() { return nullptr; }
    virtual TDFMessageCall *toMessageCall() { return nullptr; }
    virtual TDFMessageReturn *toMessageReturn() { return nullptr; }
    virtual TDFInstance *toInstance() { return nullptr; }
    virtual TDFInstanceDelete *toInstanceDelete() { return nullptr; }
    virtual TDFInstanceDeleteAll *toInstanceDeleteAll() { return nullptr; }
    virtual TDFThreadInfo *toThreadInfo() { return nullptr; }
    virtual TDFExternalTrigger *toExternalTrigger() { return nullptr; }
    virtual TDFTriggerStart *toTriggerStart() { return nullptr; }
    virtual TDFTriggerStop *toTriggerStop() { return nullptr; }
    virtual TDFLoopStart *toLoopStart() { return nullptr; }
    virtual TDFLoopEnd *toLoopEnd() { return nullptr; }
    virtual TDFDefinitionBlock *toDefinitionBlock() { return nullptr; }

protected:
    TDFCast() = default;
    ~TDFCast() = default;
};

class TDFObject : public TDFCast, public TDFRefCounted<TDFObject> {
protected:
    // Freed by its last reference only (TDFRefCounted::unref).
    virtual ~TDFObject() = default;

public:
    TDFObject *toObject() override { return this; }

    // Trace objects come and go by the million: freed ones are kept per size
    // and reused, as list nodes are (and, like them, handed back to the
    // allocator under AddressSanitizer).
    static void *operator new(size_t size);
    static void operator delete(void *p, size_t size) noexcept;

    // The object's text, link and effective style (inherited from its
    // definition where it has none of its own).
    virtual QString text() const;
    virtual QString link() const;
    virtual Style *style() const;
    virtual void setText(const QString &s);

    // Drops every reference this object holds to other trace objects and
    // thread records; for removed objects only (see TDFRemovedObjects).
    virtual void clearReferences();

    const int32_t type;
    Style *ownStyle = nullptr; // style of the ST record pending when read
    QString ownText;           // the `text` field; null until set
    QString linkText;          // link of the LK record pending when read
    TDFRef<TDFNote> attachedNote;
    TDFRef<TDFGlyph> attachedGlyph;
    uint64_t time = 0;
    uint64_t heapSize = 0;
    TDFObjectList::Position objectsPosition = nullptr;
    bool removed = false;
    // Its place in the reference engine's array of the objects it writes at
    // a cut (see ReferenceSplitter::context), or `noSlot`.
    static constexpr uint32_t noSlot = ~uint32_t(0);
    uint32_t contextSlot = noSlot;

protected:
    explicit TDFObject(int32_t type) : type(type) {}
    friend class TDFRefCounted<TDFObject>;
    friend class TDFFactory;
};

class TDFTextObject : public TDFObject {
public:
    TDFTextObject *toTextObject() override { return this; }
    QString text() const override;
    QString link() const override;
    Style *style() const override;

    TDFDBText *definition = nullptr; // static text, or none for a literal text

protected:
    using TDFObject::TDFObject;
    ~TDFTextObject() override = default;
};

class TDFInstance : public TDFObject {
public:
    TDFInstance *toInstance() override { return this; }
    QString link() const override;
    Style *style() const override;
    void setText(const QString &s) override;
    void clearReferences() override;

    // Binds the instance to its static instance (or none) and names it, as
    // its instance type names instances, unless a name was given; without
    // `generateName` the name stays null then.
    void setDefinition(TDFDBInstance *s, bool generateName = true);
    // Binds nothing and gives the instance a generated modeless name, if the
    // reader makes up names; uses and advances the reader's modeless counter.
    void setModeless(TDFReader &reader);

    // Its node in the reader's table of live instances (TDFInstanceHash),
    // next to the fields a lookup's caller reads.
    HashNode<TDFInstance *> hashNode{};
    TDFRef<TDFInstanceDeleteAbstract> deletion; // none while the instance lives
    TDFDBInstance *definition = nullptr;
    uint32_t instanceId = 0;
    TDFRef<TDFMessage> creatingMessage;
    int32_t occurrence = 0;
    std::unique_ptr<PointerArray<TDFObject>> activity; // created at first use
    int32_t activityDepth = 0;
    bool nameGiven = false;
    TDFRef<TDFInstance> previousIncarnation;
    TDFInstanceList::Position listPosition = nullptr;
    TDFInstanceHash::Position hashPosition = nullptr;
    uint32_t liveSlot = noSlot; // place in TDFReader::liveInstances
    // The messages it sent or received that were waiting for their return
    // when they were read, oldest first, so that its deletion finds them
    // without a search. Entries that got their return or left the trace
    // since are skipped, and dropped now and then (`waitingCompacted` is the
    // size after the last time).
    std::vector<TDFRef<TDFMessage>> waitingMessages;
    size_t waitingCompacted = 0;

protected:
    TDFInstance();
    ~TDFInstance() override;
    friend class TDFFactory;
};

class TDFMessage : public TDFObject {
public:
    TDFMessage *toMessage() override { return this; }
    QString link() const override;
    Style *style() const override;
    void clearReferences() override;

    TDFRef<TDFInstance> sender;
    TDFRef<TDFInstance> receiver;
    TDFDBMessage *definition = nullptr;
    TDFRef<TDFMessageReturn> messageReturn;
    TDFRef<TDFMessageCall> call;
    bool incomplete = true;
    int32_t usedModels = 0;
    TDFRef<TDFThread> thread;
    TDFMessageList::Position listPosition = nullptr;
    // Its node in the reader's `pendingMessages` while it waits for its return.
    TDFMessageList::Position pendingPosition = nullptr;
    // The reference writer (by its serial number) that last wrote it as the
    // message that created its receiver, which a part holds once.
    mutable uint64_t claimedBy = 0;
    // The thread-information entry read just before the message (its place in
    // the reader's `threadInfos` is the entry's own listPosition).
    TDFRef<TDFThreadInfo> threadInfo;
    // The model identifier as read and the block current then, kept also when
    // no model was found, so that such a message is written back as read.
    uint32_t modelId = 0;
    TDFDefinitionBlock *readBlock = nullptr;

protected:
    TDFMessage();
    ~TDFMessage() override;
    friend class TDFFactory;
};

class TDFMessageCall : public TDFObject {
public:
    TDFMessageCall *toMessageCall() override { return this; }
    void clearReferences() override;

    uint32_t callId = 0;
    TDFRef<TDFMessage> message;
    TDFMessageCallList::Position listPosition = nullptr;

protected:
    TDFMessageCall();
    ~TDFMessageCall() override;
    friend class TDFFactory;
};

class TDFMessageReturn : public TDFObject {
public:
    TDFMessageReturn *toMessageReturn() override { return this; }
    void clearReferences() override;

    TDFRef<TDFMessage> message;
    TDFRef<TDFInstanceDelete> deletion;
    TDFMessageReturnList::Position listPosition = nullptr;
    TDFRef<TDFThreadInfo> threadInfo;

protected:
    TDFMessageReturn();
    ~TDFMessageReturn() override;
    friend class TDFFactory;
};

// Common base of the two kinds of deletion; no cast of its own: try
// toInstanceDelete, then toInstanceDeleteAll.
class TDFInstanceDeleteAbstract : public TDFObject {
protected:
    using TDFObject::TDFObject;
    ~TDFInstanceDeleteAbstract() override = default;
};

class TDFInstanceDelete : public TDFInstanceDeleteAbstract {
public:
    TDFInstanceDelete *toInstanceDelete() override { return this; }
    void clearReferences() override;

    TDFDeletionList::Position listPosition = nullptr;
    TDFRef<TDFInstance> instance;
    TDFRef<TDFMessageReturn> destructorReturn;

protected:
    TDFInstanceDelete();
    ~TDFInstanceDelete() override;
    friend class TDFFactory;
};

class TDFInstanceDeleteAll : public TDFInstanceDeleteAbstract {
public:
    TDFInstanceDeleteAll *toInstanceDeleteAll() override { return this; }
    void clearReferences() override;

    TDFDeletionList::Position listPosition = nullptr;
    // The instances alive when the record was read; none until the reader
    // gives the list.
    std::unique_ptr<TDFInstanceRefList> deletedInstances;

protected:
    TDFInstanceDeleteAll();
    ~TDFInstanceDeleteAll() override;
    friend class TDFFactory;
};

class TDFNote : public TDFTextObject {
public:
    TDFNote *toNote() override { return this; }
    void clearReferences() override;
    // The static text, then one blank and the own text, as far as present.
    virtual QString fullText() const;

    TDFRef<TDFObject> attachedTo;
    TDFNoteList::Position listPosition = nullptr;

protected:
    TDFNote();
    ~TDFNote() override;
    friend class TDFFactory;
};

class TDFGlyph : public TDFTextObject {
public:
    TDFGlyph *toGlyph() override { return this; }
    void clearReferences() override;
    virtual QString fullText() const;

    TDFRef<TDFObject> attachedTo;
    TDFGlyphList::Position listPosition = nullptr;
    const GlyphModel *glyphModel = nullptr;
    // The block current when the glyph was read (its glyph model's block).
    TDFDefinitionBlock *readBlock = nullptr;

protected:
    TDFGlyph();
    ~TDFGlyph() override;
    friend class TDFFactory;
};

class TDFSynchronisation : public TDFTextObject {
public:
    TDFSynchronisation *toSynchronisation() override { return this; }
    void clearReferences() override;

    // The synchronised instances in the order given (an entry may be none);
    // none until the reader gives the list.
    std::unique_ptr<TDFInstanceRefList> instances;
    TDFSynchronisationList::Position listPosition = nullptr;

protected:
    TDFSynchronisation();
    ~TDFSynchronisation() override;
    friend class TDFFactory;
};

class TDFAction : public TDFTextObject {
public:
    TDFAction *toAction() override { return this; }
    void clearReferences() override;

    TDFRef<TDFInstance> instance;
    TDFActionList::Position listPosition = nullptr;

protected:
    TDFAction();
    ~TDFAction() override;
    friend class TDFFactory;
};

class TDFLoopStart : public TDFObject {
public:
    TDFLoopStart *toLoopStart() override { return this; }
    void clearReferences() override;

    TDFRef<TDFInstance> instance;
    TDFRef<TDFLoopEnd> loopEnd;
    uint32_t iterations = 0;
    int32_t loopNumber = 0;
    TDFRef<TDFObject> firstObject;
    QString loopId; // dotted, such as 1.2
    TDFLoopStartList::Position listPosition = nullptr;

protected:
    TDFLoopStart();
    ~TDFLoopStart() override;
    friend class TDFFactory;
};

class TDFLoopEnd : public TDFObject {
public:
    TDFLoopEnd *toLoopEnd() override { return this; }
    void clearReferences() override;

    TDFRef<TDFInstance> instance;
    TDFRef<TDFLoopStart> loopStart;
    TDFRef<TDFObject> lastObject;
    TDFLoopEndList::Position listPosition = nullptr;

protected:
    TDFLoopEnd();
    ~TDFLoopEnd() override;
    friend class TDFFactory;
};

class TDFThreadInfo : public TDFObject {
public:
    TDFThreadInfo *toThreadInfo() override { return this; }
    // The text is the thread's name, held by the thread record.
    QString text() const override;
    void setText(const QString &s) override;
    void clearReferences() override;

    int32_t threadState = 0;
    int32_t priority = 0;
    TDFThreadInfoList::Position listPosition = nullptr;
    const ThreadState *threadStateModel = nullptr;
    TDFRef<TDFThread> thread;

protected:
    TDFThreadInfo();
    ~TDFThreadInfo() override;
    friend class TDFFactory;
};

class TDFNewTrace : public TDFObject {
public:
    virtual TDFNewTrace *toNewTrace() { return this; }

protected:
    TDFNewTrace();
    ~TDFNewTrace() override;
    friend class TDFFactory;
};

class TDFTriggerStart : public TDFObject {
public:
    TDFTriggerStart *toTriggerStart() override { return this; }
    void clearReferences() override;

    TDFRef<TDFInstance> instance;

protected:
    TDFTriggerStart();
    ~TDFTriggerStart() override;
    friend class TDFFactory;
};

class TDFTriggerStop : public TDFObject {
public:
    TDFTriggerStop *toTriggerStop() override { return this; }
    void clearReferences() override;

    TDFRef<TDFInstance> instance;

protected:
    TDFTriggerStop();
    ~TDFTriggerStop() override;
    friend class TDFFactory;
};

class TDFExternalTrigger : public TDFObject {
public:
    TDFExternalTrigger *toExternalTrigger() override { return this; }

protected:
    TDFExternalTrigger();
    ~TDFExternalTrigger() override;
    friend class TDFFactory;
};

// Objects taken out of the trace that may still be referenced. `discard`
// takes over the caller's registration reference and marks the object
// removed; `releaseRemoved`, called where no code still reads the fields of
// objects removed since the last call (the end of a flush, a reset, the
// reader's destruction), clears their outgoing references and drops the
// registration references. Objects still referenced stay readable, as
// tombstones, until their last reference goes.
class TDFRemovedObjects {
public:
    TDFRemovedObjects() = default;
    ~TDFRemovedObjects() { releaseRemoved(); }
    TDFRemovedObjects(const TDFRemovedObjects &) = delete;
    TDFRemovedObjects &operator=(const TDFRemovedObjects &) = delete;

    // `object` must be unlinked from every list already; null is ignored.
    void discard(TDFObject *object) {
        if (!object)
            return;
        assert(!object->removed && "object discarded twice");
        object->removed = true;
        mObjects.push_back(object);
    }
    void releaseRemoved();
    bool isEmpty() const { return mObjects.empty(); }

private:
    std::vector<TDFObject *> mObjects;
};

#endif
