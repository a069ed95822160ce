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
#include <cstring>

// Record fields formatted straight into room reserved in the part's buffer.
// A line reserves room for all of its fields at once; each function then
// writes one field at `p` without a bounds check and returns the end of what
// it wrote.
namespace TDFFormat {

constexpr size_t decimalRoom = 20; // 2^64 - 1
constexpr size_t numberRoom = 10;  // '0', eight hexadecimal digits, 'h'

// "00" "01" ... "99": two digits per division.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = char('0' + i / 10);
            text[2 * i + 1] = char('0' + i % 10);
        }
    }
};
inline constexpr DigitPairs digitPairs;

// "00" "01" ... "ff": the two hexadecimal digits of each byte.
struct HexPairs {
    char text[512];
    constexpr HexPairs() : text() {
        for (int i = 0; i < 256; ++i) {
            text[2 * i] = "0123456789abcdef"[i >> 4];
            text[2 * i + 1] = "0123456789abcdef"[i & 15];
        }
    }
};
inline constexpr HexPairs hexPairs;

inline constexpr uint64_t powersOfTen[20] = {1ull,
                                             10ull,
                                             100ull,
                                             1000ull,
                                             10000ull,
                                             100000ull,
                                             1000000ull,
                                             10000000ull,
                                             100000000ull,
                                             1000000000ull,
                                             10000000000ull,
                                             100000000000ull,
                                             1000000000000ull,
                                             10000000000000ull,
                                             100000000000000ull,
                                             1000000000000000ull,
                                             10000000000000000ull,
                                             100000000000000000ull,
                                             1000000000000000000ull,
                                             10000000000000000000ull};

inline unsigned decimalLength(uint64_t n) {
    // 1233 / 4096 is just above log10(2): an estimate from the bit length
    // that is exact or one too small.
    const unsigned bits = 64 - (unsigned)__builtin_clzll(n | 1);
    const unsigned estimate = (bits * 1233) >> 12;
    return estimate + ((n | 1) >= powersOfTen[estimate]);
}

// The digits of n in decimal, ending at `end`.
template <class T> inline void decimalDigits(T n, char *end) {
    while (n >= 100) {
        const unsigned pair = (unsigned)(n % 100);
        n /= 100;
        end -= 2;
        std::memcpy(end, digitPairs.text + 2 * pair, 2);
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, digitPairs.text + 2 * n, 2);
    } else {
        *--end = char('0' + n);
    }
}

// Below a million, the usual size of identifiers: the three digit pairs at
// once, without a loop, and the leading zeros shifted out. Writes eight
// bytes whatever the length: the room of a number covers them.
inline char *smallDecimal(char *p, uint32_t n) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // n / 10^4 in the upper half of a fixed-point number, the rest as its
    // fraction, from which each multiplication by 100 brings up a pair. The
    // constant is 2^32 / 10^4 rounded up: its error stays below 10^-4 of the
    // fraction for any n below a million, so no digit is off.
    const uint64_t whole = (uint64_t)n * 429497;
    const uint64_t middle = (whole & 0xffffffffu) * 100;
    const uint64_t last = (middle & 0xffffffffu) * 100;
    uint16_t pairs[3];
    std::memcpy(&pairs[0], digitPairs.text + 2 * (whole >> 32), 2);
    std::memcpy(&pairs[1], digitPairs.text + 2 * (middle >> 32), 2);
    std::memcpy(&pairs[2], digitPairs.text + 2 * (last >> 32), 2);
    const uint64_t x = (uint64_t)pairs[0] | (uint64_t)pairs[1] << 16 | (uint64_t)pairs[2] << 32;
    // The first digit that is not '0' (the last digit counts even if it is).
    const uint64_t values = (x - 0x303030303030ull) | (uint64_t)1 << 40;
    const unsigned zeros = (unsigned)__builtin_ctzll(values) / 8;
    const uint64_t digits = x >> (8 * zeros);
    std::memcpy(p, &digits, 8);
    return p + 6 - zeros;
#else
    const unsigned length = decimalLength(n);
    decimalDigits(n, p + length);
    return p + length;
#endif
}

inline char *decimal(char *p, uint64_t n) {
    if (n < 1000000)
        return smallDecimal(p, (uint32_t)n);
    const unsigned length = decimalLength(n);
    if (n <= 0xFFFFFFFFu)
        decimalDigits((uint32_t)n, p + length);
    else
        decimalDigits(n, p + length);
    return p + length;
}

// At least 20 bits, so five to eight hexadecimal digits, a '0' before a first
// digit that is a letter (the reader takes a token that starts with a letter
// for no number) and the 'h'. Writes eight digit bytes whatever the length:
// the room of a number covers them.
inline char *hexadecimal(char *p, uint32_t n) {
    const unsigned digits = (unsigned)(35 - __builtin_clz(n | 1)) / 4;
    *p = '0';
    p += (n >> (4 * (digits - 1))) >= 10;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The eight digits of n, the first in the lowest byte, then shifted so
    // that its leading zeros drop out.
    uint16_t pairs[4];
    std::memcpy(&pairs[0], hexPairs.text + 2 * (n >> 24), 2);
    std::memcpy(&pairs[1], hexPairs.text + 2 * ((n >> 16) & 0xff), 2);
    std::memcpy(&pairs[2], hexPairs.text + 2 * ((n >> 8) & 0xff), 2);
    std::memcpy(&pairs[3], hexPairs.text + 2 * (n & 0xff), 2);
    const uint64_t x = (uint64_t)pairs[0] | (uint64_t)pairs[1] << 16 | (uint64_t)pairs[2] << 32 |
                       (uint64_t)pairs[3] << 48;
    const uint64_t shifted = x >> (8 * (8 - digits));
    std::memcpy(p, &shifted, 8);
#else
    for (unsigned k = 0; k < digits; ++k)
        p[k] = "0123456789abcdef"[(n >> (4 * (digits - 1 - k))) & 15];
#endif
    p[digits] = 'h';
    return p + digits + 1;
}

// Numbers below 1000000 in decimal, larger ones in hexadecimal with "h".
inline char *number(char *p, uint32_t n) {
    return n < 1000000 ? smallDecimal(p, n) : hexadecimal(p, n);
}

template <size_t N> inline char *text(char *p, const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    return p + N - 1;
}

} // namespace TDFFormat

class TDFWriter {
public:
    // `fallbackBlock` is selected before a style record when the part has
    // selected no block yet: the reader resolves style numbers in the
    // configuration of the current block, and all blocks share one.
    explicit TDFWriter(TDFOutputStream &stream, TDFDefinitionBlock *fallbackBlock = nullptr);
    ~TDFWriter();
    TDFWriter(const TDFWriter &) = delete;
    TDFWriter &operator=(const TDFWriter &) = delete;

    // Room for one line of at most `n` bytes (n <= bufferSize), to fill
    // with the TDFFormat functions and hand back to `commit`. `lineRoom`
    // holds an opcode and up to four numbers of any kind.
    static constexpr size_t lineRoom = 3 + 4 * (TDFFormat::decimalRoom + 1);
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

#endif
