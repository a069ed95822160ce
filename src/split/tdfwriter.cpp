// The record lines of each object of the context, and the records a part
// needs before them: the SF / CS lines that select a definition block, the
// CI line of the instance a record happens in, the TI line of the thread a
// message runs on, and the LK, ST and TM lines a record takes over.

#include "split/tdfsplit.h"

#include "tcf/style.h"
#include "tcf/tcf.h"
#include "tdf/tdf_db.h"
#include "tdf/tdfformat.h"

namespace split {

namespace {

// The serial given to the newest writer. Each writer takes the next value, starting with 1, and
// marks a message that created its receiver by storing its own serial in claimedBy. A later writer
// has another serial, so the marks need no reset between writers.
uint64_t lastWriterSerial = 0;
constexpr size_t lineRoom = TDFFormat::lineRoom;

// Null for a record without definition, so the callers need no test of their own.
TDFDefinitionBlock *blockOf(const TDFDBObject *definition) {
    return definition != nullptr ? definition->block : nullptr;
}

} // namespace

TDFWriter::TDFWriter(TDFSplitter &engine, TDFOutputStream &stream,
                       TDFDefinitionBlock *fallbackBlock)
    : engine(engine), stream(stream), fallbackBlock(fallbackBlock), serial(++lastWriterSerial) {}

// An instance that has left the pool becomes the empty reference, so that gone and none compare
// alike and are both written as 0.
Ref TDFWriter::named(Ref instance) const {
    return engine.instancesPool.alive(instance) ? instance : Ref();
}

void TDFWriter::writeNumber(uint32_t n) {
    // The digits are formatted straight into the reserved room, and the returned end pointer tells
    // commit how much of it counts. Unlike writeDecimal, this form turns to hexadecimal from 2^20
    // on.
    stream.commit(TDFFormat::number(stream.reserve(TDFFormat::numberRoom), n));
}

void TDFWriter::writeDecimal(uint64_t n) {
    stream.commit(TDFFormat::decimal(stream.reserve(TDFFormat::decimalRoom), n));
}

void TDFWriter::writeText(TextView text) {
    stream.put('"');
    stream.write(text.data, text.size);
    stream.put('"');
}

void TDFWriter::writeInstanceRef(Ref instance) {
    // The reference is looked up here, so an instance that is gone comes out as 0 without a check
    // by the caller.
    const Instance *i = engine.instancesPool.get(instance);
    char *p = stream.reserve(16);
    if (i != nullptr) {
        // All 16 bytes are copied whatever the length of the id, which is why 16 are reserved. The
        // pointer then moves by the real size, and what follows overwrites the rest.
        std::memcpy(p, i->idText.text, 16);
        p += i->idText.size;
    } else {
        *p++ = '0';
    }
    stream.commit(p);
}

void TDFWriter::writeTextRef(const TDFDBText *definition, TextStore::Handle text) {
    // A static text is named by its id, which counts in the block of its definition, so that block
    // has to be selected before. Otherwise the text itself is written, and handle 0 gives an empty
    // pair of quotes.
    if (definition != nullptr)
        writeDecimal(definition->id);
    else
        writeText(text != 0 ? engine.texts.view(text) : TextView{"", 0});
}

void TDFWriter::selectInstance(Ref instance) {
    const Ref target = named(instance);
    // Once the current instance has left the trace the part no longer
    // knows it, so whatever comes next is stated again.
    const bool currentGone = currentInstance && !engine.instancesPool.alive(currentInstance);
    if (!currentGone && target == currentInstance)
        return;
    // The state is set to the resolved target, not to the reference passed in, so it matches what
    // the CI line tells the reader: for an instance that is gone, none.
    currentInstance = target;
    writeSelection(target);
}

void TDFWriter::writeSelection(Ref instance) {
    stream.literal("CI ");
    writeInstanceRef(instance);
    stream.put('\n');
}

void TDFWriter::switchBlock(TDFDefinitionBlock *block) {
    // The block must not be null. The first selection in a part writes SF with a new number and
    // the identification; later ones write CS with that number. If nextReference stands at 3, a
    // new block gets SF 3, and coming back to it gives CS 3.
    currentBlock = block;
    const uint32_t index = engine.blockIndex(block);
    if (index >= references.size())
        references.resize(index + 1, 0);
    // Taken after the resize, which may move the elements. The 0 that fills new entries means that
    // the block has no number yet, so 0 cannot serve as a reference number.
    int32_t &number = references[index];
    if (number != 0) {
        char *p = stream.reserve(lineRoom);
        p = TDFFormat::text(p, "CS ");
        p = TDFFormat::decimal(p, (uint32_t)number);
        *p++ = '\n';
        stream.commit(p);
        return;
    }
    number = nextReference++;
    stream.literal("SF ");
    writeDecimal((uint32_t)number);
    // The configuration decides how many values follow, and missing ones are filled with 0: a
    // length of 3 with an identification of just 5 gives "5 0 0". A block without configuration
    // gets none.
    const int32_t n = block->configuration ? block->configuration->idLength() : 0;
    for (int32_t k = 0; k < n; ++k) {
        stream.put(' ');
        writeNumber(k < (int32_t)block->identification.size() ? block->identification[k] : 0);
    }
    stream.put('\n');
}

void TDFWriter::writeLink(TextStore::Handle link) {
    if (link == 0)
        return;
    // A stored text may still be empty, so the handle alone does not decide. In both cases no LK
    // line is written.
    const TextView text = engine.texts.view(link);
    if (text.isEmpty())
        return;
    stream.literal("LK ");
    writeText(text);
    stream.put('\n');
}

void TDFWriter::writeStyle(const Style *style) {
    if (style == nullptr)
        return;
    // Applies just while the part has no block selected yet. Otherwise the ST line lands in the
    // block that is current, so a caller with a block of its own selects it before the style.
    if (currentBlock == nullptr && fallbackBlock != nullptr)
        selectBlock(fallbackBlock);
    char *p = stream.reserve(lineRoom);
    p = TDFFormat::text(p, "ST ");
    p = TDFFormat::decimal(p, (uint32_t)style->number());
    *p++ = '\n';
    stream.commit(p);
}

// The thread a message runs on, stated when it is not the one stated last,
// so that a reader of the part pairs each return with its own call.
void TDFWriter::writeThread(uint32_t thread) {
    // Threads count from 1 and 0 means none, hence the index less one below. When no block is
    // current, threadWritten stays as it is, so the next message on this thread tries again.
    if (thread == 0 || thread == threadWritten || currentBlock == nullptr)
        return;
    const TDFSplitter::Thread &t = engine.threadRecords[thread - 1];
    stream.literal("TI ");
    writeNumber(t.id);
    stream.literal(" 1 ");
    writeNumber(t.priority);
    if (t.runningName != 0) {
        stream.put(' ');
        writeText(engine.texts.view(t.runningName));
    }
    stream.put('\n');
    threadWritten = thread;
}

char *TDFWriter::timeLineAt(char *p, uint64_t time) {
    // Writes a TM line at p and returns its end. The caller must have reserved lineRoom, as the
    // copies below may write past that end. Nothing is committed here, so the caller can go on in
    // the same room.
    const uint32_t low = (uint32_t)time;
    // Times often differ in their last four hexadecimal digits alone, so the line up to them is
    // kept in timeHead. After 123456h the time 12789Ah has the same upper part, 12h: the kept head
    // is copied, and just 789A, the h and the line end are new.
    if ((time >> 16) == timeTop) {
        std::memcpy(p, timeHead, sizeof timeHead);
        p += timeHeadLength;
        uint16_t pairs[2];
        // The table holds two characters for each byte value, so byte 78h is found at offset 240.
        std::memcpy(&pairs[0], TDFFormat::hexPairs.text + 2 * ((low >> 8) & 0xff), 2);
        std::memcpy(&pairs[1], TDFFormat::hexPairs.text + 2 * (low & 0xff), 2);
        // On a little-endian machine the shifts put the four digits, the h and the line end in
        // this order in memory. Eight bytes are stored but six count, hence the step of 6.
        const uint64_t tail = (uint64_t)pairs[0] | (uint64_t)pairs[1] << 16 |
                              (uint64_t)'h' << 32 | (uint64_t)'\n' << 40;
        std::memcpy(p, &tail, 8);
        return p + 6;
    }
    char *const start = p;
    p = TDFFormat::text(p, "TM ");
    const uint32_t high = (uint32_t)(time >> 32);
    // A time that fits 32 bits is written as one number; a larger one as its upper half, a space
    // and its lower half.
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
        // The 6 bytes left out are the last four digits, the h and the line end, the same ones the
        // short way above writes anew.
        timeHeadLength = (size_t)(p - start) - 6;
        std::memcpy(timeHead, start, sizeof timeHead);
    } else {
        // A smaller low half is written in decimal, where no such head can be reused. All ones
        // matches no time, because a time shifted right by 16 has at most 48 bits, so the next
        // line is formatted in full.
        timeTop = ~uint64_t(0);
    }
    return p;
}

