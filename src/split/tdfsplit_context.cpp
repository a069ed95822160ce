// The trace context of the split engine: the creation-order log that the
// head of every part is written from, the indexes that find the message a
// return answers, the call an ME completes and the return a deletion ends,
// and the context update that takes out of the trace what a written object
// closes.

#include "split/tdfsplit.h"

#include "base/console.h"
#include "tdf/tdf_db.h"
#include "tdf/tdfformat.h"

namespace split {

// ---------------------------------------------------------------------------
// Objects by handle

Common *TDFSplitter::common(AnyRef r) {
    switch (r.kind) {
    case Kind::Instance:
        return instancesPool.get(r.ref);
    case Kind::Message:
        return messagesPool.get(r.ref);
    case Kind::MessageCall:
        return callsPool.get(r.ref);
    case Kind::MessageReturn:
        return returnsPool.get(r.ref);
    case Kind::InstanceDelete:
        return deletionsPool.get(r.ref);
    case Kind::Note:
        return notesPool.get(r.ref);
    case Kind::Glyph:
        return glyphsPool.get(r.ref);
    case Kind::None:
        return nullptr;
    default:
        return othersPool.get(r.ref);
    }
}

bool TDFSplitter::alive(AnyRef r) {
    return common(r) != nullptr;
}

uint32_t TDFSplitter::blockIndex(const TDFDefinitionBlock *block) {
    const uint64_t key = (uint64_t)(uintptr_t)block;
    uint32_t index = blockIndexes.get(key);
    if (index == 0) {
        index = ++blockCount;
        blockIndexes.set(key, index);
    }
    return index;
}

// ---------------------------------------------------------------------------
// The log

void TDFSplitter::listInstance(Ref r, Instance &i) {
    i.liveSlot = (uint32_t)liveInstances.size();
    liveInstances.push_back(LiveEntry{r.slot, r.gen, i.id, false});
}

void TDFSplitter::compactLog() {
    size_t kept = 0;
    for (size_t k = 0; k < log.size(); ++k) {
        const AnyRef e = log[k];
        if (!e)
            continue;
        common(e)->logSlot = (uint32_t)kept;
        log[kept++] = e;
    }
    log.resize(kept);
    logHead = 0;
    logGaps = 0;
}

AnyRef TDFSplitter::oldestObject() {
    while (logHead < log.size() && !log[logHead])
        ++logHead;
    return logHead < log.size() ? log[logHead] : AnyRef();
}

// ---------------------------------------------------------------------------
// Waiting messages

namespace {

uint32_t &olderIn(Message &n, Ref instance) {
    return n.sender == instance && n.inSenderChain ? n.senderOlder : n.receiverOlder;
}
uint32_t &newerIn(Message &n, Ref instance) {
    return n.sender == instance && n.inSenderChain ? n.senderNewer : n.receiverNewer;
}

} // namespace

void TDFSplitter::linkInstanceChain(Ref instance, uint32_t slot, Message &m, bool asSender) {
    Instance &i = instancesPool[instance];
    if (asSender) {
        m.inSenderChain = true;
        m.senderOlder = i.waitingNewest;
        m.senderNewer = 0;
    } else {
        m.inReceiverChain = true;
        m.receiverOlder = i.waitingNewest;
        m.receiverNewer = 0;
    }
    if (i.waitingNewest != 0)
        newerIn(messagesPool.slot(i.waitingNewest), instance) = slot;
    i.waitingNewest = slot;
}

void TDFSplitter::unlinkInstanceChain(Ref instance, uint32_t, Message &m, bool asSender) {
    const uint32_t older = asSender ? m.senderOlder : m.receiverOlder;
    const uint32_t newer = asSender ? m.senderNewer : m.receiverNewer;
    if (older != 0)
        newerIn(messagesPool.slot(older), instance) = newer;
    if (newer != 0)
        olderIn(messagesPool.slot(newer), instance) = older;
    else
        instancesPool[instance].waitingNewest = older;
    if (asSender) {
        m.inSenderChain = false;
        m.senderOlder = m.senderNewer = 0;
    } else {
        m.inReceiverChain = false;
        m.receiverOlder = m.receiverNewer = 0;
    }
}

void TDFSplitter::addWaiting(Ref r, Message &m) {
    commitProvisional();
    m.waiting = true;
    provisional = r;
}

void TDFSplitter::link(Ref r, Message &m) {
    if (m.definition != nullptr) {
        WaitingHeads &heads = waitingHeads[m.thread];
        m.inModelChain = true;
        uint32_t &byBlock = head(heads.byBlock, m.blockIndex);
        m.blockOlder = byBlock;
        if (byBlock != 0)
            messagesPool.slot(byBlock).blockNewer = r.slot;
        byBlock = r.slot;
        uint32_t &byModel = head(heads.byModel, m.modelIndex);
        m.modelOlder = byModel;
        if (byModel != 0)
            messagesPool.slot(byModel).modelNewer = r.slot;
        byModel = r.slot;
    }
    // A deletion takes the messages still waiting to or from the instance;
    // a message to itself is filed once.
    if (instancesPool.alive(m.sender))
        linkInstanceChain(m.sender, r.slot, m, true);
    if (m.receiver != m.sender && instancesPool.alive(m.receiver))
        linkInstanceChain(m.receiver, r.slot, m, false);
}

void TDFSplitter::removeWaiting(Ref r, Message &m) {
    if (!m.waiting)
        return;
    m.waiting = false;
    if (r == provisional)
        provisional = Ref();
    if (m.inModelChain) {
        m.inModelChain = false;
        WaitingHeads &heads = waitingHeads[m.thread];
        if (m.blockNewer != 0)
            messagesPool.slot(m.blockNewer).blockOlder = m.blockOlder;
        else
            heads.byBlock[m.blockIndex] = m.blockOlder;
        if (m.blockOlder != 0)
            messagesPool.slot(m.blockOlder).blockNewer = m.blockNewer;
        if (m.modelNewer != 0)
            messagesPool.slot(m.modelNewer).modelOlder = m.modelOlder;
        else
            heads.byModel[m.modelIndex] = m.modelOlder;
        if (m.modelOlder != 0)
            messagesPool.slot(m.modelOlder).modelNewer = m.modelNewer;
        m.blockOlder = m.blockNewer = m.modelOlder = m.modelNewer = 0;
    }
    if (m.inSenderChain)
        unlinkInstanceChain(m.sender, r.slot, m, true);
    if (m.inReceiverChain)
        unlinkInstanceChain(m.receiver, r.slot, m, false);
}

// The newest waiting message of the thread whose model lies in the current
// block and, when given, has that identifier.
Ref TDFSplitter::answered(uint32_t thread, const TDFDefinitionBlock *block, bool modelGiven,
                     uint32_t modelId) {
    if (block == nullptr)
        return Ref();
    if (provisional) {
        // The newest waiting message of all: the answer if it matches.
        const Message &m = messagesPool[provisional];
        if (m.thread == thread && m.definition != nullptr && m.definition->block == block &&
            (!modelGiven || m.definition->id == modelId))
            return provisional;
        commitProvisional();
    }
    WaitingHeads &heads = waitingHeads[thread];
    uint32_t s = 0;
    if (modelGiven) {
        // Identifiers are unique in a block: only its own model can match.
        const ModelInfo model = lookUpModel(modelId);
        if (model.model == nullptr || model.dense >= heads.byModel.size())
            return Ref();
        s = heads.byModel[model.dense];
    } else {
        if (currentBlock != infoBlock)
            selectBlockInfo();
        if (infoIndex >= heads.byBlock.size())
            return Ref();
        s = heads.byBlock[infoIndex];
    }
    return s != 0 ? messagesPool.refOf(s) : Ref();
}

// ---------------------------------------------------------------------------
// Models by identifier

void TDFSplitter::selectBlockInfo() {
    infoBlock = currentBlock;
    if (currentBlock == nullptr) {
        static BlockInfo none;
        info = &none;
        infoIndex = 0;
        return;
    }
    infoIndex = blockIndex(currentBlock);
    if (infoIndex >= blockInfos.size())
        blockInfos.resize(infoIndex + 1);
    if (!blockInfos[infoIndex])
        blockInfos[infoIndex] = std::make_unique<BlockInfo>();
    info = blockInfos[infoIndex].get();
}

const TDFSplitter::ModelInfo &TDFSplitter::lookUpModelSlow(uint32_t modelId) {
    if (currentBlock == nullptr)
        return noModel;
    constexpr uint32_t directBound = 4096;
    if (modelId >= directBound) {
        if (const uint32_t k = info->largerIndex.get(modelId))
            return info->larger[k - 1];
    }
    TDFDBMessage *model = currentBlock->findMessageModel(modelId);
    if (model == nullptr)
        return noModel;
    const ModelInfo entry{model, ++modelCount, infoIndex};
    ModelLines lines;
    char *p = TDFFormat::text(lines.message, "ME ");
    p = TDFFormat::number(p, model->id);
    *p++ = ' ';
    lines.messageSize = (uint8_t)(p - lines.message);
    p = TDFFormat::text(lines.ret, "MR ");
    p = TDFFormat::number(p, model->id);
    *p++ = '\n';
    lines.retSize = (uint8_t)(p - lines.ret);
    modelLines.push_back(lines);
    if (modelId < directBound) {
        if (modelId >= info->byId.size())
            info->byId.resize(modelId + 1);
        info->byId[modelId] = entry;
        return info->byId[modelId];
    }
    info->larger.push_back(entry);
    info->largerIndex.set(modelId, (uint32_t)info->larger.size());
    return info->larger.back();
}

// ---------------------------------------------------------------------------
// Calls by identifier, returns by model

void TDFSplitter::indexCall(Ref r, MessageCall &c) {
    c.older = callChains.get(c.callId);
    if (c.older != 0)
        callsPool.slot(c.older).newer = r.slot;
    callChains.set(c.callId, r.slot);
}

void TDFSplitter::unindexCall(MessageCall &c, uint32_t) {
    if (c.newer != 0)
        callsPool.slot(c.newer).older = c.older;
    else
        callChains.set(c.callId, c.older);
    if (c.older != 0)
        callsPool.slot(c.older).newer = c.newer;
    c.older = c.newer = 0;
}

// The newest return of that model that ends no deletion: the returns not yet
// settled are newer than every other, and wait in the queue; of the settled
// ones only those of messages that created their receiver stay, filed by
// the model of their message.
Ref TDFSplitter::destructorReturnOf(uint32_t modelId) {
    for (int k = pendingCount; k-- > 0;) {
        const AnyRef e = pendingObjects[k];
        if (e.kind != Kind::MessageReturn)
            continue;
        const MessageReturn *ret = returnsPool.get(e.ref);
        if (ret == nullptr || ret->deletion)
            continue;
        const Message *m = messagesPool.get(ret->message);
        if (m != nullptr && m->definition != nullptr && m->definition->id == modelId)
            return e.ref;
    }
    const uint32_t s = returnChains.get(modelId);
    return s != 0 ? returnsPool.refOf(s) : Ref();
}

void TDFSplitter::indexReturn(Ref r, MessageReturn &ret) {
    ret.indexed = true;
    // In reading order, newest first. A flush settles its objects newest
    // first, so a return comes after those of its flush already filed: few.
    uint32_t newer = 0;
    uint32_t older = returnChains.get(ret.modelId);
    while (older != 0 && returnsPool.slot(older).sequence > ret.sequence) {
        newer = older;
        older = returnsPool.slot(older).older;
    }
    ret.older = older;
    ret.newer = newer;
    if (older != 0)
        returnsPool.slot(older).newer = r.slot;
    if (newer != 0)
        returnsPool.slot(newer).older = r.slot;
    else
        returnChains.set(ret.modelId, r.slot);
}

void TDFSplitter::unindexReturn(MessageReturn &ret, uint32_t) {
    if (!ret.indexed)
        return;
    ret.indexed = false;
    if (ret.newer != 0)
        returnsPool.slot(ret.newer).older = ret.older;
    else
        returnChains.set(ret.modelId, ret.older);
    if (ret.older != 0)
        returnsPool.slot(ret.older).newer = ret.newer;
    ret.older = ret.newer = 0;
}

// ---------------------------------------------------------------------------
// Taking objects out of the trace. An object goes once: a second removal
// (an object that two rules reach) finds its handle stale and does nothing.

void TDFSplitter::removeMessage(Ref r) {
    Message *m = messagesPool.get(r);
    if (m == nullptr)
        return;
    removeWaiting(r, *m);
    unlog(*m);
    texts.release(m->text);
    texts.release(m->link);
    messagesPool.destroy(r);
}

void TDFSplitter::removeCall(Ref r) {
    MessageCall *c = callsPool.get(r);
    if (c == nullptr)
        return;
    unindexCall(*c, r.slot);
    unlog(*c);
    texts.release(c->link);
    callsPool.destroy(r);
}

void TDFSplitter::removeReturn(Ref r) {
    MessageReturn *ret = returnsPool.get(r);
    if (ret == nullptr)
        return;
    unindexReturn(*ret, r.slot);
    unlog(*ret);
    texts.release(ret->link);
    returnsPool.destroy(r);
}

// An object of a kind whose own is a text and a link.
template <class T> void TDFSplitter::removeWithText(Pool<T> &pool, Ref r) {
    T *o = pool.get(r);
    if (o == nullptr)
        return;
    unlog(*o);
    texts.release(o->text);
    texts.release(o->link);
    pool.destroy(r);
}

void TDFSplitter::removeNote(Ref r) {
    removeWithText(notesPool, r);
}

void TDFSplitter::removeGlyph(Ref r) {
    removeWithText(glyphsPool, r);
}

void TDFSplitter::removeInstance(Ref r) {
    Instance *i = instancesPool.get(r);
    if (i == nullptr)
        return;
    // The messages still filed under it are filed no more.
    for (uint32_t s = i->waitingNewest; s != 0;) {
        Message &m = messagesPool.slot(s);
        uint32_t older;
        if (m.sender == r && m.inSenderChain) {
            older = m.senderOlder;
            m.inSenderChain = false;
            m.senderOlder = m.senderNewer = 0;
        } else {
            older = m.receiverOlder;
            m.inReceiverChain = false;
            m.receiverOlder = m.receiverNewer = 0;
        }
        s = older;
    }
    i->waitingNewest = 0;
    if (i->liveSlot != noIndex) {
        liveInstances[i->liveSlot].slot = 0;
        i->liveSlot = noIndex;
        if (++liveGaps * 2 >= liveInstances.size()) {
            // Squeezing keeps the order, which SA writes its instances in.
            size_t kept = 0;
            for (const LiveEntry &e : liveInstances) {
                if (e.slot == 0)
                    continue;
                instancesPool.slot(e.slot).liveSlot = (uint32_t)kept;
                liveInstances[kept++] = e;
            }
            liveInstances.resize(kept);
            liveGaps = 0;
        }
    }
    instanceTable.remove(i->id, r);
    unlog(*i);
    texts.release(i->name);
    texts.release(i->link);
    instancesPool.destroy(r);
}

void TDFSplitter::removeDeletion(Ref r) {
    InstanceDelete *d = deletionsPool.get(r);
    if (d == nullptr)
        return;
    unlog(*d);
    texts.release(d->link);
    deletionsPool.destroy(r);
}

void TDFSplitter::removeOther(Ref r) {
    removeWithText(othersPool, r);
}

bool TDFSplitter::isCreatingMessage(const Message &m, Ref self) const {
    const Instance *receiver = instancesPool.get(m.receiver);
    return receiver != nullptr && receiver->creatingMessage == self;
}

// ---------------------------------------------------------------------------
// The context update

void TDFSplitter::flushPending() {
    while (pendingCount > 0) {
        --pendingCount;
        const AnyRef object = pendingObjects[pendingCount];
        pendingObjects[pendingCount] = AnyRef();
        // Messages, calls and instances stay: most entries settle nothing.
        switch (object.kind) {
        case Kind::None:
        case Kind::Message:
        case Kind::MessageCall:
        case Kind::Instance:
            break;
        case Kind::MessageReturn:
            if (returnsPool.alive(object.ref))
                ruleReturn(object.ref);
            break;
        default:
            updateContext(object);
            break;
        }
    }
}

void TDFSplitter::updateContext(AnyRef object) {
    // An empty entry, or an object an earlier rule took out of the trace,
    // settles nothing.
    switch (object.kind) {
    case Kind::None:
    case Kind::Message:
    case Kind::MessageCall:
    case Kind::Instance:
        return;
    case Kind::MessageReturn:
        if (returnsPool.alive(object.ref))
            ruleReturn(object.ref);
        return;
    case Kind::InstanceDelete:
        if (deletionsPool.alive(object.ref))
            ruleDeletion(object.ref);
        return;
    case Kind::Note: {
        const Note *n = notesPool.get(object.ref);
        if (n != nullptr && (!n->attachedTo || n->attachedTo.kind == Kind::Instance))
            removeNote(object.ref);
        return;
    }
    case Kind::Glyph: {
        // Glyphs completed by CI leave the context like notes.
        const Glyph *g = glyphsPool.get(object.ref);
        if (g != nullptr && (!g->attachedTo || g->attachedTo.kind == Kind::Instance))
            removeGlyph(object.ref);
        return;
    }
    default:
        break;
    }
    if (!othersPool.alive(object.ref))
        return;
    switch (object.kind) {
    case Kind::LoopStart:
        return;
    case Kind::Synchronisation:
    case Kind::Action:
        removeOther(object.ref);
        return;
    case Kind::LoopEnd:
        writeLocal8Bit(stderr, translate("Error", "Error: Traces with loops cannot be splitted.\n"));
        exitProgram(1);
    default: {
        const QString text = translate("Internal Error",
                                       "Internal Error: unhandled tdf_type case (%1)\n",
                                       "%1 is an object type code (a number)");
        writeLocal8Bit(stderr, fillArgs(text, (int)object.kind));
        exitProgram(3);
    }
    }
}

[[gnu::noinline]] void TDFSplitter::ruleReturn(Ref r) {
    MessageReturn &ret = returnsPool[r];
    // A destructor's return leaves with its deletion.
    if (ret.deletion)
        return;
    if (Message *m = messagesPool.get(ret.message)) {
        // A message that created an instance stays as long as the instance,
        // and so does its return, which a destructor may still end.
        if (isCreatingMessage(*m, ret.message)) {
            if (m->definition != nullptr && !ret.indexed) {
                ret.modelId = m->definition->id;
                indexReturn(r, ret);
            }
            return;
        }
        const Ref mr = ret.message;
        if (m->call)
            removeCall(m->call);
        if (m->attachedNote)
            removeNote(m->attachedNote);
        if (m->attachedGlyph)
            removeGlyph(m->attachedGlyph);
        if (ret.attachedGlyph)
            removeGlyph(ret.attachedGlyph);
        removeMessage(mr);
    } else if (ret.attachedGlyph) {
        removeGlyph(ret.attachedGlyph);
    }
    removeReturn(r);
}

[[gnu::noinline]] void TDFSplitter::ruleDeletion(Ref r) {
    const InstanceDelete &d = deletionsPool[r];
    const Ref i = d.instance;
    const Instance *instance = instancesPool.get(i);
    Ref cm = instance != nullptr ? instance->creatingMessage : Ref();
    const Message *cmObject = messagesPool.get(cm);
    if (cmObject == nullptr)
        cm = Ref();
    Ref cr = cmObject != nullptr ? cmObject->messageReturn : Ref();
    Ref cc = cmObject != nullptr ? cmObject->call : Ref();
    Ref dr = returnsPool.alive(d.destructorReturn) ? d.destructorReturn : Ref();
    const MessageReturn *drObject = returnsPool.get(dr);
    Ref dm = drObject != nullptr && messagesPool.alive(drObject->message) ? drObject->message
                                                                          : Ref();
    const Message *dmObject = messagesPool.get(dm);
    Ref dc = dmObject != nullptr ? dmObject->call : Ref();
    if (dm == cm)
        dm = Ref();
    if (dr == cr)
        dr = Ref();
    if (dc == cc)
        dc = Ref();
    // A destructor model can match the return of a message that created
    // another instance, still alive: that message stays as long as its
    // instance, as the return rule keeps it.
    if (dm && isCreatingMessage(messagesPool[dm], dm)) {
        dm = Ref();
        dr = Ref();
        dc = Ref();
    }

    // Messages still waiting for their return to or from the instance leave
    // with it; those already answered are left to the return rule.
    removeWaitingOfDeleted(d, i, cm, dm);

    if (const Message *m = messagesPool.get(cm)) {
        removeNote(m->attachedNote);
        removeGlyph(m->attachedGlyph);
    }
    if (const Message *m = messagesPool.get(dm)) {
        removeNote(m->attachedNote);
        removeGlyph(m->attachedGlyph);
    }
    if (const MessageReturn *x = returnsPool.get(cr))
        removeGlyph(x->attachedGlyph);
    if (const MessageReturn *x = returnsPool.get(dr))
        removeGlyph(x->attachedGlyph);
    removeMessage(cm);
    removeMessage(dm);
    removeCall(cc);
    removeCall(dc);
    removeReturn(cr);
    removeReturn(dr);
    removeInstance(i);
    removeDeletion(r);
}

// The messages still waiting to or from the deleted instance, newest first:
// those read before the deletion, except the oldest object of the trace,
// one that created its receiver, and the creation and destructor messages
// (their own rules follow).
void TDFSplitter::removeWaitingOfDeleted(const InstanceDelete &d, Ref i, Ref cm, Ref dm) {
    if (!instancesPool.alive(i))
        return;
    std::vector<uint32_t> &candidates = walkScratch;
    candidates.clear();
    for (uint32_t s = instancesPool[i].waitingNewest; s != 0;) {
        candidates.push_back(s);
        s = olderIn(messagesPool.slot(s), i);
    }
    const uint64_t deletionSequence = d.sequence;
    bool beforeDeletion = false;
    for (uint32_t s : candidates) {
        const Ref mr = messagesPool.refOf(s);
        Message *m = messagesPool.get(mr);
        if (m == nullptr || !m->waiting)
            continue;
        // The walk ends at the oldest object as it is when the walk gets
        // there: removing a call can make a later object the oldest.
        if (oldestObject() == any(Kind::Message, mr))
            break;
        if (!beforeDeletion) {
            if (m->sequence > deletionSequence)
                continue;
            beforeDeletion = true;
        }
        if ((m->sender == i || m->receiver == i) && !isCreatingMessage(*m, mr) && mr != cm &&
            mr != dm) {
            removeCall(m->call);
            removeNote(m->attachedNote);
            removeGlyph(m->attachedGlyph);
            removeMessage(mr);
        }
    }
}

} // namespace split
