#include "reference/splitter.h"

#include "base/console.h"
#include "base/runlog.h"
#include "base/signals.h"
#include "reference/writer.h"
#include "tdf/tdf_db.h"

#include <algorithm>
#include <cstdio>
#include <vector>

uint64_t referenceRemovedBytes = 0;

namespace {

using Role = ReferenceSplitter::Role;

// Roles and list names of the internal error.
constexpr Role listName(const char *text) {
    return {text, "List Name"};
}
constexpr Role what(const char *text) {
    return {text, "What"};
}
constexpr Role untranslated(const char *text) {
    return {text, nullptr};
}

QString roleText(Role role) {
    return role.context != nullptr ? translate(role.context, role.text)
                                   : QString::fromUtf8(role.text);
}

void printError(FILE *stream, const char *context, const char *source, const char *comment,
                const QString &argument = QString()) {
    QString text = translate(context, source, comment);
    if (!argument.isNull())
        text = fillArgs(text, argument);
    writeLocal8Bit(stream, text);
}

} // namespace

ReferenceSplitter::ReferenceSplitter(TCFConfig *configuration, const TDFDefinitionBlockList &blocks,
                                     const char *tdfFile, const char *prefix, uint64_t limit,
                                     bool writeTimesFlag, bool verbose)
    : TDFReader(configuration), partPrefix(prefix ? prefix : ""), limitBytes(limit),
      verboseFiles(verbose), writeTimes(writeTimesFlag), inputName(tdfFile ? tdfFile : "") {
    shareDefinitionBlocks(blocks);
    // Messages name the file in the user's code page; it is opened by the
    // bytes given on the command line, so any name that exists can be read.
    fileName = decodeLocal8Bit(inputName.constData());
    lineNumber = 0;
    if (!input.open(fileName, inputName)) {
        printError(stderr, "Error", "Error: can't open file \"%1\"\n", "%1 is a file name",
                   fileName);
        exitProgram(1);
    }
    // Activation records and made-up instance names are for viewers; the
    // split has no use for them.
    activationTracking = false;
    generatedNames = false;
    cleanupHandle = addExitCleanup(&ReferenceSplitter::exitCleanup, this);
    // The parts are written by a thread of the stream while the next lines
    // are read; what the run shows to others waits for it (see outputBarrier).
    partStream.startWriteBehind();
    setOutputBarrier(&ReferenceSplitter::outputBarrier, this);
}

ReferenceSplitter::~ReferenceSplitter() {
    clearOutputBarrier(this);
    removeExitCleanup(cleanupHandle);
    input.close();
    writer.reset();
    partStream.close();
}

// Every end of the program keeps what was written: the part is flushed and
// closed before the process goes.
void ReferenceSplitter::exitCleanup(void *data) {
    ReferenceSplitter *self = static_cast<ReferenceSplitter *>(data);
    // The thread reading ahead must not be left in the file while it is closed.
    self->input.close();
    self->writer.reset();
    if (!self->partStream.close() && !self->failureReported) {
        self->failureReported = true;
        printError(stderr, "Error", "Error: can't write file \"%1\".\n", "%1 is a file name",
                   decodeLocal8Bit(self->partStream.failedFileName().constData()));
    }
}

// A part written behind may have failed before what is about to be shown:
// the failure comes first, as if the write had been waited for.
void ReferenceSplitter::outputBarrier(void *data) {
    ReferenceSplitter *self = static_cast<ReferenceSplitter *>(data);
    if (!self->failureReported && !self->partStream.settle())
        self->writeFailed();
}

void ReferenceSplitter::stopEarly() {
    writer.reset();
    if (!partStream.close())
        writeFailed();
    if (outputFailed) {
        reportStandardOutputFailure();
        exitProgram(1);
    }
    endInterrupted(partNumber);
}

void ReferenceSplitter::writeFailed() {
    failureReported = true;
    partStream.close();
    printError(stderr, "Error", "Error: can't write file \"%1\".\n", "%1 is a file name",
               decodeLocal8Bit(partStream.failedFileName().constData()));
    exitProgram(1);
}

TDFDefinitionBlock *ReferenceSplitter::newestBlock() const {
    TDFDefinitionBlockList::Node *last = definitionBlocks.last();
    return last != nullptr ? last->element : nullptr;
}