void TDFWriter::timeLine(uint64_t time) {
    stream.commit(timeLineAt(stream.reserve(lineRoom), time));
}

// The usual message of a part's body, read on the line just before: a
// model, no note or glyph, a receiver that it did not create. False, with
// nothing written, for any other.
bool TDFWriter::writeUsualMessage(const Message &m) {
    const Instance *receiver = engine.instancesPool.get(m.receiver);
    // All tests come before the first output, so that writeBody can still take the full way. A
    // receiver whose creating message is alive goes there too, because that message has to be
    // claimed to be written once per part.
    if (m.definition == nullptr || m.attachedNote || m.attachedGlyph ||
        (m.receiver && receiver == nullptr) ||
        (receiver != nullptr && receiver->creatingMessage &&
         engine.messagesPool.alive(receiver->creatingMessage)))
        return false;
    // The common case, the sender already being current, is settled here without a call. A sender
    // that is gone is turned into none by selectInstance.
    if (m.sender != currentInstance || (currentInstance && !engine.instancesPool.alive(currentInstance)))
        selectInstance(m.sender);
    TDFDefinitionBlock *block = m.definition->block;
    if (block != currentBlock)
        switchBlock(block);
    if (m.thread != 0 && m.thread != threadWritten)
        writeThread(m.thread);
    if (m.link != 0)
        writeLink(m.link);
    if (m.style != nullptr)
        writeStyle(m.style);
    // Room for two lines, the TM line and the message. Until the commit nothing else may write to
    // the stream, so the CI, block, TI, LK and ST lines come before this.
    char *p = stream.reserve(2 * lineRoom);
    if (objectTimes)
        p = timeLineAt(p, m.time);
    // The line from the texts of its model and receiver, whole words at a time.
    const TDFSplitter::ModelLines &lines = engine.modelLines[m.modelIndex];
    // The whole array is copied, a fixed size, and the pointer moves by the part in use; the
    // receiver then overwrites the surplus.
    std::memcpy(p, lines.message, sizeof lines.message);
    p += lines.messageSize;
    if (receiver != nullptr) {
        std::memcpy(p, receiver->idText.text, 16);
        p += receiver->idText.size;
    } else {
        *p++ = '0';
    }
    if (m.call) {
        // The call id is left out when the call is no longer in its pool.
        if (const MessageCall *c = engine.callsPool.get(m.call)) {
            *p++ = ' ';
            p = TDFFormat::decimal(p, c->callId);
        }
    }
    if (m.text != 0) {
        *p++ = ' ';
        // writeText writes to the stream itself, so what is formatted so far is committed first,
        // and room for the line end is reserved anew.
        stream.commit(p);
        writeText(engine.texts.view(m.text));
        p = stream.reserve(1);
    }
    *p++ = '\n';
    stream.commit(p);
    // After a message the reader stands in the receiver, so a message this instance sends next
    // needs no CI line.
    currentInstance = receiver != nullptr ? m.receiver : Ref();
    return true;
}

