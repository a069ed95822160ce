#ifndef KELSPLIT_TDF_TDFFACTORY_H
#define KELSPLIT_TDF_TDFFACTORY_H

// The one place where trace objects, definition blocks, definitions, sources
// and thread records are created. It only allocates and sets the initial
// values; registering the result anywhere is the caller's business.
//
// Trace objects and thread records come back as a TDFRef that holds the new
// object's first reference: keep it in a TDFRef (a raw pointer taken from the
// temporary would outlive the object, and does not compile). Definitions and
// sources come back as plain pointers owned by the caller until they are
// handed to their block.

#include "tdf/tdf_db.h"
#include "tdf/tdfobjects.h"

class TDFFactory {
public:
    // The process-wide factory, created at first use.
    static TDFFactory *instance();

    virtual TDFRef<TDFNote> createNote();
    virtual TDFRef<TDFGlyph> createGlyph();
    virtual TDFRef<TDFSynchronisation> createSynchronisation();
    virtual TDFRef<TDFAction> createAction();
    virtual TDFRef<TDFLoopStart> createLoopStart();
    virtual TDFRef<TDFLoopEnd> createLoopEnd();
    virtual TDFRef<TDFInstance> createInstance();
    virtual TDFRef<TDFInstanceDelete> createInstanceDelete();
    virtual TDFRef<TDFInstanceDeleteAll> createInstanceDeleteAll();
    virtual TDFRef<TDFMessageReturn> createMessageReturn();
    virtual TDFRef<TDFMessageCall> createMessageCall();
    virtual TDFRef<TDFMessage> createMessage();
    virtual TDFRef<TDFDefinitionBlock> createDefinitionBlock();
    virtual TDFRef<TDFThreadInfo> createThreadInfo();
    virtual TDFRef<TDFThread> createThreadRecord();
    virtual TDFRef<TDFNewTrace> createNewTrace();
    virtual TDFRef<TDFExternalTrigger> createExternalTrigger();
    virtual TDFRef<TDFTriggerStart> createTriggerStart();
    virtual TDFRef<TDFTriggerStop> createTriggerStop();
    virtual TDFSource *createSource();
    virtual TDFDBObject *createDBObject(int32_t kind, uint32_t id, const QString &name);
    virtual TDFDBMessage *createDBMessage(uint32_t id, const QString &name);
    virtual TDFDBInstance *createDBInstance(uint32_t id, const InstanceType *instanceType,
                                            const QString &name);
    virtual TDFDBText *createDBText(uint32_t id, const QString &text);

protected:
    TDFFactory() = default;
    virtual ~TDFFactory() = default;
};

#endif