void ReferenceSplitter::run() {
    pendingCount = 0;
    if (interruptSignal() != 0)
        endInterrupted(0);
    openNextPart();
    writeNewTraceLine("NT \"tdfsplit#" + QByteArray::number(partNumber) + "\"\n");
    timesSwitchedOn = false;
    unitWritten = false;

    while (!inputEnded) {
        // An interrupt or a failing standard output ends the run here, between
        // two lines: the part then holds whole records, its head at least.
        if (interruptSignal() != 0 || outputFailed)
            stopEarly();
        qsizetype length = 0;
        const char *line = input.next(length);
        if (line == nullptr)
            break;
        // As with a text stream: the end counts as reached once a read ran
        // into it, that is when a line stops short without its line feed.
        if (length < TDFLineReader::maxLine && (length == 0 || line[length - 1] != '\n'))
            inputEnded = true;
        bool keep = false;
        qint32 instanceStatus = 0;
        TDFObject *object = nullptr;
        quint64 time = 0;
        if (input.plainTime(time) && !actionMode && !definitionMode) {
            // What parseLine does with such a line, its time read already.
            ++lineNumber;
            setTime(time);
        } else {
            object = input.lineHoldsNul() ? parseFileLine(line, length, &keep, &instanceStatus)
                                          : parseLine(line, input.numbers(), input.numbersRead(),
                                                      &keep, &instanceStatus);
        }
        if (object != nullptr && object->type == TDFType::NewTrace) {
            startNewTrace();
            object = nullptr;
        } else if (object != nullptr && object->type == TDFType::Message) {
            indexMessage(object->toMessage());
        } else if (object != nullptr && object->type == TDFType::MessageReturn) {
            unindexAnswered(object->toMessageReturn()->message);
        }
        if (timeRecordsDue())
            writeTimeRecords(false);
        if (object != nullptr) {
            if (keep || instanceStatus == 1) {
                writeRecord(object, *writer);
                if (pendingCount == pendingCapacity) {
                    // A rule of this flush may take the new object out of the
                    // trace (a deletion takes the return of the message that
                    // created its instance) and release it. It then needs no
                    // update of its own, like a queued object that is removed,
                    // but still takes its slot, empty: the next flush comes
                    // after as many objects as when nothing was removed.
                    const TDFRef<TDFObject> held = object;
                    flushPending();
                    if (object->removed)
                        object = nullptr;
                }
                pendingObjects[pendingCount++] = object;
            } else if (instanceStatus != 0 && object->toInstance() != nullptr) {
                writer->writeInstanceDeclaration(object->toInstance());
            }
        }
        checkStream();
        if (partStream.position() > limitBytes)
            cut();
    }
    if (input.failed()) {
        printError(stderr, "Error", "Error: can't read file \"%1\"\n", "%1 is a file name",
                   fileName);
        exitProgram(1);
    }
    writer.reset();
    if (!partStream.close())
        writeFailed();
}

// A new trace inside the file: the part goes on as if it had just been
// opened. The reader has already let go of every object of the old trace,
// those still queued included.
void ReferenceSplitter::startNewTrace() {
    for (int32_t k = 0; k < pendingCapacity; ++k)
        pendingObjects[k] = nullptr;
    pendingCount = 0;
    context.clear();
    writer.reset(new ReferenceWriter(partStream, newestBlock()));
    timesSwitchedOn = false;
    unitWritten = false;
    if (partStream.position() != newTraceLineEnd)
        writeNewTraceLine("NT\n");
}

void ReferenceSplitter::writeNewTraceLine(const QByteArray &line) {
    partStream.write(line);
    newTraceLineEnd = partStream.position();
}

void ReferenceSplitter::cut() {
    flushPending();
    if (inputEnded)
        return;
    writeSynchronisation("NEXT TRACES");
    const TDFRef<TDFInstance> remembered = writer->currentInstance;
    openNextPart();
    writeNewTraceLine("NT \"tdfsplit#" + QByteArray::number(partNumber) + "\"\n");
    timesSwitchedOn = false;
    unitWritten = false;
    writeTimeRecords(true);
    if (literalWalks) {
        for (TDFObjectList::Node *n = objects.head(); n != nullptr; n = objects.after(n))
            writeRecord(n->element, *writer);
    } else {
        writeContext();
    }
    writeSynchronisation("PREV. TRACES");
    writer->selectInstance(ReferenceWriter::named(remembered));
    checkStream();
    if (partStream.position() > limitBytes) {
        printError(stderr, "Error",
                   "Error: can't split traces: start context is bigger than size limit.\n"
                   "Error:tip: please increase size limit (-s parameter).\n",
                   nullptr);
        exitProgram(1);
    }
}