// The usual return of a part's body: of a message with a model, without
// glyph.
bool TDFWriter::writeUsualReturn(const MessageReturn &ret) {
    // When the message is gone, writeReturn takes over and writes the record with 0 as its model.
    const Message *m = engine.messagesPool.get(ret.message);
    if (m == nullptr || m->definition == nullptr || ret.attachedGlyph)
        return false;
    TDFDefinitionBlock *block = m->definition->block;
    if (block != currentBlock)
        switchBlock(block);
    if (m->thread != 0 && m->thread != threadWritten)
        writeThread(m->thread);
    if (ret.link != 0)
        writeLink(ret.link);
    if (ret.style != nullptr)
        writeStyle(ret.style);
    char *p = stream.reserve(2 * lineRoom);
    if (objectTimes)
        p = timeLineAt(p, ret.time);
    const TDFSplitter::ModelLines &lines = engine.modelLines[m->modelIndex];
    std::memcpy(p, lines.ret, sizeof lines.ret);
    p += lines.retSize;
    stream.commit(p);
    // A return leads back to the sender. It is stored even if it is gone, since selectInstance
    // tests for that and then states the selection again.
    currentInstance = m->sender;
    return true;
}

void TDFWriter::writeBody(AnyRef object) {
    // The object is reached by its slot alone, without a check that it is alive, so the reference
    // must be to one that still exists. Whatever the two short ways refuse is written by write.
    if (object.kind == Kind::Message) {
        if (writeUsualMessage(engine.messagesPool.slot(object.ref.slot)))
            return;
    } else if (object.kind == Kind::MessageReturn) {
        if (writeUsualReturn(engine.returnsPool.slot(object.ref.slot)))
            return;
    }
    write(object);
}

