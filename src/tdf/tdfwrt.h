#ifndef KELSPLIT_TDF_TDFWRT_H
#define KELSPLIT_TDF_TDFWRT_H

// Writes trace objects back as record lines of one part file. Besides each
// object's own record it emits what a reader of the part needs before it:
// the SF / CS lines that select the object's definition block, the CI line of
// the instance the record happens in, and the LK, ST and TM lines that the
// record takes over.

#include "tdf/containers.h"
#include "tdf/tdfobjects.h"
#include "tdf/tdfoutput.h"
#include "tdf/tdfref.h"

#include <QString>
#include <cstdint>

class TDFWriter {
public:
    // `fallbackBlock` is selected before a style record when the part has
    // selected no block yet: the reader resolves style numbers in the
    // configuration of the current block, and all blocks share one.
    explicit TDFWriter(TDFOutputStream &stream, TDFDefinitionBlock *fallbackBlock = nullptr);
    ~TDFWriter();
    TDFWriter(const TDFWriter &) = delete;
    TDFWriter &operator=(const TDFWriter &) = delete;

    // Numbers below 1000000 in decimal, larger ones in hexadecimal with "h".
    void writeNumber(uint32_t n);
    void writeDecimal(uint64_t n);
    // A quoted string, with a backslash before every quote and backslash.
    void writeString(const QString &text);
    // An instance operand: its identifier, or 0 for none and for an instance
    // that has left the trace.
    void writeInstanceRef(TDFInstance *instance);
    void writeBytes(const char *data, size_t n) { stream.write(data, n); }
    template <size_t N> void literal(const char (&text)[N]) { stream.literal(text); }
    void put(char c) { stream.put(c); }

    bool selectBlock(TDFDefinitionBlock *block);
    bool selectInstance(TDFInstance *instance);
    void writeLink(const TDFObject *o);
    void writeStyle(const TDFObject *o);
    void writeTime(const TDFObject *o);
    void writeTextRef(const TDFTextObject *o);
    // Block selection (when there is a block), link, style and time.
    void writePrefix(const TDFObject *o, TDFDefinitionBlock *block);
    void writeAttachedNote(const TDFNote *note);
    // The GL line of a glyph, with the records it needs before it.
    void writeGlyphRecord(const TDFGlyph *glyph);
    void writeInstanceDeclaration(TDFInstance *instance);
    // The NI line of an instance that has a static instance.
    void writeDeclarationLine(const TDFInstance *instance);
    // The CI line that completes a note or a glyph: always written.
    void writeCompletion(TDFObject *attachedTo);

    // A message that created its receiver is written once per part, by
    // whichever comes first, itself or its instance; true the first time.
    bool claimCreatingMessage(const TDFMessage *message);

    // The instance as a reader of the part knows it: none once the context
    // update has taken it out of the trace.
    static TDFInstance *named(TDFInstance *instance) {
        return (instance != nullptr && !instance->removed) ? instance : nullptr;
    }
    // Current instance as a reader of the part is left by a record. It may
    // be one that has left the trace (the sender a return goes back to): the
    // next selection is then written whatever it selects.
    void setCurrentInstance(TDFInstance *instance) { currentInstance = instance; }

    TDFOutputStream &stream;
    TDFRef<TDFInstance> currentInstance;
    bool objectTimes = false;

private:
    TDFDBRefHash references;
    TDFDefinitionBlock *currentBlock = nullptr;
    int32_t nextReference = 1;
    TDFDefinitionBlock *fallbackBlock;
    // Unique over the run, so that a message's claimedBy names one writer.
    uint64_t serial;
};

#endif
