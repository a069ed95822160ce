// Record lines of every trace object, written through the part's writer.
// Kinds that write nothing (the base object, deletions of all instances,
// definition blocks, thread-information entries, new-trace markers) keep
// empty bodies.

#include "tdf/tdf_db.h"
#include "tdf/tdfobjects.h"
#include "tdf/tdfwrt.h"

namespace {

TDFDefinitionBlock *blockOf(const TDFDBObject *definition) {
    return definition != nullptr ? definition->block : nullptr;
}

// The message's own lines, without the test of whether its receiver writes it.
void writeMessageRecord(const TDFMessage *m, TDFWriter &w) {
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
    p = TDFWriter::instanceRef(p, m->receiver);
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
    w.setCurrentInstance(TDFWriter::named(m->receiver));
}

} // namespace

void TDFWriter::prefetchReferences(const TDFObject *o) {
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

void TDFObject::write(TDFWriter &) const {}

void TDFInstance::write(TDFWriter &w) const {
    if (creatingMessage != nullptr && w.claimCreatingMessage(creatingMessage))
        writeMessageRecord(creatingMessage, w);
    if (definition != nullptr)
        w.writeDeclarationLine(this);
    w.setCurrentInstance(const_cast<TDFInstance *>(this));
}

void TDFMessage::write(TDFWriter &w) const {
    // A message that created its receiver is written once per part: here, or
    // by its instance if that was written first.
    if (receiver != nullptr && receiver->creatingMessage.get() == this &&
        !w.claimCreatingMessage(this))
        return;
    writeMessageRecord(this, w);
}

void TDFMessageCall::write(TDFWriter &w) const {
    // A sender operand of 0 means the reader's current instance, so a call
    // without sender is written where no instance is current.
    if (message != nullptr && TDFWriter::named(message->sender) == nullptr)
        w.selectInstance(nullptr);
    w.writeTime(this);
    TDFDBMessage *model = message ? message->definition : nullptr;
    if (model != nullptr)
        w.selectBlock(model->block);
    char *p = w.room(TDFWriter::lineRoom);
    p = TDFFormat::text(p, "MC ");
    p = TDFFormat::decimal(p, callId);
    if (model != nullptr) {
        *p++ = ' ';
        p = TDFFormat::decimal(p, model->id);
    }
    if (message != nullptr) {
        TDFInstance *sender = TDFWriter::named(message->sender);
        if (sender != w.currentInstance.get()) {
            *p++ = ' ';
            p = TDFWriter::instanceRef(p, sender);
        }
    }
    *p++ = '\n';
    w.commit(p);
}

void TDFMessageReturn::write(TDFWriter &w) const {
    TDFDBMessage *model = message ? message->definition : nullptr;
    if (attachedGlyph != nullptr)
        w.writeGlyphRecord(attachedGlyph);
    // The thread of the message: the reader pairs the return on it.
    char *p = w.beginThreadRecord(this, blockOf(model), message ? message->thread.get() : nullptr);
    p = TDFFormat::text(p, "MR ");
    p = TDFFormat::number(p, model ? model->id : 0);
    *p++ = '\n';
    w.commit(p);
    if (message != nullptr)
        w.setCurrentInstance(message->sender);
}

void TDFInstanceDelete::write(TDFWriter &w) const {
    TDFDBMessage *model = nullptr;
    if (destructorReturn != nullptr && destructorReturn->message != nullptr)
        model = destructorReturn->message->definition;
    if (model != nullptr)
        w.selectBlock(model->block);
    w.writeStyle(this);
    char *p = w.recordRoom(this);
    p = TDFFormat::text(p, "DI ");
    p = TDFFormat::number(p, instance ? instance->instanceId : 0);
    if (model != nullptr) {
        *p++ = ' ';
        p = TDFFormat::decimal(p, model->id);
    }
    *p++ = '\n';
    w.commit(p);
    // The reader leaves the instance it deletes.
    if (instance != nullptr && w.currentInstance.get() == instance.get())
        w.setCurrentInstance(nullptr);
}

void TDFInstanceDeleteAll::write(TDFWriter &) const {}

void TDFNote::write(TDFWriter &w) const {
    // A note on a message, a return or a deletion is written by its owner.
    if (attachedTo != nullptr && attachedTo->type != TDFType::Instance)
        return;
    w.writeAttachedNote(this);
    // The reader completes a note only with the next CI, so it is always written.
    w.writeCompletion(attachedTo);
}

void TDFGlyph::write(TDFWriter &w) const {
    if (attachedTo != nullptr && attachedTo->type != TDFType::Instance)
        return;
    w.writeGlyphRecord(this);
    w.writeCompletion(attachedTo);
}

void TDFSynchronisation::write(TDFWriter &w) const {
    w.writePrefix(this, blockOf(definition));
    w.literal("SY ");
    w.writeTextRef(this);
    if (instances != nullptr) {
        // A synchronisation of all instances lists thousands of them, all
        // over the heap: each is asked for a few entries before it is written.
        auto ahead = instances->begin();
        const auto end = instances->end();
        for (int k = 0; k < 8 && ahead != end; ++k)
            ++ahead;
        // Entries take their room by batches where the buffer has it for
        // a whole batch; near its end one by one, so that the buffer is
        // written out where it would be for single entries.
        constexpr size_t entryRoom = 1 + TDFFormat::numberRoom;
        constexpr int batch = 64;
        auto entry = instances->begin();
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
                p = TDFWriter::instanceRef(p, *entry);
            }
            w.commit(p);
        }
    }
    w.put('\n');
}

void TDFAction::write(TDFWriter &w) const {
    w.writePrefix(this, blockOf(definition));
    // AC takes only a non-empty text; an empty one (from an action block)
    // is written as the block it came from.
    const bool asBlock = definition == nullptr && ownText.isEmpty();
    if (asBlock)
        w.literal("BA ");
    else
        w.literal("AC ");
    w.writeTextRef(this);
    w.put(' ');
    w.writeInstanceRef(instance);
    w.put('\n');
    if (asBlock)
        w.literal("EA\n");
}

void TDFLoopStart::write(TDFWriter &w) const {
    w.writeLink(this);
    w.writeStyle(this);
    w.writeTime(this);
    w.selectInstance(instance);
    w.literal("LS ");
    w.writeDecimal(iterations);
    w.put('\n');
}

void TDFLoopEnd::write(TDFWriter &w) const {
    w.writeLink(this);
    w.writeStyle(this);
    w.writeTime(this);
    w.selectInstance(instance);
    w.literal("LE\n");
}

void TDFDefinitionBlock::write(TDFWriter &) const {}
void TDFThreadInfo::write(TDFWriter &) const {}
void TDFNewTrace::write(TDFWriter &) const {}

void TDFTriggerStart::write(TDFWriter &w) const {
    w.writeTime(this);
    w.literal("GA\n");
}

void TDFTriggerStop::write(TDFWriter &w) const {
    w.writeTime(this);
    w.literal("GS\n");
}

void TDFExternalTrigger::write(TDFWriter &w) const {
    w.writeTime(this);
    w.literal("ET\n");
}
