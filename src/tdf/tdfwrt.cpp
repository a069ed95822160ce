/*
 * Turns trace objects into text record lines on one output stream, writing ahead of a record the
 * lines it depends on. Notes and instance declarations go through writePrefix (block, link, style,
 * time) and then add their own opcode and operands, while glyphs make the same steps without a
 * style line. The current block, the current instance and the table of numbered blocks persist
 * between calls, so the select functions write a line only when the selection changes. Calls must
 * therefore come in the order in which the part is to be read.
 */
#include "tdf/tdfwrt.h"

#include "tcf/style.h"
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"

#include <cstring>

namespace {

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
constexpr DigitPairs digitPairs;

// "00" "01" ... "ff": two hexadecimal digits per step.
struct HexPairs {
    char text[512];
    constexpr HexPairs() : text() {
        for (int i = 0; i < 256; ++i) {
            text[2 * i] = "0123456789abcdef"[i >> 4];
            text[2 * i + 1] = "0123456789abcdef"[i & 15];
        }
    }
};
constexpr HexPairs hexPairs;

constexpr uint64_t powersOfTen[20] = {1ull,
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

unsigned decimalLength(uint64_t n) {
    // 1233 / 4096 is just above log10(2): an estimate from the bit length
    // that is exact or one too small.
    const unsigned bits = 64 - (unsigned)__builtin_clzll(n | 1);
    // For 999 and 1000 alike, bits is 10 and the estimate 3; the comparison with powersOfTen[3]
    // then gives 3 and 4. Zero is treated as 1 and has length 1. At 64 bits the estimate is 19,
    // the last index of the table.
    const unsigned estimate = (bits * 1233) >> 12;
    return estimate + ((n | 1) >= powersOfTen[estimate]);
}

// Writes the digits of n in decimal ending at `end`.
template <class T> void putDecimal(T n, char *end) {
    // Digits come out from the right, so the caller must know the length beforehand to place
    // `end`. 12345 is stored as 45, then 23, then the single 1; zero skips the loop and becomes
    // one '0'.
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

} // namespace

namespace {
// Incremented before use, so the first writer gets 1 and a serial of 0 belongs to no writer.
uint64_t lastWriterSerial = 0;
}

TDFWriter::TDFWriter(TDFOutputStream &stream, TDFDefinitionBlock *fallbackBlock)
    : stream(stream), fallbackBlock(fallbackBlock), serial(++lastWriterSerial) {}

TDFWriter::~TDFWriter() {
    // The entries that selectBlock allocates stay in this table until the writer goes.
    references.deleteElementsAndClear();
}

void TDFWriter::writeNumber(uint32_t n) {
    // This branch also keeps zero away from __builtin_clz below, whose result is undefined for it.
    if (n < 1000000) {
        writeDecimal(n);
        return;
    }
    // At least 20 bits, so five to eight hexadecimal digits, a '0' before a
    // first digit that is a letter (the reader takes a token that starts with
    // a letter for no number) and the 'h'.
    const unsigned digits = (unsigned)(35 - __builtin_clz(n)) / 4;
    // 1000000 is f4240 in hexadecimal: 20 bits, five digits, and a leading f, so the token becomes
    // 0f4240h, seven characters long.
    const bool letterFirst = (n >> (4 * (digits - 1))) >= 10;
    char *out = stream.reserve(10);
    // Starts at the place of the 'h' and moves left, as the pairs are taken from the low end of n.
    char *p = out + letterFirst + digits;
    *p = 'h';
    uint32_t v = n;
    unsigned k = digits;
    for (; k >= 2; k -= 2, v >>= 8) {
        p -= 2;
        std::memcpy(p, hexPairs.text + 2 * (v & 0xFF), 2);
    }
    // An odd digit count leaves the top digit over: f4240 yields 40, 42 and then this lone f.
    if (k != 0)
        *--p = "0123456789abcdef"[v & 15];
    if (letterFirst)
        *out = '0';
    stream.advance(letterFirst + digits + 1);
}

void TDFWriter::writeDecimal(uint64_t n) {
    const unsigned length = decimalLength(n);
    char *out = stream.reserve(20);
    // Values that fit are divided as 32-bit numbers, which is cheaper than 64-bit division; the
    // digits are the same.
    if (n <= 0xFFFFFFFFu)
        putDecimal((uint32_t)n, out + length);
    else
        putDecimal(n, out + length);
    stream.advance(length);
}

void TDFWriter::writeString(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    const char *s = utf8.constData();
    const char *end = s + utf8.size();
    stream.put('"');
    const char *run = s;
    // Unescaped stretches are copied in one go. Looking at single bytes is enough, because no byte
    // of a multi-byte UTF-8 sequence equals a quote or a backslash.
    for (const char *p = s; p < end; ++p) {
        if (*p == '"' || *p == '\\') {
            stream.write(run, (size_t)(p - run));
            stream.put('\\');
            // The new run begins at the escaped character itself, so it goes out right after its
            // backslash with the next write.
            run = p;
        }
    }
    stream.write(run, (size_t)(end - run));
    stream.put('"');
}

void TDFWriter::writeInstanceRef(TDFInstance *instance) {
    instance = named(instance);
    if (instance != nullptr)
        writeNumber(instance->instanceId);
    else
        put('0');
}

// Returns true if a line was written. A null block means that the record needs none and leaves the
// selection alone.
bool TDFWriter::selectBlock(TDFDefinitionBlock *block) {
    if (block == nullptr || block == currentBlock)
        return false;
    currentBlock = block;
    if (TDFDBRef *ref = references.find(block)) {
        literal("CS ");
        writeDecimal((uint32_t)ref->number);
        put('\n');
        return true;
    }
    TDFDBRef *ref = new TDFDBRef;
    ref->block = block;
    // Numbers follow the order of first use in this writer; a later return to the block needs just
    // "CS" and this number.
    ref->number = nextReference++;
    references.insert(ref);
    literal("SF ");
    writeDecimal((uint32_t)ref->number);
    // The configuration fixes how many fields are written: with a length of 3, an identification
    // of 5 7 is padded to "5 7 0", and a longer one is cut.
    const int32_t n = block->configuration ? block->configuration->idLength() : 0;
    for (int32_t k = 0; k < n; ++k) {
        put(' ');
        writeNumber(k < (int32_t)block->identification.size() ? block->identification[k] : 0);
    }
    put('\n');
    return true;
}

bool TDFWriter::selectInstance(TDFInstance *instance) {
    TDFInstance *target = named(instance);
    // Once the current instance has left the trace the part no longer
    // knows it, so whatever comes next is stated again.
    const bool currentGone = currentInstance != nullptr && currentInstance->removed;
    // If the current instance was removed and the target is null, "CI 0" is still written.
    if (!currentGone && target == currentInstance.get())
        return false;
    currentInstance = target;
    literal("CI ");
    writeInstanceRef(target);
    put('\n');
    return true;
}

void TDFWriter::writeLink(const TDFObject *o) {
    if (o->linkText.isEmpty())
        return;
    literal("LK ");
    writeString(o->link());
    put('\n');
}

void TDFWriter::writeStyle(const TDFObject *o) {
    if (o->ownStyle == nullptr)
        return;
    if (currentBlock == nullptr && fallbackBlock != nullptr)
        selectBlock(fallbackBlock);
    literal("ST ");
    writeDecimal((uint32_t)o->ownStyle->number());
    put('\n');
}

void TDFWriter::writeTime(const TDFObject *o) {
    if (!objectTimes)
        return;
    literal("TM ");
    // The high half appears only when it is nonzero: time 0x100000005 gives "TM 1 5", time 5 gives
    // "TM 5".
    const uint32_t high = (uint32_t)(o->time >> 32);
    if (high != 0) {
        writeNumber(high);
        put(' ');
    }
    writeNumber((uint32_t)o->time);
    put('\n');
}

void TDFWriter::writeTextRef(const TDFTextObject *o) {
    if (o->definition != nullptr)
        writeDecimal(o->definition->id);
    else
        writeString(o->ownText);
}

void TDFWriter::writePrefix(const TDFObject *o, TDFDefinitionBlock *block) {
    // The block goes first because style numbers are resolved through the current block. The
    // record has to follow directly, since it takes over the lines written here.
    if (block != nullptr)
        selectBlock(block);
    writeLink(o);
    writeStyle(o);
    writeTime(o);
}

void TDFWriter::writeAttachedNote(const TDFNote *note) {
    if (note == nullptr)
        return;
    writePrefix(note, note->definition ? note->definition->block : nullptr);
    literal("NO ");
    writeTextRef(note);
    // A note may carry a text of its own besides its static text.
    if (note->definition != nullptr && !note->ownText.isNull()) {
        put(' ');
        writeString(note->ownText);
    }
    put('\n');
}

void TDFWriter::writeGlyphRecord(const TDFGlyph *glyph) {
    // A glyph without a definition falls back on its readBlock for the selection.
    TDFDefinitionBlock *block = glyph->definition ? glyph->definition->block : glyph->readBlock;
    if (block != nullptr)
        selectBlock(block);
    writeLink(glyph);
    writeTime(glyph);
    literal("GL ");
    writeDecimal((uint32_t)(glyph->glyphModel ? glyph->glyphModel->number() : 0));
    if (glyph->definition != nullptr) {
        put(' ');
        writeDecimal(glyph->definition->id);
        if (!glyph->ownText.isNull()) {
            put(' ');
            writeString(glyph->ownText);
        }
    } else if (!glyph->ownText.isNull()) {
        put(' ');
        writeString(glyph->ownText);
    }
    put('\n');
}

void TDFWriter::writeDeclarationLine(const TDFInstance *instance) {
    // The definition is used unchecked here, so callers must make sure that the instance has one.
    writePrefix(instance, instance->definition->block);
    literal("NI ");
    writeNumber(instance->definition->id);
    put(' ');
    // Writes the identifier directly, not through writeInstanceRef, which would put 0 for a
    // removed instance.
    writeNumber(instance->instanceId);
    if (instance->nameGiven) {
        put(' ');
        writeString(instance->ownText);
    }
    put('\n');
}

void TDFWriter::writeInstanceDeclaration(TDFInstance *instance) {
    if (instance->definition != nullptr)
        writeDeclarationLine(instance);
    // No CI line is written for this, so a following selectInstance of the same instance stays
    // silent unless it has been removed.
    setCurrentInstance(instance);
}

void TDFWriter::writeCompletion(TDFObject *attachedTo) {
    TDFInstance *instance = attachedTo ? named(attachedTo->toInstance()) : nullptr;
    literal("CI ");
    writeInstanceRef(instance);
    put('\n');
    // Stored although the line above was written unconditionally, so that the next selectInstance
    // compares against what the reader was last told.
    currentInstance = instance;
}

bool TDFWriter::claimCreatingMessage(const TDFMessage *message) {
    if (message->claimedBy == serial)
        return false;
    // Stamping the serial instead of a flag lets a later writer claim the same message without any
    // reset in between.
    message->claimedBy = serial;
    return true;
}
