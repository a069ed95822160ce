// Trace records of instances and messages: declarations, deletions, the
// current instance, calls, messages, returns, and the activation of
// instances whose type has a nested control flow.

#include "tdf/tdfreader.h"

#include "tcf/tcf.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfreader_records.h"

#include <utility>
#include <vector>

namespace {

// Activation is kept only for declared instances whose type nests calls.
bool tracksActivation(const TDFReader &reader, const TDFInstance *instance) {
    return reader.activationTracking && instance != nullptr && instance->definition != nullptr &&
           instance->definition->instanceType != nullptr &&
           instance->definition->instanceType->isNested();
}

// An instance created by a message starts active, so its record counts the
// other way round.
bool isActive(const TDFInstance *instance) {
    const bool odd = instance->activity && (instance->activity->size() & 1) != 0;
    return instance->creatingMessage ? !odd : odd;
}

void appendActivity(TDFInstance *instance, TDFObject *object) {
    if (!instance->activity)
        instance->activity.reset(new PointerArray<TDFObject>(20, 100));
    instance->activity->at(instance->activity->size()) = object;
}

// A message or a call reaching `instance`; leaving it changes nothing.
void trackIncomingMessage(const TDFReader &reader, TDFInstance *instance, TDFObject *message) {
    if (!tracksActivation(reader, instance))
        return;
    if (!isActive(instance))
        appendActivity(instance, message);
    ++instance->activityDepth;
}

void trackReturn(const TDFReader &reader, TDFInstance *instance, TDFMessageReturn *ret,
                 bool incoming) {
    if (!tracksActivation(reader, instance))
        return;
    const bool active = isActive(instance);
    if (incoming) {
        if (!active) {
            appendActivity(instance, ret);
            ++instance->activityDepth;
        }
        return;
    }
    if (active && instance->activityDepth == 1)
        appendActivity(instance, ret);
    --instance->activityDepth;
}

// A pending note or glyph joins the trace, attached to the current instance.
template <class Annotation>
TDFObject *completePending(TDFReader &reader, TDFRef<Annotation> &slot, bool &keep) {
    TDFRef<Annotation> annotation = slot;
    annotation->attachedTo = reader.currentInstance.get();
    slot = nullptr;
    reader.appendObject(annotation);
    keep = true;
    return annotation;
}

} // namespace

TDFObject *TDFReader::recordNI(const char *p, bool &keep, qint32 &instanceStatus) {
    currentInstance = nullptr;
    quint32 staticId = 0;
    quint32 dynamicId = 0;
    QString name;
    if (!readNumber(p, staticId) || !readNumber(p, dynamicId) || !readString(p, name, true))
        return nullptr;
    if (currentBlock == nullptr)
        return nullptr;

    TDFInstance *found = instances.find(dynamicId);
    currentInstance = found;
    TDFDBInstance *staticInstance = currentBlock->findStaticInstance(staticId);
    if (staticInstance == nullptr) {
        parseError("can't retrieve static instance.");
        return nullptr;
    }

    TDFRef<TDFInstance> instance = found;
    bool isNew = false;
    qint32 status = 1;
    if (found == nullptr || found->deletion) {
        instance = factory->createInstance();
        instance->instanceId = dynamicId;
        if (!name.isNull())
            instance->setText(name);
        instance->ownStyle = pendingStyle;
        instance->previousIncarnation = found;
        appendObject(instance);
        instance->hashPosition = instances.insert(instance);
        currentInstance = instance;
        isNew = true;
    } else if (found->definition == nullptr) {
        // Created by a message; the declaration completes it.
        if (!name.isNull())
            found->setText(name);
        found->ownStyle = pendingStyle;
    } else {
        status = 2;
    }
    instanceStatus = status;

    instance->setDefinition(staticInstance, generatedNames);
    instance->linkText = std::exchange(pendingLinkText, QString());
    pendingStyle = nullptr;
    if (status == 1)
        stampTime(instance);
    if (status == 1 && !isNew && instance->creatingMessage)
        trackIncomingMessage(*this, instance, instance->creatingMessage);
    keep = isNew;
    return instance;
}

