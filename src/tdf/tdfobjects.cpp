#include "tdf/tdfobjects.h"

#include "tcf/tcf.h"
#include "tdf/tdf_db.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

// --- TDFObject ---------------------------------------------------------------

namespace {

constexpr size_t objectGrain = 16;
constexpr size_t objectClasses = 33; // sizes up to 512 bytes
#if KELSPLIT_NODE_POOL
struct FreeObject {
    FreeObject *next;
};
FreeObject *freeObjects[objectClasses] = {};

// New objects are cut from large blocks, one after the other, rather than
// asked of the allocator one by one: a head written from ten thousand live
// objects then reads a few huge pages instead of thousands of small ones
// (the pages' address translations were a large part of its cache misses).
// Blocks are kept for the whole run, as freed objects are; each begins with
// the address of the one before, so that all stay reachable.
constexpr size_t blockSize = size_t(2) << 20;
void *lastBlock = nullptr;
char *blockFree = nullptr;
size_t blockLeft = 0;

void *cutFromBlock(size_t bytes) {
    if (blockLeft < bytes) {
        void *block = std::aligned_alloc(blockSize, blockSize);
        if (block == nullptr)
            throw std::bad_alloc();
        // Only a hint: the kernel may back the block with small pages.
        madvise(block, blockSize, MADV_HUGEPAGE);
        *static_cast<void **>(block) = lastBlock;
        lastBlock = block;
        blockFree = static_cast<char *>(block) + objectGrain;
        blockLeft = blockSize - objectGrain;
    }
    void *p = blockFree;
    blockFree += bytes;
    blockLeft -= bytes;
    return p;
}
#endif

} // namespace

void *TDFObject::operator new(size_t size) {
#if KELSPLIT_NODE_POOL
    const size_t c = (size + objectGrain - 1) / objectGrain;
    if (c < objectClasses) {
        if (FreeObject *f = freeObjects[c]) {
            freeObjects[c] = f->next;
            return f;
        }
        return cutFromBlock(c * objectGrain);
    }
#endif
    return ::operator new(size);
}

void TDFObject::operator delete(void *p, size_t size) noexcept {
#if KELSPLIT_NODE_POOL
    const size_t c = (size + objectGrain - 1) / objectGrain;
    if (c < objectClasses) {
        FreeObject *f = static_cast<FreeObject *>(p);
        f->next = freeObjects[c];
        freeObjects[c] = f;
        return;
    }
#else
    (void)size;
#endif
    ::operator delete(p);
}

QString TDFObject::text() const {
    return ownText;
}
QString TDFObject::link() const {
    return linkText;
}
Style *TDFObject::style() const {
    return ownStyle;
}
void TDFObject::setText(const QString &s) {
    ownText = s;
}

void TDFObject::clearReferences() {
    attachedNote.reset();
    attachedGlyph.reset();
}

// Objects with a definition take the link and style it gives when they have
// none of their own.
template <class D> static QString linkOrDefinitions(const QString &linkText, D *definition) {
    if (!linkText.isNull())
        return linkText;
    return definition ? definition->link() : QString();
}

template <class D> static Style *styleOrDefinitions(Style *own, const D *definition) {
    if (own)
        return own;
    return definition ? definition->style() : nullptr;
}

// --- Text objects ------------------------------------------------------------

QString TDFTextObject::text() const {
    return definition ? definition->name : ownText;
}

QString TDFTextObject::link() const {
    return linkOrDefinitions(linkText, definition);
}

Style *TDFTextObject::style() const {
    return styleOrDefinitions(ownStyle, definition);
}

// Shared by notes and glyphs: the static text, a blank, the own text.
static QString combinedText(const TDFDBText *definition, const QString &own) {
    if (!definition)
        return own;
    if (own.isNull())
        return definition->name;
    return definition->name + QLatin1Char(' ') + own;
}

TDFNote::TDFNote() : TDFTextObject(TDFType::Note) {}
TDFNote::~TDFNote() = default;
QString TDFNote::fullText() const {
    return combinedText(definition, ownText);
}
void TDFNote::clearReferences() {
    attachedTo.reset();
    TDFTextObject::clearReferences();
}

TDFGlyph::TDFGlyph() : TDFTextObject(TDFType::Glyph) {}
TDFGlyph::~TDFGlyph() = default;
QString TDFGlyph::fullText() const {
    return combinedText(definition, ownText);
}
void TDFGlyph::clearReferences() {
    attachedTo.reset();
    TDFTextObject::clearReferences();
}

TDFSynchronisation::TDFSynchronisation() : TDFTextObject(TDFType::Synchronisation) {}
TDFSynchronisation::~TDFSynchronisation() = default;
void TDFSynchronisation::clearReferences() {
    if (instances)
        instances->clear();
    TDFTextObject::clearReferences();
}

TDFAction::TDFAction() : TDFTextObject(TDFType::Action) {}
TDFAction::~TDFAction() = default;
void TDFAction::clearReferences() {
    instance.reset();
    TDFTextObject::clearReferences();
}

// --- Instances ---------------------------------------------------------------

TDFInstance::TDFInstance() : TDFObject(TDFType::Instance) {}
TDFInstance::~TDFInstance() = default;

QString TDFInstance::link() const {
    return linkOrDefinitions(linkText, definition);
}

Style *TDFInstance::style() const {
    return styleOrDefinitions(ownStyle, definition);
}