// Writes every object of `objects`, in its order, from `context`: the
// entries of objects gone since the last cut are dropped on the way, and the
// objects read since, which follow all those already in the array, are
// appended. The context is tens of thousands of objects all over the heap:
// each is asked for a few entries before it is written.
void ReferenceSplitter::writeContext() {
    constexpr size_t ahead = 8;
    const size_t count = context.size();
    size_t kept = 0;
    for (size_t k = 0; k < count; ++k) {
        if (k + 2 * ahead < count && context[k + 2 * ahead] != nullptr)
            ReferenceWriter::prefetchObject(context[k + 2 * ahead]);
        if (k + ahead < count && context[k + ahead] != nullptr)
            ReferenceWriter::prefetchReferences(context[k + ahead]);
        TDFObject *o = context[k];
        if (o == nullptr)
            continue;
        o->contextSlot = (uint32_t)kept;
        context[kept++] = o;
        writeRecord(o, *writer);
    }
    context.resize(kept);
    TDFObjectList::Node *first = objects.last();
    if (first == nullptr || first->element->contextSlot != TDFObject::noSlot)
        return;
    for (TDFObjectList::Node *n = objects.before(first);
         n != nullptr && n->element->contextSlot == TDFObject::noSlot; n = objects.before(n))
        first = n;
    for (TDFObjectList::Node *n = first; n != nullptr; n = objects.after(n)) {
        n->element->contextSlot = (uint32_t)context.size();
        context.push_back(n->element);
        writeRecord(n->element, *writer);
    }
}

void ReferenceSplitter::flushPending() {
    while (pendingCount > 0) {
        --pendingCount;
        TDFObject *object = pendingObjects[pendingCount];
        pendingObjects[pendingCount] = nullptr;
        // A rule of this flush may have taken a queued object out of the
        // trace already; it stays readable until the release below. An empty
        // entry is one that a flush took out before it was queued.
        if (object != nullptr && !object->removed)
            updateContext(object);
    }
    // Rules of one flush may read objects that an earlier rule removed, so
    // they are let go only now.
    removedObjects.releaseRemoved();
}

void ReferenceSplitter::writeSynchronisation(const char *title) {
    writer->literal("SA ");
    writer->writeString(translate("Title", title, "Title of Synchronisation"));
    writer->put('\n');
}

void ReferenceSplitter::writeTimeRecords(bool force) {
    if (!writeTimes)
        return;
    if (!timesSwitchedOn && timeSeen) {
        writer->objectTimes = true;
        timesSwitchedOn = true;
    }
    if (!unitWritten && !timeUnitText.isNull()) {
        writer->literal("TU ");
        writer->writeString(timeUnitText);
        writer->put('\n');
        unitWritten = true;
    }
    if (minTimeStepSeen || (force && minTimeStep != ~quint64(0))) {
        writer->literal("TS ");
        const uint32_t high = (uint32_t)(minTimeStep >> 32);
        if (high != 0) {
            // The reader's two-number form: a single number holds 32 bits only.
            writer->writeNumber(high);
            writer->put(' ');
            writer->writeNumber((uint32_t)minTimeStep);
        } else {
            writer->writeDecimal(minTimeStep);
        }
        writer->put('\n');
        minTimeStepSeen = false;
    }
}

void ReferenceSplitter::closePart(bool wait) {
    writer.reset();
    if (!(wait ? partStream.close() : partStream.closeLater()))
        writeFailed();
}

QByteArray ReferenceSplitter::partFileName(const QByteArray &prefix, int32_t number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return prefix + digits + ".tdf";
}

