#ifndef KELSPLIT_TDF_TDFREADER_RECORDS_H
#define KELSPLIT_TDF_TDFREADER_RECORDS_H

// Steps shared by the trace record handlers (tdfreader_records*.cpp).

#include "tdf/tdfreader.h"

// Drops a pending note or glyph: it leaves the trace as a removed object,
// which takes over the reference that the slot held.
template <class Annotation> void discardPending(TDFReader &reader, TDFRef<Annotation> &slot) {
    if (Annotation *annotation = slot) {
        annotation->ref();
        slot = nullptr;
        reader.removedObjects.discard(annotation);
    }
}

// Gives a new object the pending style and link, and clears both.
inline void takePendingStyleAndLink(TDFReader &reader, TDFObject *object) {
    object->ownStyle = reader.pendingStyle;
    object->linkText = reader.pendingLinkText;
    reader.pendingStyle = nullptr;
    reader.pendingLinkText = QString();
}

#endif