void TDFInstance::setText(const QString &s) {
    ownText = s;
    // An empty name is a name too: only null leaves the name to be generated.
    if (!s.isNull())
        nameGiven = true;
}

void TDFInstance::setDefinition(TDFDBInstance *s, bool generateName) {
    definition = s;
    if (s)
        occurrence = s->occurrenceCounter++;
    else
        occurrence = 0;
    if (!nameGiven) {
        ownText = QString();
        if (generateName && s && s->instanceType)
            ownText = s->instanceType->displayName(occurrence, s->name);
    }
}

void TDFInstance::clearReferences() {
    waitingMessages.clear();
    waitingMessages.shrink_to_fit();
    deletion.reset();
    creatingMessage.reset();
    previousIncarnation.reset();
    TDFObject::clearReferences();
}

// --- Messages ----------------------------------------------------------------

TDFMessage::TDFMessage() : TDFObject(TDFType::Message) {}
TDFMessage::~TDFMessage() = default;

QString TDFMessage::link() const {
    return linkOrDefinitions(linkText, definition);
}

Style *TDFMessage::style() const {
    return styleOrDefinitions(ownStyle, definition);
}

void TDFMessage::clearReferences() {
    sender.reset();
    receiver.reset();
    messageReturn.reset();
    call.reset();
    thread.reset();
    threadInfo.reset();
    TDFObject::clearReferences();
}

TDFMessageCall::TDFMessageCall() : TDFObject(TDFType::MessageCall) {}
TDFMessageCall::~TDFMessageCall() = default;
void TDFMessageCall::clearReferences() {
    message.reset();
    TDFObject::clearReferences();
}

TDFMessageReturn::TDFMessageReturn() : TDFObject(TDFType::MessageReturn) {}
TDFMessageReturn::~TDFMessageReturn() = default;
void TDFMessageReturn::clearReferences() {
    message.reset();
    deletion.reset();
    threadInfo.reset();
    TDFObject::clearReferences();
}

// --- Deletions ---------------------------------------------------------------

TDFInstanceDelete::TDFInstanceDelete() : TDFInstanceDeleteAbstract(TDFType::InstanceDelete) {}
TDFInstanceDelete::~TDFInstanceDelete() = default;
void TDFInstanceDelete::clearReferences() {
    instance.reset();
    destructorReturn.reset();
    TDFObject::clearReferences();
}

TDFInstanceDeleteAll::TDFInstanceDeleteAll()
    : TDFInstanceDeleteAbstract(TDFType::InstanceDeleteAll) {}
TDFInstanceDeleteAll::~TDFInstanceDeleteAll() = default;
void TDFInstanceDeleteAll::clearReferences() {
    if (deletedInstances)
        deletedInstances->clear();
    TDFObject::clearReferences();
}

// --- Loops, threads, triggers ------------------------------------------------

TDFLoopStart::TDFLoopStart() : TDFObject(TDFType::LoopStart) {}
TDFLoopStart::~TDFLoopStart() = default;
void TDFLoopStart::clearReferences() {
    instance.reset();
    loopEnd.reset();
    firstObject.reset();
    TDFObject::clearReferences();
}

TDFLoopEnd::TDFLoopEnd() : TDFObject(TDFType::LoopEnd) {}
TDFLoopEnd::~TDFLoopEnd() = default;
void TDFLoopEnd::clearReferences() {
    instance.reset();
    loopStart.reset();
    lastObject.reset();
    TDFObject::clearReferences();
}

TDFThreadInfo::TDFThreadInfo() : TDFObject(TDFType::ThreadInfo) {}
TDFThreadInfo::~TDFThreadInfo() = default;
QString TDFThreadInfo::text() const {
    return thread ? thread->name : QString();
}
void TDFThreadInfo::setText(const QString &s) {
    if (thread)
        thread->name = s;
}
void TDFThreadInfo::clearReferences() {
    thread.reset();
    TDFObject::clearReferences();
}

TDFNewTrace::TDFNewTrace() : TDFObject(TDFType::NewTrace) {}
TDFNewTrace::~TDFNewTrace() = default;

TDFTriggerStart::TDFTriggerStart() : TDFObject(TDFType::TriggerStart) {}
TDFTriggerStart::~TDFTriggerStart() = default;
void TDFTriggerStart::clearReferences() {
    instance.reset();
    TDFObject::clearReferences();
}

TDFTriggerStop::TDFTriggerStop() : TDFObject(TDFType::TriggerStop) {}
TDFTriggerStop::~TDFTriggerStop() = default;
void TDFTriggerStop::clearReferences() {
    instance.reset();
    TDFObject::clearReferences();
}

TDFExternalTrigger::TDFExternalTrigger() : TDFObject(TDFType::ExternalTrigger) {}
TDFExternalTrigger::~TDFExternalTrigger() = default;

// --- Removed objects ---------------------------------------------------------

void TDFRemovedObjects::releaseRemoved() {
    // Every entry still holds its registration reference here, so clearing
    // the references of one cannot free another entry under our feet.
    for (TDFObject *o : mObjects)
        o->clearReferences();
    std::vector<TDFObject *> released;
    released.swap(mObjects);
    for (TDFObject *o : released)
        o->unref();
    // Keep the buffer for the next flush.
    released.clear();
    if (mObjects.capacity() < released.capacity())
        mObjects.swap(released);
}