// ---------------------------------------------------------------------------
// Objects

[[gnu::noinline]] void TDFWriter::write(AnyRef object) {
    switch (object.kind) {
    case Kind::Instance:
        writeInstance(object.ref);
        return;
    case Kind::Message:
        writeMessage(object.ref);
        return;
    case Kind::MessageCall:
        writeCall(object.ref);
        return;
    case Kind::MessageReturn:
        writeReturn(object.ref);
        return;
    case Kind::InstanceDelete:
        writeDeletion(object.ref);
        return;
    case Kind::Note:
        writeNote(object.ref);
        return;
    case Kind::Glyph:
        writeGlyph(object.ref);
        return;
    case Kind::None:
        return;
    default:
        writeOther(object.ref);
        return;
    }
}

void TDFWriter::writeInstance(Ref r) {
    // The creating message comes first, the NI line after it, and the instance is current at the
    // end.
    const Instance &i = engine.instancesPool[r];
    // A message that created its receiver is written once per part: by its
    // instance if that comes first.
    if (Message *m = engine.messagesPool.get(i.creatingMessage)) {
        if (m->claimedBy != serial) {
            m->claimedBy = serial;
            writeMessageRecord(*m);
        }
    }
    if (i.definition != nullptr)
        writeDeclarationLine(i);
    currentInstance = r;
}

void TDFWriter::writeMessage(Ref r) {
    Message &m = engine.messagesPool[r];
    // If writer 7 has written the receiving instance, claimedBy is 7 and the message is passed
    // over here; writer 8 finds 7 and writes it again in its own part. Other messages are not
    // claimed.
    if (engine.isCreatingMessage(m, r)) {
        if (m.claimedBy == serial)
            return;
        m.claimedBy = serial;
    }
    writeMessageRecord(m);
}

void TDFWriter::writeMessageRecord(Message &m) {
    // The sender is selected first, so that the lines of an attached note or glyph fall between
    // its selection and the message. The block is selected after them, because a note or glyph may
    // have switched to another.
    selectInstance(m.sender);
    if (const Note *n = engine.notesPool.get(m.attachedNote))
        writeNoteLine(*n);
    if (const Glyph *g = engine.glyphsPool.get(m.attachedGlyph))
        writeGlyphLine(*g);
    // Without a model the message is written as it was read, in the block it
    // was read in, so that reading the part reports the same problem.
    selectBlock(m.definition != nullptr ? m.definition->block : m.readBlock);
    writeThread(m.thread);
    writeLink(m.link);
    writeStyle(m.style);
    writeTime(m.time);
    char *p = stream.reserve(lineRoom);
    if (m.definition != nullptr) {
        const TDFSplitter::ModelLines &lines = engine.modelLines[m.modelIndex];
        std::memcpy(p, lines.message, sizeof lines.message);
        p += lines.messageSize;
    } else {
        p = TDFFormat::text(p, "ME ");
        p = TDFFormat::number(p, m.modelId);
        *p++ = ' ';
    }
    const Instance *receiver = engine.instancesPool.get(m.receiver);
    if (receiver != nullptr) {
        std::memcpy(p, receiver->idText.text, 16);
        p += receiver->idText.size;
    } else {
        *p++ = '0';
    }
    if (const MessageCall *c = engine.callsPool.get(m.call)) {
        *p++ = ' ';
        p = TDFFormat::decimal(p, c->callId);
    }
    if (m.text != 0) {
        *p++ = ' ';
        stream.commit(p);
        writeText(engine.texts.view(m.text));
        p = stream.reserve(1);
    }
    *p++ = '\n';
    stream.commit(p);
    // Follows the receiver operand above: where 0 was written, no instance is current.
    currentInstance = named(m.receiver);
}