void ReferenceSplitter::openNextPart() {
    // What is seen at the start of a part (a message, the run log, a part
    // removed) comes only after the part before it is on disk, or has failed.
    const bool shown = verboseFiles || runLog != nullptr || removeLast;
    // Neither the part nor the run log may be a file that the run reads, nor
    // the part the run log: checked before the part before it is removed.
    const QByteArray nextName = partFileName(partPrefix, partNumber + 1);
    if (runLog != nullptr)
        refuseOverwrite(runLog);
    refuseOverwrite(nextName.constData(), runLog);
    if (partStream.isOpen()) {
        if (removeLast) {
            const uint64_t size = partStream.position();
            referenceRemovedBytes += size;
            closePart(true);
            const QString name = decodeLocal8Bit(partName.constData());
            if (std::remove(partName.constData()) != 0) {
                printError(stderr, "Warning", "Warning: can't remove file \"%1\"\n",
                           "%1 is a file name", name);
            } else if (verboseFiles) {
                QString text =
                    translate("Verbose Mode", "\"%1\":removed %2[%3] bytes (-remove_last)\n",
                              "%1 is a file name, %2 and %3 a size");
                text = fillArgs(text, name, size, referenceRemovedBytes);
                writeLocal8Bit(stderr, text);
            }
        } else {
            closePart(shown);
        }
    }
    ++partNumber;
    partName = nextName;
    // A failed open names its own file; an earlier failure, its own.
    if (!partStream.open(partName) || (shown && !partStream.settle()))
        writeFailed();
    appendRunLog(runLog, "TDF", partName.constData());
    if (verboseFiles) {
        printError(stdout, "Verbose Mode", "Writting: \"%1\"\n", "%1 is a file name",
                   decodeLocal8Bit(partName.constData()));
        // Ends the run after this part's head, as an interrupt does.
        if (!flushStandardOutput())
            outputFailed = true;
    }
    writer.reset(new ReferenceWriter(partStream, newestBlock()));
}

// ---------------------------------------------------------------------------
// Context update

void ReferenceSplitter::removalFailed(Role role, Role list) {
    QString text = translate("Internal Error", "Internal Error: can't remove %1 from '%2'\n",
                             "%1 is a What name, %2 a List Name");
    text = fillArgs(text, roleText(role), roleText(list));
    writeLocal8Bit(stderr, text);
    exitProgram(1);
}

// An object is taken out of the trace once; a second removal (an object
// that two rules reach) finds it already gone and does nothing.
void ReferenceSplitter::discardObject(TDFObject *object, Role role) {
    if (object == nullptr || object->removed)
        return;
    requireRemoved(objects.remove(object->objectsPosition), role, listName("objects list"));
    if (object->contextSlot != TDFObject::noSlot) {
        context[object->contextSlot] = nullptr;
        object->contextSlot = TDFObject::noSlot;
    }
    // Should it still be queued, the flush passes over it as removed.
    removedObjects.discard(object);
}

void ReferenceSplitter::removeMessageCall(TDFMessageCall *call, Role role, bool discard) {
    removeFromList(messageCalls, call, role, listName("message call list"), discard);
}

void ReferenceSplitter::removeMessageReturn(TDFMessageReturn *ret, Role role, bool discard) {
    removeFromList(messageReturns, ret, role, listName("message return list"), discard);
}

void ReferenceSplitter::removeNote(TDFNote *note, Role role, bool discard) {
    removeFromList(notes, note, role, untranslated("note list"), discard);
}

void ReferenceSplitter::removeGlyph(TDFGlyph *glyph, Role role, bool discard) {
    removeFromList(glyphs, glyph, role, untranslated("glyph list"), discard);
}

void ReferenceSplitter::removeMessage(TDFMessage *message, Role role, bool discard) {
    if (message == nullptr || message->removed)
        return;
    // A message that has its return was taken out of the waiting messages
    // when the return was read.
    if (literalWalks) {
        for (TDFMessageList::Node *n = pendingMessages.last(); n != nullptr;
             n = pendingMessages.before(n)) {
            if (n->element == message) {
                removeWaitingMessage(message, role, discard);
                return;
            }
        }
    } else if (message->messageReturn == nullptr && message->pendingPosition != nullptr) {
        removeWaitingMessage(message, role, discard);
        return;
    }
    requireRemoved(messages.remove(message->listPosition), role, listName("messages list"));
    if (discard)
        discardObject(message, role);
}

