/*
 * Formats trace objects as text lines in the output buffer of one part. A line is built by taking
 * room, filling it through a raw pointer and committing its end, so a piece must be committed
 * before the next one takes room. The writer remembers which block, instance and thread the lines
 * so far have selected, and the selection tests in the header compare against that before calling
 * the methods here. A block is selected before the record whose numbers refer to it. Time lines
 * reuse the text of the previous one where they can.
 */
#include "reference/writer.h"

#include "tcf/style.h"
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"

#include <cstring>

namespace {
uint64_t lastWriterSerial = 0;
}

ReferenceWriter::ReferenceWriter(TDFOutputStream &stream, TDFDefinitionBlock *fallbackBlock)
    : stream(stream), fallbackBlock(fallbackBlock), serial(++lastWriterSerial) {}

ReferenceWriter::~ReferenceWriter() {
    // The entries allocated in switchBlock belong to this hash.
    references.deleteElementsAndClear();
}

void ReferenceWriter::writeString(const QString &text) {
    // Plain ASCII, the usual text, goes straight into the buffer: at most a
    // backslash per character and the quotes.
    const qsizetype length = text.size();
    if (length <= directStringLength) {
        const QChar *s = text.constData();
        // Worst case, every character is escaped: 3 characters need 8 bytes, 4096 need 8194.
        char *p = room(2 * (size_t)length + 2);
        *p++ = '"';
        qsizetype k = 0;
        for (; k < length && s[k].unicode() < 0x80; ++k) {
            const char c = (char)s[k].unicode();
            if (c == '"' || c == '\\')
                *p++ = '\\';
            *p++ = c;
        }
        if (k == length) {
            *p++ = '"';
            commit(p);
            return;
        }
        // Other text is converted below; nothing of it was committed.
    }
    const QByteArray utf8 = text.toUtf8();
    const char *s = utf8.constData();
    const char *end = s + utf8.size();
    stream.put('"');
    // `run` marks the first byte not yet written. At a quote or backslash the bytes before it go
    // out, then a backslash, and the character itself starts the next run: a"b goes out as a, then
    // \, then "b. The bytes of multi-byte UTF-8 characters are 0x80 or above, so none is mistaken
    // for either.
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

void ReferenceWriter::writeInstanceRef(TDFInstance *instance) {
    commit(instanceRef(room(TDFFormat::numberRoom), instance));
}

void ReferenceWriter::switchBlock(TDFDefinitionBlock *block) {
    currentBlock = block;
    // Two blocks may fall on the same one of the 16 slots. The later one then replaces the
    // earlier, which is found again through `references`, so a collision costs a lookup but never
    // a second SF line.
    KnownBlock &known = knownBlocks[knownBlockSlot(block)];
    if (known.block != block) {
        if (TDFDBRef *ref = references.find(block)) {
            known.block = block;
            known.number = ref->number;
        }
    }
    if (known.block == block) {
        char *p = room(lineRoom);
        p = TDFFormat::text(p, "CS ");
        p = TDFFormat::decimal(p, (uint32_t)known.number);
        *p++ = '\n';
        commit(p);
        return;
    }
    // First use in this part: the SF line ties the block to a number, counted from 1, by which
    // later CS lines select it again.
    TDFDBRef *ref = new TDFDBRef;
    ref->block = block;
    ref->number = nextReference++;
    references.insert(ref);
    known.block = block;
    known.number = ref->number;
    literal("SF ");
    writeDecimal((uint32_t)ref->number);
    const int32_t n = block->configuration ? block->configuration->idLength() : 0;
    for (int32_t k = 0; k < n; ++k) {
        put(' ');
        // The configuration sets how many numbers follow, and missing ones become 0: with a length
        // of 4 and three stored values, the fourth is 0.
        writeNumber(k < (int32_t)block->identification.size() ? block->identification[k] : 0);
    }
    put('\n');
}

void ReferenceWriter::switchInstance(TDFInstance *target) {
    currentInstance = target;
    writeSelection(target);
}

void ReferenceWriter::writeLinkLine(const TDFObject *o) {
    literal("LK ");
    writeString(o->link());
    put('\n');
}

void ReferenceWriter::writeStyleLine(const TDFObject *o) {
    if (currentBlock == nullptr && fallbackBlock != nullptr)
        selectBlock(fallbackBlock);
    char *p = room(lineRoom);
    p = TDFFormat::text(p, "ST ");
    p = TDFFormat::decimal(p, (uint32_t)o->ownStyle->number());
    *p++ = '\n';
    commit(p);
}

char *ReferenceWriter::timeLine(char *p, uint64_t time) {
    // The longest head is "TM ", a high half, a space, a '0' and four digits;
    // the last four digits, the 'h' and the line feed are stored as 8 bytes.
    static_assert(
        3 + TDFFormat::numberRoom + 1 + 5 <= sizeof timeHead && sizeof timeHead <= timeLineRoom &&
            3 + TDFFormat::numberRoom + 1 + 5 + 8 <= timeLineRoom &&
            3 + 2 * (TDFFormat::numberRoom + 1) <= timeLineRoom && timeLineRoom <= lineRoom,
        "a time line fits its room");
    const uint32_t low = (uint32_t)time;
    // Equal upper 48 bits mean equal text up to the last four digits. After 0x123456 the kept head
    // is "TM 12", so 0x123458 needs only "3458h" and the line feed.
    if ((time >> 16) == timeTop) {
        std::memcpy(p, timeHead, sizeof timeHead);
        p += timeHeadLength;
        uint16_t pairs[2];
        std::memcpy(&pairs[0], TDFFormat::hexPairs.text + 2 * ((low >> 8) & 0xff), 2);
        std::memcpy(&pairs[1], TDFFormat::hexPairs.text + 2 * (low & 0xff), 2);
        // These shifts rely on little-endian order to put the digits first in memory. Six of the
        // eight bytes are text; the two zero bytes lie past the returned end.
        const uint64_t tail = (uint64_t)pairs[0] | (uint64_t)pairs[1] << 16 | (uint64_t)'h' << 32 |
                              (uint64_t)'\n'
                                  << 40;
        std::memcpy(p, &tail, 8);
        return p + 6;
    }
    char *const start = p;
    p = TDFFormat::text(p, "TM ");
    const uint32_t high = (uint32_t)(time >> 32);
    // The high half appears only when it is not zero: 0x100000005 becomes "TM 1 5".
    if (high != 0) {
        p = TDFFormat::number(p, high);
        *p++ = ' ';
    }
    p = TDFFormat::number(p, low);
    *p++ = '\n';
    // From 2^20 on the low half is hexadecimal with more than four digits,
    // the digits before its last four set by the time without them.
    if (low >= 0x100000) {
        timeTop = time >> 16;
        timeHeadLength = (size_t)(p - start) - 6;
        // Copies 24 bytes even from a shorter line, which is why `p` must have the full
        // `timeLineRoom`.
        std::memcpy(timeHead, start, sizeof timeHead);
    } else {
        // No head is kept here because the form can change under one `timeTop`: 999999 is decimal
        // and 1000000 hexadecimal, yet both give 15 when shifted. The marker cannot match, as a
        // shifted time has at most 48 bits.
        timeTop = ~uint64_t(0);
    }
    return p;
}

void ReferenceWriter::writeTimeLine(uint64_t time) {
    commit(timeLine(room(lineRoom), time));
}

// In the joint case the time line is still uncommitted on return; the caller's commit at the end
// of its record line covers both.
char *ReferenceWriter::timedRecordRoom(uint64_t time) {
    // Where the buffer holds the longest time line and a record line, the
    // buffer would not have been written out before either of them.
    if (char *p = stream.spareRoom(timeLineRoom + lineRoom))
        return timeLine(p, time);
    writeTimeLine(time);
    return room(lineRoom);
}

void ReferenceWriter::writeThreadLine(TDFThread *thread) {
    // A reader takes TI only in a definition block.
    if (currentBlock == nullptr)
        return;
    // Set only when the line is really written. After the return above, the thread still counts as
    // unwritten and the next ME or MR record tries again.
    threadWritten = thread;
    char *p = room(lineRoom);
    p = TDFFormat::text(p, "TI ");
    p = TDFFormat::number(p, (uint32_t)thread->threadId);
    p = TDFFormat::text(p, " 1 ");
    p = TDFFormat::number(p, (uint32_t)thread->runningPriority);
    if (!thread->runningName.isNull()) {
        *p++ = ' ';
        // writeString takes its own room, so the line so far is committed first and one byte is
        // taken afterwards for the line feed.
        commit(p);
        writeString(thread->runningName);
        p = room(1);
    }
    *p++ = '\n';
    commit(p);
}

void ReferenceWriter::writeTextRef(const TDFTextObject *o) {
    if (o->definition != nullptr)
        writeDecimal(o->definition->id);
    else
        writeString(o->ownText);
}

void ReferenceWriter::writeNoteLine(const TDFNote *note) {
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

void ReferenceWriter::writeGlyphRecord(const TDFGlyph *glyph) {
    // Without a definition the glyph goes in the block it was read in; with neither, the current
    // block stays selected.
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

void ReferenceWriter::writeDeclarationLine(const TDFInstance *instance) {
    // The definition must not be null; both callers test it first.
    char *p = beginRecord(instance, instance->definition->block);
    p = TDFFormat::text(p, "NI ");
    p = TDFFormat::number(p, instance->definition->id);
    *p++ = ' ';
    p = TDFFormat::number(p, instance->instanceId);
    if (instance->nameGiven) {
        *p++ = ' ';
        commit(p);
        writeString(instance->ownText);
        p = room(1);
    }
    *p++ = '\n';
    commit(p);
}

void ReferenceWriter::writeInstanceDeclaration(TDFInstance *instance) {
    if (instance->definition != nullptr)
        writeDeclarationLine(instance);
    setCurrentInstance(instance);
}

void ReferenceWriter::writeCompletion(TDFObject *attachedTo) {
    TDFInstance *instance = attachedTo ? named(attachedTo->toInstance()) : nullptr;
    // Written directly, since selectInstance would skip the line when the instance is already
    // current. Without an instance, or with a removed one, it reads "CI 0".
    writeSelection(instance);
    currentInstance = instance;
}

void ReferenceWriter::writeSelection(const TDFInstance *instance) {
    char *p = room(lineRoom);
    p = TDFFormat::text(p, "CI ");
    p = instanceRef(p, instance);
    *p++ = '\n';
    commit(p);
}

bool ReferenceWriter::claimCreatingMessage(const TDFMessage *message) {
    if (message->claimedBy == serial)
        return false;
    // The claim is stored in the message, so nothing needs resetting between parts: after writer 7
    // claims it, 7 gets false, while writer 8 can claim it anew.
    message->claimedBy = serial;
    return true;
}
