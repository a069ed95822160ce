// Record lines of every trace object, written through the reference
// engine's writer.

#include "reference/writer.h"
#include "tdf/tdf_db.h"
#include "tdf/tdfobjects.h"

void ReferenceWriter::prefetchReferences(const TDFObject *o) {
    switch (o->type) {
    case TDFType::Instance: {
        const TDFInstance *instance = static_cast<const TDFInstance *>(o);
        __builtin_prefetch(instance->definition);
        __builtin_prefetch(instance->creatingMessage.get());
        if (instance->nameGiven)
            __builtin_prefetch(instance->ownText.constData());
        break;
    }
    case TDFType::Message: {
        const TDFMessage *message = static_cast<const TDFMessage *>(o);
        __builtin_prefetch(message->sender.get());
        __builtin_prefetch(message->receiver.get());
        __builtin_prefetch(message->definition);
        break;
    }
    case TDFType::MessageReturn:
        __builtin_prefetch(static_cast<const TDFMessageReturn *>(o)->message.get());
        break;
    default:
        break;
    }
}

namespace {

TDFDefinitionBlock *blockOf(const TDFDBObject *definition) {
    return definition != nullptr ? definition->block : nullptr;
}

// The message's own lines, without the test of whether its receiver writes it.
void writeMessageRecord(const TDFMessage *m, ReferenceWriter &w) {
    w.selectInstance(m->sender);
    w.writeAttachedNote(m->attachedNote);
    if (m->attachedGlyph != nullptr)
        w.writeGlyphRecord(m->attachedGlyph);
    // Without a model the message is written as it was read, in the block it
    // was read in, so that reading the part reports the same problem.
    char *p =
        w.beginThreadRecord(m, m->definition ? m->definition->block : m->readBlock, m->thread);
    p = TDFFormat::text(p, "ME ");
    p = TDFFormat::number(p, m->definition ? m->definition->id : m->modelId);
    *p++ = ' ';
    p = ReferenceWriter::instanceRef(p, m->receiver);
    if (m->call != nullptr) {
        *p++ = ' ';
        p = TDFFormat::decimal(p, m->call->callId);
    }
    if (!m->ownText.isNull()) {
        *p++ = ' ';
        w.commit(p);
        w.writeString(m->ownText);
        p = w.room(1);
    }
    *p++ = '\n';
    w.commit(p);
    w.setCurrentInstance(ReferenceWriter::named(m->receiver));
}

// The lines of each kind of object. A message that created its receiver is
// written once per part: by itself, or by its instance if that was written
// first.

void writeInstance(const TDFInstance *i, ReferenceWriter &w) {
    if (i->creatingMessage != nullptr && w.claimCreatingMessage(i->creatingMessage))
        writeMessageRecord(i->creatingMessage, w);
    if (i->definition != nullptr)
        w.writeDeclarationLine(i);
    w.setCurrentInstance(const_cast<TDFInstance *>(i));
}

void writeMessage(const TDFMessage *m, ReferenceWriter &w) {
    if (m->receiver != nullptr && m->receiver->creatingMessage.get() == m &&
        !w.claimCreatingMessage(m))
        return;
    writeMessageRecord(m, w);
}

void writeCall(const TDFMessageCall *c, ReferenceWriter &w) {
    // A sender operand of 0 means the reader's current instance, so a call
    // without sender is written where no instance is current.
    if (c->message != nullptr && ReferenceWriter::named(c->message->sender) == nullptr)
        w.selectInstance(nullptr);
    w.writeTime(c);
    TDFDBMessage *model = c->message ? c->message->definition : nullptr;
    if (model != nullptr)
        w.selectBlock(model->block);
    char *p = w.room(ReferenceWriter::lineRoom);
    p = TDFFormat::text(p, "MC ");
    p = TDFFormat::decimal(p, c->callId);
    if (model != nullptr) {
        *p++ = ' ';
        p = TDFFormat::decimal(p, model->id);
    }
    if (c->message != nullptr) {
        TDFInstance *sender = ReferenceWriter::named(c->message->sender);
        if (sender != w.currentInstance.get()) {
            *p++ = ' ';
            p = ReferenceWriter::instanceRef(p, sender);
        }
    }
    *p++ = '\n';
    w.commit(p);
}

void writeReturn(const TDFMessageReturn *r, ReferenceWriter &w) {
    TDFDBMessage *model = r->message ? r->message->definition : nullptr;
    if (r->attachedGlyph != nullptr)
        w.writeGlyphRecord(r->attachedGlyph);
    // The thread of the message: the reader pairs the return on it.
    char *p =
        w.beginThreadRecord(r, blockOf(model), r->message ? r->message->thread.get() : nullptr);
    p = TDFFormat::text(p, "MR ");
    p = TDFFormat::number(p, model ? model->id : 0);
    *p++ = '\n';
    w.commit(p);
    if (r->message != nullptr)
        w.setCurrentInstance(r->message->sender);
}

void writeDeletion(const TDFInstanceDelete *d, ReferenceWriter &w) {
    TDFDBMessage *model = nullptr;
    if (d->destructorReturn != nullptr && d->destructorReturn->message != nullptr)
        model = d->destructorReturn->message->definition;
    if (model != nullptr)
        w.selectBlock(model->block);
    w.writeStyle(d);
    char *p = w.recordRoom(d);
    p = TDFFormat::text(p, "DI ");
    p = TDFFormat::number(p, d->instance ? d->instance->instanceId : 0);
    if (model != nullptr) {
        *p++ = ' ';
        p = TDFFormat::decimal(p, model->id);
    }
    *p++ = '\n';
    w.commit(p);
    // The reader leaves the instance it deletes.
    if (d->instance != nullptr && w.currentInstance.get() == d->instance.get())
        w.setCurrentInstance(nullptr);
}

void writeNote(const TDFNote *n, ReferenceWriter &w) {
    // A note on a message, a return or a deletion is written by its owner.
    if (n->attachedTo != nullptr && n->attachedTo->type != TDFType::Instance)
        return;
    w.writeAttachedNote(n);
    // The reader completes a note only with the next CI, so it is always written.
    w.writeCompletion(n->attachedTo);
}

void writeGlyph(const TDFGlyph *g, ReferenceWriter &w) {
    if (g->attachedTo != nullptr && g->attachedTo->type != TDFType::Instance)
        return;
    w.writeGlyphRecord(g);
    w.writeCompletion(g->attachedTo);
}

void writeSynchronisation(const TDFSynchronisation *s, ReferenceWriter &w) {
    w.writePrefix(s, blockOf(s->definition));
    w.literal("SY ");
    w.writeTextRef(s);
    if (s->instances != nullptr) {
        // A synchronisation of all instances lists thousands of them, all
        // over the heap: each is asked for a few entries before it is written.
        auto ahead = s->instances->begin();
        const auto end = s->instances->end();
        for (int k = 0; k < 8 && ahead != end; ++k)
            ++ahead;
        // Entries take their room by batches where the buffer has it for
        // a whole batch; near its end one by one, so that the buffer is
        // written out where it would be for single entries.
        constexpr size_t entryRoom = 1 + TDFFormat::numberRoom;
        constexpr int batch = 64;
        auto entry = s->instances->begin();
        while (entry != end) {
            char *p = w.stream.spareRoom(batch * entryRoom);
            const int count = p != nullptr ? batch : 1;
            if (p == nullptr)
                p = w.room(entryRoom);
            for (int k = 0; k < count && entry != end; ++k, ++entry) {
                if (ahead != end) {
                    if (const TDFInstance *instance = ahead->get()) {
                        __builtin_prefetch(&instance->removed);
                        __builtin_prefetch(&instance->instanceId);
                    }
                    ++ahead;
                }
                *p++ = ' ';
                p = ReferenceWriter::instanceRef(p, *entry);
            }
            w.commit(p);
        }
    }
    w.put('\n');
}

void writeAction(const TDFAction *a, ReferenceWriter &w) {
    w.writePrefix(a, blockOf(a->definition));
    // AC takes only a non-empty text; an empty one (from an action block)
    // is written as the block it came from.
    const bool asBlock = a->definition == nullptr && a->ownText.isEmpty();
    if (asBlock)
        w.literal("BA ");
    else
        w.literal("AC ");
    w.writeTextRef(a);
    w.put(' ');
    w.writeInstanceRef(a->instance);
    w.put('\n');
    if (asBlock)
        w.literal("EA\n");
}

void writeLoopStart(const TDFLoopStart *l, ReferenceWriter &w) {
    w.writeLink(l);
    w.writeStyle(l);
    w.writeTime(l);
    w.selectInstance(l->instance);
    w.literal("LS ");
    w.writeDecimal(l->iterations);
    w.put('\n');
}

void writeLoopEnd(const TDFLoopEnd *l, ReferenceWriter &w) {
    w.writeLink(l);
    w.writeStyle(l);
    w.writeTime(l);
    w.selectInstance(l->instance);
    w.literal("LE\n");
}

// The triggers: their time, then their line.
void writeTrigger(const TDFObject *o, ReferenceWriter &w, const char (&line)[4]) {
    w.writeTime(o);
    w.literal(line);
}

} // namespace