namespace {

// Whether a deletion passes over the indexed message: it has its return or
// has left the trace, and neither is ever undone.
bool answeredOrGone(const TDFMessage *m) {
    return m->removed || m->messageReturn != nullptr;
}

// Takes the message just answered out of the index of one of its ends.
// Returns mostly come in the order opposite to their calls, so it is
// usually the newest entry: it is looked for among the newest few only, by
// address, so that no other message is read (the older ones were read long
// ago and are no longer in the cache). One not found there is passed over
// and dropped later, as answered, by a compaction or the deletion.
void unindexAnsweredAt(TDFInstance *instance, const TDFMessage *message) {
    if (instance == nullptr)
        return;
    constexpr size_t newestLooked = 8;
    std::vector<TDFRef<TDFMessage>> &w = instance->waitingMessages;
    const size_t stop = w.size() > newestLooked ? w.size() - newestLooked : 0;
    for (size_t k = w.size(); k-- > stop;) {
        if (w[k].get() == message) {
            w.erase(w.begin() + (std::ptrdiff_t)k);
            break;
        }
    }
    if (instance->waitingCompacted > w.size())
        instance->waitingCompacted = w.size();
}

} // namespace

void ReferenceSplitter::unindexAnswered(TDFMessage *message) {
    if (message == nullptr)
        return;
    unindexAnsweredAt(message->sender, message);
    if (message->receiver != message->sender)
        unindexAnsweredAt(message->receiver, message);
}

void ReferenceSplitter::indexMessage(TDFMessage *message) {
    // The reader has just put the message at the end of the waiting ones.
    TDFMessageList::Node *last = pendingMessages.last();
    if (message == nullptr || last == nullptr || last->element != message)
        return;
    TDFInstance *const ends[2] = {message->sender.get(), message->receiver.get()};
    // A message to itself is indexed once.
    const int endCount = ends[1] == ends[0] ? 1 : 2;
    for (int k = 0; k < endCount; ++k) {
        TDFInstance *instance = ends[k];
        // A deletion reads the index of a live instance only: a removed one
        // has had its deletion.
        if (instance == nullptr || instance->removed)
            continue;
        std::vector<TDFRef<TDFMessage>> &w = instance->waitingMessages;
        if (w.capacity() == 0) {
            // Room for as many as the first compaction lets grow.
            if (spareWaitingIndexes.empty()) {
                w.reserve(firstCompaction);
            } else {
                w = std::move(spareWaitingIndexes.back());
                spareWaitingIndexes.pop_back();
            }
        }
        w.emplace_back(message);
        if (w.size() >= 2 * instance->waitingCompacted + firstCompaction) {
            auto gone = [](const TDFRef<TDFMessage> &m) { return answeredOrGone(m); };
            w.erase(std::remove_if(w.begin(), w.end(), gone), w.end());
            instance->waitingCompacted = w.size();
        }
    }
}

void ReferenceSplitter::removeWaitingMessage(TDFMessage *message, Role role, bool discard) {
    requireRemoved(pendingMessages.remove(message->pendingPosition), role,
                   listName("pending messages list"));
    requireRemoved(messages.remove(message->listPosition), role, listName("messages list"));
    if (discard)
        discardObject(message, role);
}

void ReferenceSplitter::updateContext(TDFObject *object) {
    if (object == nullptr)
        return;
    switch (object->type) {
    case TDFType::Message:
    case TDFType::MessageCall:
    case TDFType::Instance:
    case TDFType::LoopStart:
        return;
    case TDFType::MessageReturn:
        ruleReturn(object->toMessageReturn());
        return;
    case TDFType::InstanceDelete:
        ruleDeletion(object->toInstanceDelete());
        return;
    case TDFType::Note: {
        TDFNote *note = object->toNote();
        if (note->attachedTo == nullptr || note->attachedTo->type == TDFType::Instance) {
            removeNote(note, what("note"), false);
            discardObject(note, listName("objects list"));
        }
        return;
    }
    case TDFType::Glyph: {
        // Glyphs completed by CI leave the context like notes.
        TDFGlyph *glyph = object->toGlyph();
        if (glyph->attachedTo == nullptr || glyph->attachedTo->type == TDFType::Instance) {
            removeGlyph(glyph, what("glyph"), false);
            discardObject(glyph, listName("objects list"));
        }
        return;
    }
    case TDFType::Synchronisation: {
        TDFSynchronisation *sync = object->toSynchronisation();
        requireRemoved(synchronisations.remove(sync->listPosition), what("action"),
                       listName("actions list"));
        discardObject(sync, listName("objects list"));
        return;
    }
    case TDFType::Action: {
        TDFAction *action = object->toAction();
        requireRemoved(actions.remove(action->listPosition), untranslated("action"),
                       untranslated("action list"));
        discardObject(action, listName("objects list"));
        return;
    }
    case TDFType::LoopEnd:
        printError(stderr, "Error", "Error: Traces with loops cannot be splitted.\n", nullptr);
        exitProgram(1);
    default: {
        QString text = translate("Internal Error", "Internal Error: unhandled tdf_type case (%1)\n",
                                 "%1 is an object type code (a number)");
        writeLocal8Bit(stderr, fillArgs(text, (int)object->type));
        exitProgram(3);
    }
    }
}