void TDFWriter::writeCall(Ref r) {
    const MessageCall &c = engine.callsPool[r];
    const Message *m = engine.messagesPool.get(c.message);
    // A sender operand of 0 means the reader's current instance, so a call
    // without sender is written where no instance is current.
    if (m != nullptr && !named(m->sender))
        selectInstance(Ref());
    writeTime(c.time);
    const TDFDBMessage *model = m != nullptr ? m->definition : nullptr;
    if (model != nullptr)
        selectBlock(model->block);
    char *p = stream.reserve(lineRoom);
    p = TDFFormat::text(p, "MC ");
    p = TDFFormat::decimal(p, c.callId);
    if (model != nullptr) {
        *p++ = ' ';
        p = TDFFormat::decimal(p, model->id);
    }
    if (m != nullptr) {
        // The sender is stated just when it differs from the current instance. For call 12 of
        // model 40, sent by instance 8, the line is "MC 12 40" if 8 is current and "MC 12 40 8" if
        // not. The current instance stays the same.
        const Ref sender = named(m->sender);
        if (sender != currentInstance) {
            *p++ = ' ';
            const Instance *s = engine.instancesPool.get(sender);
            p = s != nullptr ? TDFFormat::number(p, s->id) : TDFFormat::text(p, "0");
        }
    }
    *p++ = '\n';
    stream.commit(p);
}

void TDFWriter::writeReturn(Ref r) {
    const MessageReturn &ret = engine.returnsPool[r];
    const Message *m = engine.messagesPool.get(ret.message);
    const TDFDBMessage *model = m != nullptr ? m->definition : nullptr;
    if (const Glyph *g = engine.glyphsPool.get(ret.attachedGlyph))
        writeGlyphLine(*g);
    // Comes after the glyph line, which may have selected another block, because the model id
    // below counts in the block of the model.
    selectBlock(blockOf(model));
    if (m != nullptr)
        writeThread(m->thread);
    writeLink(ret.link);
    writeStyle(ret.style);
    writeTime(ret.time);
    char *p = stream.reserve(lineRoom);
    p = TDFFormat::text(p, "MR ");
    p = TDFFormat::number(p, model != nullptr ? model->id : 0);
    *p++ = '\n';
    stream.commit(p);
    if (m != nullptr)
        currentInstance = m->sender;
}

void TDFWriter::writeDeletion(Ref r) {
    const InstanceDelete &d = engine.deletionsPool[r];
    const TDFDBMessage *model = nullptr;
    // The model is found by way of the destructor's return and its message. If either is gone, the
    // DI line carries the instance id alone.
    if (const MessageReturn *ret = engine.returnsPool.get(d.destructorReturn))
        if (const Message *m = engine.messagesPool.get(ret->message))
            model = m->definition;
    if (model != nullptr)
        selectBlock(model->block);
    writeStyle(d.style);
    writeTime(d.time);
    char *p = stream.reserve(lineRoom);
    p = TDFFormat::text(p, "DI ");
    // The id comes from the deletion record itself, so the line can be written after the instance
    // has left its pool.
    p = TDFFormat::number(p, d.instanceId);
    if (model != nullptr) {
        *p++ = ' ';
        p = TDFFormat::decimal(p, model->id);
    }
    *p++ = '\n';
    stream.commit(p);
    // The reader leaves the instance it deletes.
    if (d.instance && currentInstance == d.instance)
        currentInstance = Ref();
}

void TDFWriter::writeNoteLine(const Note &n) {
    // The block comes first because a static note is named by its id there: NO 12, or NO 12 "abc"
    // with a text of its own. Without definition the line is NO "abc".
    selectBlock(blockOf(n.definition));
    writeLink(n.link);
    writeStyle(n.style);
    writeTime(n.time);
    stream.literal("NO ");
    writeTextRef(n.definition, n.text);
    // A note may carry a text of its own besides its static text.
    if (n.definition != nullptr && n.text != 0) {
        stream.put(' ');
        writeText(engine.texts.view(n.text));
    }
    stream.put('\n');
}

void TDFWriter::writeGlyphLine(const Glyph &g) {
    // A glyph without definition belongs to the block it was read in. If neither is known, the
    // current block is kept.
    TDFDefinitionBlock *block = g.definition != nullptr ? g.definition->block : g.readBlock;
    if (block != nullptr)
        selectBlock(block);
    writeLink(g.link);
    writeTime(g.time);
    stream.literal("GL ");
    writeDecimal((uint32_t)(g.glyphModel != nullptr ? g.glyphModel->number() : 0));
    if (g.definition != nullptr) {
        stream.put(' ');
        writeDecimal(g.definition->id);
    }
    if (g.text != 0) {
        stream.put(' ');
        writeText(engine.texts.view(g.text));
    }
    stream.put('\n');
}

