#ifndef KELSPLIT_REFERENCE_WRITER_H
#define KELSPLIT_REFERENCE_WRITER_H

// The reference engine's writer (see reference/splitter.h): the product's
// engine has its own, split::TDFWriter.
//
// Writes trace objects back as record lines of one part file. Besides each
// object's own record it emits what a reader of the part needs before it:
// the SF / CS lines that select the object's definition block, the CI line of
// the instance the record happens in, and the LK, ST and TM lines that the
// record takes over.

#include "tdf/containers.h"
#include "tdf/tdfformat.h"
#include "tdf/tdfobjects.h"
#include "tdf/tdfoutput.h"
#include "tdf/tdfref.h"

#include <QString>
#include <cstdint>
#include <cstring>

class ReferenceWriter {
public:
    // `fallbackBlock` is selected before a style record when the part has
    // selected no block yet: the reader resolves style numbers in the
    // configuration of the current block, and all blocks share one.
    explicit ReferenceWriter(TDFOutputStream &stream, TDFDefinitionBlock *fallbackBlock = nullptr);
    ~ReferenceWriter();
    ReferenceWriter(const ReferenceWriter &) = delete;
    ReferenceWriter &operator=(const ReferenceWriter &) = delete;

    // Room for one line of at most `n` bytes (n <= bufferSize), to fill
    // with the TDFFormat functions and hand back to `commit`.
    static constexpr size_t lineRoom = TDFFormat::lineRoom;
    char *room(size_t n) { return stream.reserve(n); }
    void commit(const char *end) { stream.commit(end); }

    // Numbers below 1000000 in decimal, larger ones in hexadecimal with "h".
    void writeNumber(uint32_t n) { commit(TDFFormat::number(room(TDFFormat::numberRoom), n)); }
    void writeDecimal(uint64_t n) { commit(TDFFormat::decimal(room(TDFFormat::decimalRoom), n)); }
    // A quoted string, with a backslash before every quote and backslash.
    void writeString(const QString &text);
    // An instance operand: its identifier, or 0 for none and for an instance
    // that has left the trace.
    void writeInstanceRef(TDFInstance *instance);
    static char *instanceRef(char *p, const TDFInstance *instance) {
        return (instance != nullptr && !instance->removed)
                   ? TDFFormat::number(p, instance->instanceId)
                   : TDFFormat::text(p, "0");
    }
    void writeBytes(const char *data, size_t n) { stream.write(data, n); }
    template <size_t N> void literal(const char (&text)[N]) { stream.literal(text); }
    void put(char c) { stream.put(c); }

    // The selections and the records an object takes over are written for
    // nearly every object, and mostly there is nothing to write: that test
    // is made here, the lines elsewhere.
    bool selectBlock(TDFDefinitionBlock *block) {
        if (block == nullptr || block == currentBlock)
            return false;
        switchBlock(block);
        return true;
    }
    bool selectInstance(TDFInstance *instance) {
        TDFInstance *target = named(instance);
        // Once the current instance has left the trace the part no longer
        // knows it, so whatever comes next is stated again.
        const bool currentGone = currentInstance != nullptr && currentInstance->removed;
        if (!currentGone && target == currentInstance.get())
            return false;
        switchInstance(target);
        return true;
    }
    void writeLink(const TDFObject *o) {
        if (!o->linkText.isEmpty())
            writeLinkLine(o);
    }
    void writeStyle(const TDFObject *o) {
        if (o->ownStyle != nullptr)
            writeStyleLine(o);
    }
    void writeTime(const TDFObject *o) {
        if (objectTimes)
            writeTimeLine(o->time);
    }
    // Block selection (when there is a block), link, style and time.
    void writePrefix(const TDFObject *o, TDFDefinitionBlock *block) {
        writeHead(o, block);
        writeTime(o);
    }
    // writeTime, then room(lineRoom) for the record line: in one room where
    // the buffer has it for both, as nearly every record comes after a time.
    char *recordRoom(const TDFObject *o) {
        return objectTimes ? timedRecordRoom(o->time) : room(lineRoom);
    }
    // writePrefix, then the room of the record line.
    char *beginRecord(const TDFObject *o, TDFDefinitionBlock *block) {
        writeHead(o, block);
        return recordRoom(o);
    }
    // beginRecord for an ME or MR line: after the block, the TI line that
    // makes `thread` the running one, where the part runs another. A reader
    // pairs a return only with a message of its running thread.
    char *beginThreadRecord(const TDFObject *o, TDFDefinitionBlock *block, TDFThread *thread) {
        selectBlock(block);
        if (thread != nullptr && thread != threadWritten.get())
            writeThreadLine(thread);
        writeLink(o);
        writeStyle(o);
        return recordRoom(o);
    }
    void writeTextRef(const TDFTextObject *o);
    void writeAttachedNote(const TDFNote *note) {
        if (note != nullptr)
            writeNoteLine(note);
    }
    // The GL line of a glyph, with the records it needs before it.
    void writeGlyphRecord(const TDFGlyph *glyph);
    void writeInstanceDeclaration(TDFInstance *instance);
    // The NI line of an instance that has a static instance.
    void writeDeclarationLine(const TDFInstance *instance);
    // The CI line that completes a note or a glyph: always written.
    void writeCompletion(TDFObject *attachedTo);

