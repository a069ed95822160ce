#include "tdf/tdfwrt.h"

#include "tcf/style.h"
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"

namespace {

// Digits of n in decimal, written backwards from `end`; returns the start.
char *decimalDigits(uint64_t n, char *end) {
    char *p = end;
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return p;
}

} // namespace

TDFWriter::TDFWriter(TDFOutputStream &stream, TDFDefinitionBlock *fallbackBlock)
    : stream(stream), fallbackBlock(fallbackBlock) {}

TDFWriter::~TDFWriter() { references.deleteElementsAndClear(); }

void TDFWriter::writeNumber(uint32_t n) {
    if (n < 1000000) {
        writeDecimal(n);
        return;
    }
    char buf[12];
    char *end = buf + sizeof buf;
    char *p = end;
    *--p = 'h';
    uint32_t v = n;
    do {
        *--p = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v != 0);
    // The reader takes a token that starts with a letter for no number.
    if (*p >= 'a')
        *--p = '0';
    stream.write(p, (size_t)(end - p));
}

void TDFWriter::writeDecimal(uint64_t n) {
    char buf[20];
    char *end = buf + sizeof buf;
    char *p = decimalDigits(n, end);
    stream.write(p, (size_t)(end - p));
}

void TDFWriter::writeString(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    const char *s = utf8.constData();
    const char *end = s + utf8.size();
    stream.put('"');
    const char *run = s;
    for (const char *p = s; p < end; ++p) {
        if (*p == '"' || *p == '\\') {
            stream.write(run, (size_t)(p - run));
            stream.put('\\');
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
    ref->number = nextReference++;
    references.insert(ref);
    literal("SF ");
    writeDecimal((uint32_t)ref->number);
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
    writePrefix(instance, instance->definition->block);
    literal("NI ");
    writeNumber(instance->definition->id);
    put(' ');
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
    setCurrentInstance(instance);
}

void TDFWriter::writeCompletion(TDFObject *attachedTo) {
    TDFInstance *instance = attachedTo ? named(attachedTo->toInstance()) : nullptr;
    literal("CI ");
    writeInstanceRef(instance);
    put('\n');
    currentInstance = instance;
}

bool TDFWriter::claimCreatingMessage(const TDFMessage *message) {
    auto inserted = creatingMessagesWritten.emplace(message, TDFRef<TDFMessage>());
    if (!inserted.second)
        return false;
    // Held so that the address cannot be reused by another message in this part.
    inserted.first->second = const_cast<TDFMessage *>(message);
    return true;
}