void TDFWriter::writeCompletion(AnyRef attachedTo) {
    // An attachment to nothing, or to an instance that is gone, gives CI 0. The line is written
    // even if that instance is current already, which selectInstance would not do.
    const Ref instance = attachedTo.kind == Kind::Instance ? named(attachedTo.ref) : Ref();
    writeSelection(instance);
    currentInstance = instance;
}

void TDFWriter::writeNote(Ref r) {
    const Note &n = engine.notesPool[r];
    // A note on a message, a return or a deletion is written by its owner.
    if (n.attachedTo && n.attachedTo.kind != Kind::Instance)
        return;
    writeNoteLine(n);
    // The reader completes a note only with the next CI, so it is always written.
    writeCompletion(n.attachedTo);
}

void TDFWriter::writeGlyph(Ref r) {
    const Glyph &g = engine.glyphsPool[r];
    // A glyph on a message or a return is written with it, by writeMessageRecord or writeReturn.
    if (g.attachedTo && g.attachedTo.kind != Kind::Instance)
        return;
    writeGlyphLine(g);
    writeCompletion(g.attachedTo);
}

void TDFWriter::writeDeclarationLine(const Instance &i) {
    // The definition must not be null; both callers test it.
    selectBlock(i.definition->block);
    writeLink(i.link);
    writeStyle(i.style);
    writeTime(i.time);
    char *p = stream.reserve(lineRoom);
    p = TDFFormat::text(p, "NI ");
    p = TDFFormat::number(p, i.definition->id);
    *p++ = ' ';
    std::memcpy(p, i.idText.text, 16);
    p += i.idText.size;
    // A name that was given but is empty is written as an empty pair of quotes, which keeps it
    // apart from no name at all.
    if (i.nameGiven) {
        *p++ = ' ';
        stream.commit(p);
        writeText(i.name != 0 ? engine.texts.view(i.name) : TextView{"", 0});
        p = stream.reserve(1);
    }
    *p++ = '\n';
    stream.commit(p);
}

void TDFWriter::writeInstanceDeclaration(Ref r) {
    // Unlike writeInstance this neither writes nor claims the creating message, so that message
    // can still be written later in the part.
    const Instance &i = engine.instancesPool[r];
    if (i.definition != nullptr)
        writeDeclarationLine(i);
    currentInstance = r;
}

void TDFWriter::writeOther(Ref r) {
    const Other &o = engine.othersPool[r];
    switch (o.kind) {
    case Kind::Synchronisation:
        selectBlock(blockOf(o.definition));
        writeLink(o.link);
        writeStyle(o.style);
        writeTime(o.time);
        stream.literal("SY ");
        writeTextRef(o.definition, o.text);
        // Room is reserved for one id at a time, as the list may be longer than a line's room.
        for (const uint32_t id : o.ids) {
            char *p = stream.reserve(1 + TDFFormat::numberRoom);
            *p++ = ' ';
            stream.commit(TDFFormat::number(p, id));
        }
        stream.put('\n');
        return;
    case Kind::Action: {
        selectBlock(blockOf(o.definition));
        writeLink(o.link);
        writeStyle(o.style);
        writeTime(o.time);
        // AC takes only a non-empty text; an empty one (from an action
        // block) is written as the block it came from.
        const bool asBlock =
            o.definition == nullptr && (o.text == 0 || engine.texts.view(o.text).isEmpty());
        // An empty text for instance 7 comes out as BA "" 7, followed by a line EA that closes the
        // block.
        if (asBlock)
            stream.literal("BA ");
        else
            stream.literal("AC ");
        writeTextRef(o.definition, o.text);
        stream.put(' ');
        writeInstanceRef(o.instance);
        stream.put('\n');
        if (asBlock)
            stream.literal("EA\n");
        return;
    }
    case Kind::LoopStart:
        writeLink(o.link);
        writeStyle(o.style);
        writeTime(o.time);
        // LS and LE name no instance, so theirs is made current just before the record.
        selectInstance(o.instance);
        stream.literal("LS ");
        writeDecimal(o.iterations);
        stream.put('\n');
        return;
    case Kind::LoopEnd:
        writeLink(o.link);
        writeStyle(o.style);
        writeTime(o.time);
        selectInstance(o.instance);
        stream.literal("LE\n");
        return;
    case Kind::ExternalTrigger:
        writeTime(o.time);
        stream.literal("ET\n");
        return;
    case Kind::TriggerStart:
        writeTime(o.time);
        stream.literal("GA\n");
        return;
    case Kind::TriggerStop:
        writeTime(o.time);
        stream.literal("GS\n");
        return;
    default:
        return;
    }
}

} // namespace split