void ReferenceSplitter::ruleReturn(TDFMessageReturn *ret) {
    // A destructor's return leaves with its deletion.
    if (ret->deletion != nullptr)
        return;
    TDFMessage *m = ret->message;
    if (m != nullptr) {
        // A message that created an instance stays as long as the instance.
        if (m->receiver != nullptr && m->receiver->creatingMessage.get() == m)
            return;
        removeMessageCall(m->call, what("message call"), true);
        removeNote(m->attachedNote, what("message note"), true);
        removeGlyph(m->attachedGlyph, what("message glyph"), true);
        removeGlyph(ret->attachedGlyph, what("return glyph"), true);
        removeMessage(m, what("message"), true);
    } else {
        removeGlyph(ret->attachedGlyph, what("return glyph"), true);
    }
    removeMessageReturn(ret, what("message return"), false);
    discardObject(ret, listName("objects list"));
}

void ReferenceSplitter::ruleDeletion(TDFInstanceDelete *d) {
    TDFRef<TDFInstance> i = d->instance;
    TDFMessage *cm = i ? i->creatingMessage.get() : nullptr;
    TDFMessageReturn *cr = cm ? cm->messageReturn.get() : nullptr;
    TDFMessageCall *cc = cm ? cm->call.get() : nullptr;
    TDFMessageReturn *dr = d->destructorReturn;
    TDFMessage *dm = dr ? dr->message.get() : nullptr;
    TDFMessageCall *dc = dm ? dm->call.get() : nullptr;
    if (dm == cm)
        dm = nullptr;
    if (dr == cr)
        dr = nullptr;
    if (dc == cc)
        dc = nullptr;
    // A destructor model can match the return of a message that created
    // another instance, still alive: that message stays as long as its
    // instance, as the return rule keeps it.
    if (dm != nullptr && dm->receiver != nullptr && dm->receiver->creatingMessage.get() == dm) {
        dm = nullptr;
        dr = nullptr;
        dc = nullptr;
    }

    // Messages still waiting for their return to or from the instance leave
    // with it; those already answered are left to the return rule.
    if (literalWalks)
        walkForWaitingOfDeleted(d, i, cm, dm);
    else
        removeWaitingOfDeleted(d, i, cm, dm);

    if (cm != nullptr) {
        removeNote(cm->attachedNote, what("creation message note"), true);
        removeGlyph(cm->attachedGlyph, what("message glyph"), true);
    }
    if (dm != nullptr) {
        removeNote(dm->attachedNote, what("instance destruction message note"), true);
        removeGlyph(dm->attachedGlyph, what("message glyph"), true);
    }
    if (cr != nullptr)
        removeGlyph(cr->attachedGlyph, what("return glyph"), true);
    if (dr != nullptr)
        removeGlyph(dr->attachedGlyph, what("return glyph"), true);
    removeMessage(cm, what("creation message"), true);
    removeMessage(dm, what("instance destruction message"), true);
    removeMessageCall(cc, what("call of creation message"), true);
    removeMessageCall(dc, what("call of instance destruction message"), true);
    removeMessageReturn(cr, what("return of creation message"), true);
    removeMessageReturn(dr, what("return of instance destruction message"), true);

    if (i != nullptr && !i->removed) {
        requireRemoved(unlistInstance(i), what("instance"), listName("instances list"));
        requireRemoved(instances.remove(i->hashPosition), what("instance"),
                       listName("instances hash"));
        discardObject(i, listName("instances list"));
    }
    requireRemoved(deletions.remove(d->listPosition), what("instance delete"),
                   listName("instances delete list"));
    discardObject(d, listName("objects list"));
}

