/*
 * Creates objects whose constructors are reserved for this factory, each call returning a new one
 * with its type's initial values. Trace objects and blocks go through TDFObject's operator new,
 * which may reuse freed memory from unlocked pools, so creation must not run on two threads at
 * once. Definitions and sources use the ordinary heap.
 */
#include "tdf/tdffactory.h"

// The static is built during the first call and shared by all later ones.
TDFFactory *TDFFactory::instance() {
    static TDFFactory factory;
    return &factory;
}

TDFRef<TDFNote> TDFFactory::createNote() {
    return new TDFNote();
}
TDFRef<TDFGlyph> TDFFactory::createGlyph() {
    return new TDFGlyph();
}
TDFRef<TDFSynchronisation> TDFFactory::createSynchronisation() {
    return new TDFSynchronisation();
}
TDFRef<TDFAction> TDFFactory::createAction() {
    return new TDFAction();
}
TDFRef<TDFLoopStart> TDFFactory::createLoopStart() {
    return new TDFLoopStart();
}
TDFRef<TDFLoopEnd> TDFFactory::createLoopEnd() {
    return new TDFLoopEnd();
}
TDFRef<TDFInstance> TDFFactory::createInstance() {
    return new TDFInstance();
}
TDFRef<TDFInstanceDelete> TDFFactory::createInstanceDelete() {
    return new TDFInstanceDelete();
}
TDFRef<TDFInstanceDeleteAll> TDFFactory::createInstanceDeleteAll() {
    return new TDFInstanceDeleteAll();
}
TDFRef<TDFMessageReturn> TDFFactory::createMessageReturn() {
    return new TDFMessageReturn();
}
TDFRef<TDFMessageCall> TDFFactory::createMessageCall() {
    return new TDFMessageCall();
}
TDFRef<TDFMessage> TDFFactory::createMessage() {
    return new TDFMessage();
}
TDFRef<TDFDefinitionBlock> TDFFactory::createDefinitionBlock() {
    return new TDFDefinitionBlock();
}
// While the new object has no thread, its text() is null and setText() has no effect.
TDFRef<TDFThreadInfo> TDFFactory::createThreadInfo() {
    return new TDFThreadInfo();
}
TDFRef<TDFThread> TDFFactory::createThreadRecord() {
    return new TDFThread();
}
TDFRef<TDFNewTrace> TDFFactory::createNewTrace() {
    return new TDFNewTrace();
}
TDFRef<TDFExternalTrigger> TDFFactory::createExternalTrigger() {
    return new TDFExternalTrigger();
}
TDFRef<TDFTriggerStart> TDFFactory::createTriggerStart() {
    return new TDFTriggerStart();
}
TDFRef<TDFTriggerStop> TDFFactory::createTriggerStop() {
    return new TDFTriggerStop();
}

// Starts as PlainText; until it is placed in a block's source, link() of that block's definitions
// returns null without caching.
TDFSource *TDFFactory::createSource() {
    return new TDFSource();
}

// The kind is stored unchecked, and the result is a bare base object without the fields of a
// message or instance.
TDFDBObject *TDFFactory::createDBObject(int32_t kind, uint32_t id, const QString &name) {
    return new TDFDBObject(kind, id, name);
}

TDFDBMessage *TDFFactory::createDBMessage(uint32_t id, const QString &name) {
    return new TDFDBMessage(id, name);
}

// The type pointer is kept, not copied, and may be null: style() then falls back to null.
TDFDBInstance *TDFFactory::createDBInstance(uint32_t id, const InstanceType *instanceType,
                                            const QString &name) {
    return new TDFDBInstance(id, instanceType, name);
}

TDFDBText *TDFFactory::createDBText(uint32_t id, const QString &text) {
    return new TDFDBText(id, text);
}