void writeRecord(const TDFObject *o, ReferenceWriter &w) {
    switch (o->type) {
    case TDFType::Instance:
        writeInstance(static_cast<const TDFInstance *>(o), w);
        break;
    case TDFType::Message:
        writeMessage(static_cast<const TDFMessage *>(o), w);
        break;
    case TDFType::MessageCall:
        writeCall(static_cast<const TDFMessageCall *>(o), w);
        break;
    case TDFType::MessageReturn:
        writeReturn(static_cast<const TDFMessageReturn *>(o), w);
        break;
    case TDFType::InstanceDelete:
        writeDeletion(static_cast<const TDFInstanceDelete *>(o), w);
        break;
    case TDFType::Note:
        writeNote(static_cast<const TDFNote *>(o), w);
        break;
    case TDFType::Glyph:
        writeGlyph(static_cast<const TDFGlyph *>(o), w);
        break;
    case TDFType::Synchronisation:
        writeSynchronisation(static_cast<const TDFSynchronisation *>(o), w);
        break;
    case TDFType::Action:
        writeAction(static_cast<const TDFAction *>(o), w);
        break;
    case TDFType::LoopStart:
        writeLoopStart(static_cast<const TDFLoopStart *>(o), w);
        break;
    case TDFType::LoopEnd:
        writeLoopEnd(static_cast<const TDFLoopEnd *>(o), w);
        break;
    case TDFType::TriggerStart:
        writeTrigger(o, w, "GA\n");
        break;
    case TDFType::TriggerStop:
        writeTrigger(o, w, "GS\n");
        break;
    case TDFType::ExternalTrigger:
        writeTrigger(o, w, "ET\n");
        break;
    default:
        // Deletions of all instances, definition blocks, thread-information
        // entries and new-trace markers have no record of their own here.
        break;
    }
}