// The deletion walk: from the deletion towards the oldest object, which it
// does not reach, every message still waiting for its return to or from
// the instance, except one that created its receiver and the creation and
// destructor messages (their own rules follow).
void ReferenceSplitter::walkForWaitingOfDeleted(TDFInstanceDelete *d, TDFInstance *i,
                                                TDFMessage *cm, TDFMessage *dm) {
    // Steps the walk past an entry that is about to be removed.
    auto passOver = [this](TDFObject *object, TDFObjectList::Node *&next) {
        if (object != nullptr && next != nullptr && next->element == object)
            next = objects.before(next);
    };
    TDFObjectList::Node *walk = d->objectsPosition;
    while (walk != nullptr && walk != objects.head()) {
        TDFObjectList::Node *next = objects.before(walk);
        TDFMessage *m = walk->element->toMessage();
        if (m != nullptr && i != nullptr && (m->sender.get() == i || m->receiver.get() == i) &&
            !(m->receiver != nullptr && m->receiver->creatingMessage.get() == m) && m != cm &&
            m != dm && m->messageReturn == nullptr) {
            if (m->call != nullptr) {
                passOver(m->call, next);
                removeMessageCall(m->call, what("message call"), true);
            }
            if (m->attachedNote != nullptr) {
                passOver(m->attachedNote, next);
                removeNote(m->attachedNote, what("message note"), true);
            }
            if (m->attachedGlyph != nullptr) {
                passOver(m->attachedGlyph, next);
                removeGlyph(m->attachedGlyph, what("message glyph"), true);
            }
            passOver(m, next);
            removeMessage(m, what("message"), true);
        }
        walk = next;
    }
}

// The same messages in the same order through the instance's own waiting
// messages: those older than the deletion, except the oldest object of the
// trace, newest first.
void ReferenceSplitter::removeWaitingOfDeleted(TDFInstanceDelete *d, TDFInstance *i, TDFMessage *cm,
                                               TDFMessage *dm) {
    if (i == nullptr)
        return;
    std::vector<TDFRef<TDFMessage>> candidates = std::move(i->waitingMessages);
    i->waitingMessages.clear();
    i->waitingCompacted = 0;
    // The walk starts at the deletion: messages read after it stay. They are
    // the newest candidates (the index is in reading order), so once one
    // read before the deletion is found, every older one was too.
    bool beforeDeletion = false;
    for (size_t k = candidates.size(); k-- > 0;) {
        TDFMessage *m = candidates[k];
        if (answeredOrGone(m))
            continue;
        // The walk ends at the oldest object as it is when the walk gets
        // there: removing a call can make a later object the oldest.
        if (objects.head() != nullptr && objects.head()->element == m)
            break;
        if (!beforeDeletion) {
            if (readAfter(m, d))
                continue;
            beforeDeletion = true;
        }
        if ((m->sender.get() == i || m->receiver.get() == i) &&
            !(m->receiver != nullptr && m->receiver->creatingMessage.get() == m) && m != cm &&
            m != dm) {
            removeMessageCall(m->call, what("message call"), true);
            removeNote(m->attachedNote, what("message note"), true);
            removeGlyph(m->attachedGlyph, what("message glyph"), true);
            removeMessage(m, what("message"), true);
        }
    }
    recycleWaitingIndex(std::move(candidates));
}

// Whether `object` follows `mark` in `objects`; only the few objects read
// since the mark are passed.
bool ReferenceSplitter::readAfter(const TDFObject *object, const TDFObject *mark) const {
    for (TDFObjectList::Node *n = objects.last(); n != nullptr && n != mark->objectsPosition;
         n = objects.before(n)) {
        if (n->element == object)
            return true;
    }
    return false;
}

// Instances come and go by the thousand, each with a small index of its
// waiting messages: the buffers of deleted ones are kept for new ones.
void ReferenceSplitter::recycleWaitingIndex(std::vector<TDFRef<TDFMessage>> &&index) {
    if (index.capacity() == 0 || spareWaitingIndexes.size() >= spareWaitingCapacity)
        return;
    index.clear();
    spareWaitingIndexes.push_back(std::move(index));
}