TDFObject *TDFReader::recordDI(const char *p, bool &keep) {
    quint32 id = 0;
    if (!readNumber(p, id)) {
        parseError("can't read instance id.");
        return nullptr;
    }
    quint32 modelId = 0;
    const bool destructorGiven = readNumber(p, modelId);

    TDFInstance *instance = instances.find(id);
    // A deleted instance is not deleted twice: both deletions would be
    // settled, and the instance released twice.
    if (instance == nullptr || instance->deletion) {
        parseError("can't retrieve dynamic instance.");
        return nullptr;
    }

    TDFMessageReturn *destructorReturn = nullptr;
    if (destructorGiven) {
        for (auto *n = messageReturns.last(); n != nullptr; n = messageReturns.before(n)) {
            TDFMessageReturn *r = n->element;
            if (r->message && r->message->definition != nullptr &&
                r->message->definition->id == modelId && !r->deletion) {
                destructorReturn = r;
                break;
            }
        }
    }
    if (currentInstance == instance)
        currentInstance = nullptr;

    TDFRef<TDFInstanceDelete> deletion = factory->createInstanceDelete();
    deletion->instance = instance;
    // The note stays pending: a later record may still complete it.
    deletion->attachedNote = pendingNote;
    if (pendingNote)
        pendingNote->attachedTo = deletion.get();
    deletion->ownStyle = pendingStyle;
    deletion->linkText = std::exchange(pendingLinkText, QString());
    pendingStyle = nullptr;
    instance->deletion = deletion.get();
    if (destructorReturn != nullptr) {
        deletion->destructorReturn = destructorReturn;
        destructorReturn->deletion = deletion;
        deletion->time = destructorReturn->time;
    } else {
        stampTime(deletion);
    }
    appendObject(deletion);
    keep = true;
    return deletion;
}

TDFObject *TDFReader::recordDA(const char *, bool &keep) {
    TDFRef<TDFInstanceDeleteAll> deletion = factory->createInstanceDeleteAll();
    deletion->ownStyle = pendingStyle;
    stampTime(deletion);

    // Back to the previous deletion of all instances or the start of the trace.
    std::vector<TDFInstance *> alive;
    for (auto *n = objects.last(); n != nullptr; n = objects.before(n)) {
        TDFObject *o = n->element;
        if (o->type == TDFType::InstanceDeleteAll || o->type == TDFType::NewTrace)
            break;
        TDFInstance *instance = o->toInstance();
        if (instance != nullptr && !instance->deletion) {
            instance->deletion = deletion.get();
            alive.push_back(instance);
        }
    }
    deletion->deletedInstances.reset(new TDFInstanceRefList);
    for (auto it = alive.rbegin(); it != alive.rend(); ++it)
        deletion->deletedInstances->append(TDFRef<TDFInstance>(*it));

    pendingStyle = nullptr;
    pendingLinkText = QString();
    currentInstance = nullptr;
    discardPending(*this, pendingNote);
    discardPending(*this, pendingGlyph);
    appendObject(deletion);
    keep = true;
    return deletion;
}

TDFObject *TDFReader::recordCI(const char *p, bool &keep) {
    quint32 id = 0;
    if (readNumber(p, id)) {
        if (id == 0) {
            currentInstance = nullptr;
        } else {
            // An unknown id leaves the trace in no instance.
            currentInstance = instances.find(id);
            if (!currentInstance) {
                parseError("can't retrieve dynamic instance (CI)");
                discardPending(*this, pendingNote);
                discardPending(*this, pendingGlyph);
                return nullptr;
            }
        }
    }
    if (pendingNote)
        return completePending(*this, pendingNote, keep);
    if (pendingGlyph)
        return completePending(*this, pendingGlyph, keep);
    return nullptr;
}