    // For a walk that writes object after object from all over the heap (the
    // head of a part), in two steps some objects apart: the object's own
    // memory that its write reads (its first three cache lines), then, once
    // that is in the cache, the objects the write reads through it.
    static void prefetchObject(const TDFObject *o) {
        const char *memory = reinterpret_cast<const char *>(o);
        __builtin_prefetch(memory);
        __builtin_prefetch(memory + 64);
        __builtin_prefetch(memory + 128);
    }
    static void prefetchReferences(const TDFObject *o);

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
    // The thread that the TI lines written so far make a reader of the part
    // run; none at the start of the part.
    TDFRef<TDFThread> threadWritten;
    bool objectTimes = false;

private:
    // Longer texts are converted to UTF-8 first, so that a line never asks
    // for more room than the buffer has.
    static constexpr qsizetype directStringLength = 4096;
    // The CI line of an instance (or of none).
    void writeSelection(const TDFInstance *instance);
    void switchBlock(TDFDefinitionBlock *block);
    void switchInstance(TDFInstance *target);
    void writeLinkLine(const TDFObject *o);
    void writeStyleLine(const TDFObject *o);
    void writeTimeLine(uint64_t time);
    // The time line at `p`, returning its end; `p` has room for `timeLineRoom`.
    char *timeLine(char *p, uint64_t time);
    static constexpr size_t timeLineRoom = 32;
    char *timedRecordRoom(uint64_t time);
    void writeNoteLine(const TDFNote *note);
    void writeThreadLine(TDFThread *thread);
    // What a record's prefix writes before its time: block, link and style.
    void writeHead(const TDFObject *o, TDFDefinitionBlock *block) {
        selectBlock(block);
        writeLink(o);
        writeStyle(o);
    }

    // The last time line up to the last four digits of its low half: times
    // grow by small steps, so most lines differ from the one before only
    // there. `timeTop` is the time without those digits, or none.
    uint64_t timeTop = ~uint64_t(0);
    char timeHead[24] = {}; // copied whole
    size_t timeHeadLength = 0;

    TDFDBRefHash references;
    // The reference numbers of blocks already introduced, in front of
    // `references`: a head switches blocks from one object to the next, and
    // a lookup in the hash costs a division.
    struct KnownBlock {
        const TDFDefinitionBlock *block = nullptr;
        int32_t number = 0;
    };
    static constexpr unsigned knownBlockBits = 4;
    KnownBlock knownBlocks[1u << knownBlockBits];
    static size_t knownBlockSlot(const TDFDefinitionBlock *block) {
        return (size_t)(((uint64_t)(uintptr_t)block * 0x9E3779B97F4A7C15ull) >>
                        (64 - knownBlockBits));
    }
    TDFDefinitionBlock *currentBlock = nullptr;
    int32_t nextReference = 1;
    TDFDefinitionBlock *fallbackBlock;
    // Unique over the run, so that a message's claimedBy names one writer.
    uint64_t serial;
};

// Writes the object as record lines of the writer's part; kinds that have no
// record of their own (deletions of all instances, definition blocks,
// thread-information entries, new-trace markers) write nothing.
void writeRecord(const TDFObject *object, ReferenceWriter &writer);

#endif
