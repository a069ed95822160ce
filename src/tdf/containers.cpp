#include "tdf/containers.h"

#include "tdf/tdf_db.h"
#include "tdf/tdfobjects.h"

uint32_t TDFInstanceHash::bucketOf(TDFInstance *const &instance) const {
    return instance->instanceId % bucketCount();
}

TDFInstance *TDFInstanceHash::find(uint32_t instanceId) const {
    return findIn(instanceId % bucketCount(),
                  [instanceId](TDFInstance *i) { return i->instanceId == instanceId; });
}

uint32_t TDF_USE_DBTraceIdHash::bucketOf(TDF_USE_DBTraceId *const &entry) const {
    return entry->sfNumber % bucketCount();
}

TDF_USE_DBTraceId *TDF_USE_DBTraceIdHash::find(uint32_t sfNumber) const {
    return findIn(sfNumber % bucketCount(),
                  [sfNumber](TDF_USE_DBTraceId *e) { return e->sfNumber == sfNumber; });
}

uint32_t TDFDBMessageHash::bucketOf(TDFDBMessage *const &model) const {
    return model->id % bucketCount();
}

TDFDBMessage *TDFDBMessageHash::find(uint32_t modelId) const {
    return findIn(modelId % bucketCount(), [modelId](TDFDBMessage *m) { return m->id == modelId; });
}

uint32_t TDFDBRefHash::bucketOfBlock(const TDFDefinitionBlock *block) const {
    // Objects are at least 4-byte aligned: drop the bits that never vary.
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(block) / 4) % bucketCount());
}

uint32_t TDFDBRefHash::bucketOf(TDFDBRef *const &entry) const {
    return bucketOfBlock(entry->block);
}

TDFDBRef *TDFDBRefHash::find(const TDFDefinitionBlock *block) const {
    return findIn(bucketOfBlock(block), [block](TDFDBRef *r) { return r->block == block; });
}