TDFObject *TDFReader::recordMC(const char *p, bool &keep) {
    quint32 callId = 0;
    quint32 modelId = 0;
    quint32 senderId = 0;
    if (!readNumber(p, callId)) {
        parseError("can't read message call identifier.");
        return nullptr;
    }
    if (!readNumber(p, modelId)) {
        parseError("can't read static id of message call.");
        return nullptr;
    }
    const bool senderGiven = readNumber(p, senderId);
    if (currentBlock == nullptr) {
        parseError("message call with out definition block.");
        return nullptr;
    }
    TDFDBMessage *model = currentBlock->findMessageModel(modelId);
    if (model == nullptr) {
        parseError("message call id (%1) doesn't match any one in current definition block.",
                   "%1 is a number", (quint64)modelId);
        return nullptr;
    }
    TDFInstance *sender = currentInstance;
    if (senderGiven && senderId != 0) {
        sender = instances.find(senderId);
        if (sender == nullptr) {
            parseError("can't retrieve instance.");
            return nullptr;
        }
    }

    // The message waits for the ME record that names this call; only the
    // call is registered.
    TDFRef<TDFMessage> message = factory->createMessage();
    message->sender = sender;
    message->definition = model;
    message->modelId = modelId;
    message->readBlock = currentBlock;
    message->ownStyle = pendingStyle;
    pendingStyle = nullptr;
    message->incomplete = true;

    TDFRef<TDFMessageCall> call = factory->createMessageCall();
    call->callId = callId;
    call->message = message;
    message->call = call;
    appendObject(call);
    stampTime(call);
    call->heapSize = heapSize;
    keep = true;
    return call;
}

namespace {

// The newest call with that identifier whose message waits for this model.
// Every other call with that identifier is reported; after a report the
// record fails even when a match follows.
TDFMessage *completeCall(TDFReader &reader, quint32 callId, quint32 modelId) {
    bool reported = false;
    for (auto *n = reader.messageCalls.last(); n != nullptr; n = reader.messageCalls.before(n)) {
        TDFMessageCall *call = n->element;
        if (call->callId != callId || !call->message)
            continue;
        TDFMessage *message = call->message;
        if (!message->incomplete) {
            reader.parseError("message completion on a complete message.");
            reported = true;
        } else if (message->definition == nullptr) {
            reader.parseError("message completion without model.");
            reported = true;
        } else if (message->definition->id == modelId) {
            message->incomplete = false;
            return reported ? nullptr : message;
        } else {
            reader.parseError("message completion model doesn't match call model.");
            reported = true;
        }
    }
    if (!reported)
        reader.parseError("message completion without message call");
    return nullptr;
}

} // namespace

TDFObject *TDFReader::recordME(const char *p, bool &keep) {
    if (currentBlock == nullptr) {
        parseError("no definition block while reading message");
        return nullptr;
    }
    quint32 modelId = 0;
    quint32 targetId = 0;
    quint32 callId = 0;
    QString name;
    skipSpaces(p);
    if (!readNumber(p, modelId)) {
        parseError("can't read static id of message\n");
        return nullptr;
    }
    skipSpaces(p);
    if (!readNumber(p, targetId)) {
        parseError("can't read instance id of message target\n");
        return nullptr;
    }
    // The target and the model are looked up before the rest of the line is
    // read, so that the cache misses on the target's hash node and object
    // overlap the parsing of the name instead of following it.
    TDFInstance *found = targetId != 0 ? instances.find(targetId) : nullptr;
    if (found != nullptr) {
        __builtin_prefetch(found); // its reference count
        __builtin_prefetch(&found->deletion);
    }
    TDFDBMessage *model = currentBlock->findMessageModel(modelId);
    if (model != nullptr)
        __builtin_prefetch(&model->used);
    skipSpaces(p);
    const bool callGiven = readNumber(p, callId);
    skipSpaces(p);
    if (!readString(p, name, true)) {
        parseError("can't read message name");
        return nullptr;
    }

    TDFRef<TDFMessage> message;
    if (callGiven) {
        message = completeCall(*this, callId, modelId);
        if (!message)
            return nullptr;
    }

    TDFRef<TDFInstance> target;
    bool targetCreated = false;
    if (targetId != 0) {
        if (found != nullptr && !found->deletion) {
            target = found;
        } else {
            // A receiver nobody declared: a modeless instance, declared later
            // by an NI record or never.
            target = factory->createInstance();
            target->instanceId = targetId;
            target->setModeless(*this);
            appendObject(target);
            target->hashPosition = instances.insert(target);
            target->previousIncarnation = found;
            target->time = currentTime;
            targetCreated = true;
        }
    }

    if (!message) {
        message = factory->createMessage();
        message->sender = currentInstance;
        message->ownStyle = pendingStyle;
    }
    message->receiver = target;
    message->ownText = std::move(name);
    appendObject(message);
    keep = true;
    if (targetCreated)
        target->creatingMessage = message;
    trackIncomingMessage(*this, target, message);

    message->linkText = std::exchange(pendingLinkText, QString());
    message->attachedNote = pendingNote;
    if (pendingNote)
        pendingNote->attachedTo = message.get();
    message->attachedGlyph = pendingGlyph;
    if (pendingGlyph)
        pendingGlyph->attachedTo = message.get();
    stampTime(message);
    message->heapSize = heapSize;
    message->thread = currentThread;
    message->threadInfo = std::move(lastThreadInfo);
    if (pendingNote)
        appendObject(pendingNote);
    if (pendingGlyph)
        appendObject(pendingGlyph);

    currentInstance = std::move(target);
    pendingStyle = nullptr;
    pendingNote = nullptr;
    pendingGlyph = nullptr;

    // Kept even without a model, so that the message can be written back
    // in the block it was read in.
    message->modelId = modelId;
    message->readBlock = currentBlock;
    if (model == nullptr) {
        parseError("message %1 doesn't match any model in definition block.", "%1 is a number",
                   (quint64)modelId);
    } else {
        message->definition = model;
        if (!model->used) {
            model->used = true;
            usedModelList.push_back(model);
            ++usedModels;
        }
    }
    message->usedModels = usedModels;
    // Filed under its thread and model for its return: both are set only now.
    message->pendingPosition = pendingMessages.append(message);
    return message;
}

TDFObject *TDFReader::recordMR(const char *p, bool &keep) {
    quint32 modelId = 0;
    const bool modelGiven = readNumber(p, modelId);

    TDFMessage *message =
        pendingMessages.answered(currentThread.get(), currentBlock, modelGiven, modelId);
    if (message != nullptr) {
        // The sender becomes the current instance at the end, a reference
        // count on an object read long ago: asked for now, it arrives while
        // the return is made.
        if (message->sender != nullptr)
            __builtin_prefetch(message->sender.get());
        pendingMessages.remove(message->pendingPosition);
    }

    TDFRef<TDFMessageReturn> ret;
    if (message != nullptr) {
        ret = factory->createMessageReturn();
        ret->message = message;
        // The style stays pending for the next object as well.
        ret->ownStyle = pendingStyle;
        appendObject(ret);
        keep = true;
        ret->linkText = std::exchange(pendingLinkText, QString());
        stampTime(ret);
        ret->heapSize = heapSize;
        ret->threadInfo = std::move(lastThreadInfo);
        message->messageReturn = ret;
        trackReturn(*this, message->receiver, ret, false);
        trackReturn(*this, message->sender, ret, true);
        currentInstance = message->sender;
        ret->attachedGlyph = pendingGlyph;
        if (pendingGlyph)
            pendingGlyph->attachedTo = ret.get();
    }
    if (pendingGlyph) {
        appendObject(pendingGlyph);
        pendingGlyph = nullptr;
    }
    pendingLinkText = QString();
    discardPending(*this, pendingNote);
    if (message == nullptr) {
        parseError("can't found corresponding message for return.");
        return nullptr;
    }
    return ret;
}
