#include "tdf/tdfreader.h"

#include "base/console.h"
#include "base/error.h"
#include "tcf/tcf.h"
#include "tdf/tdffactory.h"

#include <QFile>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Must stay larger than `maxLine`: `nextLine` refills while fewer than `maxLine` bytes are unread,
// and `refill` needs free room behind them. With a full chunk `fread` would be asked for 0 bytes,
// and its answer 0 would pass for the end of the file.
constexpr qsizetype chunkSize = 1 << 18;
// Bytes after the chunk that the line-feed scan may load but never uses.
constexpr qsizetype scanSlack = TDFLineReader::readSlack;

// The first line feed in the `n` bytes at `from` if it is among the first
// 33, else null. Most lines are a dozen bytes: one or two 16-byte compares
// find their end at a fraction of the cost of a library call.
// The first byte is tested alone: next() has just put it back, and a wide
// load over a byte still being stored waits for the store to complete.
// Up to 15 bytes past the range are loaded, so they must be readable.
constexpr qsizetype shortScan = 33;
inline const char *findShortLineFeed(const char *from, qsizetype n) {
    if (n == 0)
        return nullptr;
    if (from[0] == '\n')
        return from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    // `k` takes the values 1 and 17, so the two blocks cover the bytes 1 to 32 and, with the first
    // byte, make up the 33 of `shortScan`.
    for (qsizetype k = 1; k < shortScan; k += 16) {
        // Stopping here bounds the overrun: the last block allowed starts at n - 1 and ends at n +
        // 14, 15 bytes past the range.
        if (k >= n)
            return nullptr;
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k));
        const unsigned mask = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf));
        if (mask != 0) {
            // A hit may lie in the bytes past the range. With n = 18, the block at 17 and bit 3
            // set, `at` is 20, which is no line feed of this range, so the answer is null.
            const qsizetype at = k + __builtin_ctz(mask);
            return at < n ? from + at : nullptr;
        }
    }
    return nullptr;
#else
    // `n` is at least 1 here, so the count cannot go below zero; n = 1 searches nothing.
    return (const char *)std::memchr(from + 1, '\n', (size_t)((n < shortScan ? n : shortScan) - 1));
#endif
}

// The first line feed in the `n` bytes at `from`, or null; the same
// readable bytes past the range as above.
const char *findLineFeed(const char *from, qsizetype n) {
    // Null has two meanings here: no line feed in the whole range, or none in its first 33 bytes.
    // The length tells them apart, and the library search then goes on at byte 33 without looking
    // at the first ones again.
    if (const char *lf = findShortLineFeed(from, n))
        return lf;
    if (n <= shortScan)
        return nullptr;
    return (const char *)std::memchr(from + shortScan, '\n', (size_t)(n - shortScan));
}

constexpr qint32 op(char a, char b) {
    // The same arithmetic as in `parseLine`, usable in case labels: "NI" gives 78 * 256 + 73 =
    // 20041. The casts keep bytes above 127 from becoming negative.
    return (qint32)(unsigned char)a * 256 + (unsigned char)b;
}

const QString &reportedName(const QString &fileName) {
    // Static because a reference to it is returned. Only a null name is replaced; an empty one
    // that is not null is reported as it is.
    static const QString placeholder = QStringLiteral("<tdf>");
    return fileName.isNull() ? placeholder : fileName;
}

// Positions into lists that are about to be emptied must not outlive them.
void forgetPositions(TDFObject *o) {
    o->objectsPosition = nullptr;
    // The cases match those of `appendObject`: a type that gets a list of its own there needs its
    // position cleared here.
    switch (o->type) {
    case TDFType::Instance: {
        TDFInstance *i = o->toInstance();
        i->listPosition = nullptr;
        i->hashPosition = nullptr;
        i->liveSlot = TDFObject::noSlot;
        break;
    }
    case TDFType::Message: {
        TDFMessage *m = o->toMessage();
        m->listPosition = nullptr;
        m->pendingPosition = nullptr;
        break;
    }
    case TDFType::MessageCall:
        o->toMessageCall()->listPosition = nullptr;
        break;
    case TDFType::MessageReturn:
        o->toMessageReturn()->listPosition = nullptr;
        break;
    case TDFType::InstanceDelete:
        o->toInstanceDelete()->listPosition = nullptr;
        break;
    case TDFType::InstanceDeleteAll:
        o->toInstanceDeleteAll()->listPosition = nullptr;
        break;
    case TDFType::Note:
        o->toNote()->listPosition = nullptr;
        break;
    case TDFType::Glyph:
        o->toGlyph()->listPosition = nullptr;
        break;
    case TDFType::Synchronisation:
        o->toSynchronisation()->listPosition = nullptr;
        break;
    case TDFType::Action:
        o->toAction()->listPosition = nullptr;
        break;
    case TDFType::LoopStart:
        o->toLoopStart()->listPosition = nullptr;
        break;
    case TDFType::LoopEnd:
        o->toLoopEnd()->listPosition = nullptr;
        break;
    case TDFType::ThreadInfo:
        o->toThreadInfo()->listPosition = nullptr;
        break;
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Life cycle

TDFReader::TDFReader(TCFConfig *configuration)
    : factory(TDFFactory::instance()), configuration(configuration) {
    loopIdStack.append(1);
}

TDFReader::~TDFReader() {
    // This drops the blocks only when they are the reader's own; the next call then finds an empty
    // list. Shared ones survive it and are dropped by that call. `definedBlock` and
    // `actionInstance` are not touched by `reset`, so they are cleared here, before the removed
    // objects are released for the last time.
    reset(false);
    // Shared blocks stay with their owner; this reader only drops its references.
    dropDefinitionBlocks();
    definedBlock = nullptr;
    actionInstance = nullptr;
    removedObjects.releaseRemoved();
}

void TDFReader::dropDefinitionBlocks() {
    // Oldest first, the order of their memory; the list and its index are
    // emptied at once afterwards, rather than block by block.
    for (auto *n = definitionBlocks.head(); n != nullptr; n = definitionBlocks.after(n)) {
        TDFDefinitionBlock *block = n->element;
        if (!blocksShared)
            block->blocksPosition = nullptr;
        block->unref();
    }
    definitionBlocks.clear();
    countedBlocks.clear();
    usedModelList.clear();
}

void TDFReader::shareDefinitionBlocks(const TDFDefinitionBlockList &blocks) {
    for (TDFDefinitionBlock *block : blocks)
        block->ref();
    definitionBlocks.appendAll(blocks); // the positions stay the owner's
    blocksShared = true;
    foreignMarks = true;
}

void TDFReader::reset(bool newTrace) {
    sfNumbers.clear();

    for (TDFObjectList::Node *n = objects.head(); n != nullptr; n = objects.after(n)) {
        forgetPositions(n->element);
        // The list's registration reference goes to the removed objects.
        removedObjects.discard(n->element);
    }
    objects.clear();

    // A new trace counts every block and model anew. At its end a reader
    // drops its own blocks; a reader that shares another's leaves them, and
    // their marks, to their owner.
    if (newTrace) {
        if (foreignMarks) {
            for (TDFDefinitionBlock *block : definitionBlocks) {
                block->counted = false;
                for (TDFDBMessage *model : block->messageModels)
                    model->used = false;
            }
            foreignMarks = false;
        } else {
            for (TDFDefinitionBlock *block : countedBlocks)
                block->counted = false;
            for (TDFDBMessage *model : usedModelList)
                model->used = false;
        }
        countedBlocks.clear();
        usedModelList.clear();
    } else if (!blocksShared) {
        dropDefinitionBlocks();
    }

    externalTrigger = nullptr;
    triggerStart = nullptr;
    triggerStop = nullptr;
    instances.clear();
    instanceList.clear();
    liveInstances.clear();
    liveInstanceGaps = 0;
    messageCalls.clear();
    messages.clear();
    messageReturns.clear();
    for (TDFMessage *m : pendingMessages)
        m->pendingPosition = nullptr;
    pendingMessages.clear();
    notes.clear();
    glyphs.clear();
    actions.clear();
    synchronisations.clear();
    deletions.clear();
    threadInfos.clear();
    loopStarts.clear();
    loopEnds.clear();
    openLoops.clear();
    threads.clear();
    runningEntries.clear();
    threadTable.clear();
    runningIndex = 0;
    loopIdStack.clear();
    loopIdStack.append(1);
    loopCount = 0;
    firstObjectPending = false;

    currentBlock = nullptr;
    definitionMode = false;
    pendingStyle = nullptr;
    pendingLinkText = QString();
    pendingNote = nullptr;
    pendingGlyph = nullptr;
    currentInstance = nullptr;
    currentThread = nullptr;
    lastRunningEntry = nullptr;
    lastThreadInfo = nullptr;

    currentTime = timeStep = firstTime = minTime = 0;
    timeSeen = minTimeSeen = false;
    timeUnitText = QString();
    timeUnit = 0;
    minTimeStep = ~quint64(0);
    minTimeStepSeen = false;
    heapSize = maxHeapSize = 0;
    heapSeen = false;
    selectedModelTotal = 0;
    usedModels = 0;

    resyncPending = false;
    resyncLine = 0;
    if (!newTrace) {
        parseErrorCount = 0;
        lineNumber = 0;
    }
    removedObjects.releaseRemoved();
}

void TDFReader::IndexSequence::push(uint32_t index) {
    // Values are packed side by side, `width` bits each. The width is a power of two up to 32, so
    // it divides 64 and no value straddles two words. An index that is too large doubles it until
    // it fits: from 4 bits, 200 needs 8, since 200 >> 4 is 12 and 200 >> 8 is 0. The test against
    // 32 also prevents a shift by the full size of the type.
    unsigned needed = width;
    while (needed < 32 && (index >> needed) != 0)
        needed *= 2;
    if (needed != width) {
        // All earlier values are packed again at the new width. They fit it, so these inner calls
        // never widen in turn. The reserve covers the old values, rounded up to whole words, and
        // one word for the new one.
        IndexSequence wider;
        wider.width = needed;
        wider.words.reserve((count * needed + 63) / 64 + 1);
        for (size_t k = 0; k < count; ++k)
            wider.push((*this)[k]);
        *this = std::move(wider);
    }
    // At 8 bits the value number 10 starts at bit 80: word 1, shifted by 16. The value is put in
    // with OR, so a new word has to start as zero.
    const size_t bit = count * width;
    if (bit / 64 >= words.size())
        words.push_back(0);
    words[bit / 64] |= (uint64_t)index << (bit % 64);
    ++count;
}

// ---------------------------------------------------------------------------
// Loading and dispatch

bool TDFReader::load(const QString &name, const QByteArray &nativeName) {
    TDFLineReader reader;
    const bool opened = reader.open(name, nativeName);
    qsizetype length = 0;
    const char *line = opened ? reader.next(length) : nullptr;
    // A directory opens but cannot be read: it is as unreadable as a missing
    // file. A read that fails later is no end of file either.
    const auto unreadable = [&name]() {
        reportError(fillArgs(translate("Load TDF", "Can't open file \"%1\""), name), QString(), 0,
                    0);
        return false;
    };
    if (!opened || (line == nullptr && reader.failed()))
        return unreadable();
    fileName = name;
    lineNumber = 0;
    for (; line != nullptr; line = reader.next(length))
        parseFileLine(line, length);
    if (reader.failed())
        return unreadable();
    return true;
}

TDFObject *TDFReader::parseFileLine(const char *line, qsizetype length, bool *keep,
                                    qint32 *instanceStatus) {
    // The record parsers take the line as a C string and would stop at an inner NUL, taking a cut
    // record for a whole one. Such a line never reaches `parseLine`, so the status and the line
    // count are handled here; `keep` stays as the caller set it.
    if (std::memchr(line, 0, (size_t)length) == nullptr)
        return parseLine(line, keep, instanceStatus);
    if (instanceStatus != nullptr)
        *instanceStatus = 0;
    ++lineNumber;
    parseError("record contains a NUL byte: line ignored.");
    return nullptr;
}

TDFObject *TDFReader::parseLine(const char *line, bool *keep, qint32 *instanceStatus) {
    bool keepUnused = false;
    qint32 statusUnused = 0;
    bool &k = keep != nullptr ? *keep : keepUnused;
    qint32 &status = instanceStatus != nullptr ? *instanceStatus : statusUnused;
    status = 0;
    ++lineNumber;

    const char *p = line;
    const qint32 opcode = readOpcode(p);

    if (actionMode) {
        if (opcode == op('B', 'A'))
            return recordBA(p, k);
        if (opcode == op('E', 'A'))
            return recordEA(p, k);
        return nullptr;
    }
    if (definitionMode)
        return parseDefinitionLine(opcode, p, k);
    return parseTraceLine(opcode, p, k, status);
}

TDFObject *TDFReader::parseDefinitionLine(qint32 opcode, const char *p, bool &keep) {
    // The lines of a block that already failed are skipped up to its end.
    if (!definedBlock || !definedBlock->valid)
        return opcode == op('E', 'D') ? recordED(p, keep) : nullptr;
    switch (opcode) {
    case op('I', 'D'):
        return recordID(p, keep);
    case op('I', 'N'):
        return recordIN(p, keep);
    case op('M', 'S'):
        return recordMS(p, keep);
    case op('T', 'X'):
        return recordTX(p, keep);
    case op('S', 'I'):
        return recordSI(p, keep);
    case op('S', 'O'):
        return recordSO(p, keep);
    case op('E', 'D'):
        return recordED(p, keep);
    case op('S', 'T'):
        return recordDefinitionST(p, keep);
    case op('L', 'K'):
        return recordDefinitionLK(p, keep);
    // Accepted without effect and without a report, like the empty line below. A line ending in CR
    // LF also arrives as a bare '\n', because the line reader drops the carriage return.
    case op('C', 'A'):
    case op('C', 'B'):
    case op('C', 'C'):
    case op('Q', 'A'):
    case op('S', 'C'):
    case op('O', 'T'):
    case op('U', 'S'):
    case 0:
    case '\n':
        return nullptr;
    default:
        parseError("unknown opcode in TSF file");
        return nullptr;
    }
}

TDFObject *TDFReader::parseTraceLine(qint32 opcode, const char *p, bool &keep,
                                     qint32 &instanceStatus) {
    // The instance status is passed to NI alone; for other records it stays at the 0 set by
    // `parseLine`. Opcodes that are valid in another mode, such as ID or EA, end in the error
    // below when they turn up here.
    switch (opcode) {
    case op('A', 'C'):
        return recordAC(p, keep);
    case op('B', 'A'):
        return recordBA(p, keep);
    case op('C', 'I'):
        return recordCI(p, keep);
    case op('C', 'S'):
        return recordCS(p, keep);
    case op('D', 'A'):
        return recordDA(p, keep);
    case op('D', 'B'):
        return recordDB(p, keep);
    case op('D', 'I'):
        return recordDI(p, keep);
    case op('E', 'T'):
        return recordET(p, keep);
    case op('G', 'A'):
        return recordGA(p, keep);
    case op('G', 'L'):
        return recordGL(p, keep);
    case op('G', 'S'):
        return recordGS(p, keep);
    case op('H', 'S'):
        return recordHS(p, keep);
    case op('L', 'E'):
        return recordLE(p, keep);
    case op('L', 'K'):
        return recordLK(p, keep);
    case op('L', 'S'):
        return recordLS(p, keep);
    case op('M', 'C'):
        return recordMC(p, keep);
    case op('M', 'E'):
        return recordME(p, keep);
    case op('M', 'R'):
        return recordMR(p, keep);
    case op('N', 'I'):
        return recordNI(p, keep, instanceStatus);
    case op('N', 'O'):
        return recordNO(p, keep);
    case op('N', 'T'):
        return recordNT(p, keep);
    case op('S', 'A'):
        return recordSA(p, keep);
    case op('S', 'F'):
        return recordSF(p, keep);
    case op('S', 'T'):
        return recordST(p, keep);
    case op('S', 'Y'):
        return recordSY(p, keep);
    case op('T', 'I'):
        return recordTI(p, keep);
    case op('T', 'M'):
        return recordTM(p, keep);
    case op('T', 'S'):
        return recordTS(p, keep);
    case op('T', 'U'):
        return recordTU(p, keep);
    case op('O', 'T'):
    case op('U', 'S'):
    case 0:
    case '\n':
        return nullptr;
    case op('t', 'd'):
        // A "td p" line of the tool that produced the trace.
        if (p[0] == 'p' && isSpace(p[1]))
            return nullptr;
        // Any other "td" line leaves the switch and is reported like an unknown opcode.
        break;
    default:
        break;
    }
    parseError("unknown opcode or unexpected opcode");
    return nullptr;
}

// ---------------------------------------------------------------------------
// Shared steps

bool TDFReader::unlistInstance(TDFInstance *instance) {
    // False when the instance was not in the list. Its slot in `liveInstances` is emptied rather
    // than erased, so that the other instances keep their slot numbers. The object's registration
    // in `objects` is not touched.
    if (!instanceList.remove(instance->listPosition))
        return false;
    if (instance->liveSlot == TDFObject::noSlot)
        return true;
    liveInstances[instance->liveSlot] = nullptr;
    instance->liveSlot = TDFObject::noSlot;
    // The array is squeezed once half of it is gaps: with 8 slots the third gap returns here (6 <
    // 8), the fourth does not. The cost of a squeeze is thus spread over many removals.
    if (++liveInstanceGaps * 2 < liveInstances.size())
        return true;
    // Squeezing keeps the order, which SA writes its instances in.
    size_t kept = 0;
    // Works in place, since `kept` never runs ahead of the element being read. Each survivor must
    // get its new slot number, or a later removal would empty the slot of another instance.
    for (TDFInstance *i : liveInstances) {
        if (i == nullptr)
            continue;
        i->liveSlot = uint32_t(kept);
        liveInstances[kept++] = i;
    }
    liveInstances.resize(kept);
    liveInstanceGaps = 0;
    return true;
}

void TDFReader::appendObject(TDFObject *o) {
    // Done before the test for thread information below, so an entry that is not listed can still
    // be the first object of a loop.
    if (firstObjectPending) {
        if (TDFLoopStartList::Node *last = loopStarts.last())
            last->element->firstObject = o;
        firstObjectPending = false;
    }
    // Thread-information entries write nothing and no rule takes them out
    // of the trace, so the first one of a trace stands for all of them: it
    // keeps its place at the head of `objects` once everything older has
    // gone, as the whole row of them would. Later ones are held only by what
    // names them, so that memory follows the live context.
    if (o->type == TDFType::ThreadInfo && !threadInfos.isEmpty())
        return;
    // The registration reference, which `reset` later hands to `removedObjects`. The noted
    // positions let an object be taken out of its lists without a search.
    o->ref();
    o->objectsPosition = objects.append(o);
    switch (o->type) {
    case TDFType::Instance: {
        TDFInstance *i = o->toInstance();
        i->listPosition = instanceList.append(i);
        // The size before the push is the index the instance is about to get; the two lines cannot
        // change places.
        i->liveSlot = uint32_t(liveInstances.size());
        liveInstances.push_back(i);
        break;
    }
    case TDFType::Message: {
        TDFMessage *m = o->toMessage();
        m->listPosition = messages.append(m);
        break;
    }
    case TDFType::MessageCall: {
        TDFMessageCall *c = o->toMessageCall();
        c->listPosition = messageCalls.append(c);
        break;
    }
    case TDFType::MessageReturn: {
        TDFMessageReturn *r = o->toMessageReturn();
        r->listPosition = messageReturns.append(r);
        break;
    }
    case TDFType::InstanceDelete: {
        TDFInstanceDelete *d = o->toInstanceDelete();
        d->listPosition = deletions.append(d);
        break;
    }
    case TDFType::InstanceDeleteAll: {
        // Both kinds of deletion go into one list, which keeps their order relative to each other.
        TDFInstanceDeleteAll *d = o->toInstanceDeleteAll();
        d->listPosition = deletions.append(d);
        break;
    }
    case TDFType::Note: {
        TDFNote *n = o->toNote();
        n->listPosition = notes.append(n);
        break;
    }
    case TDFType::Glyph: {
        TDFGlyph *g = o->toGlyph();
        g->listPosition = glyphs.append(g);
        break;
    }
    case TDFType::Synchronisation: {
        TDFSynchronisation *s = o->toSynchronisation();
        s->listPosition = synchronisations.append(s);
        break;
    }
    case TDFType::Action: {
        TDFAction *a = o->toAction();
        a->listPosition = actions.append(a);
        break;
    }
    case TDFType::LoopStart: {
        TDFLoopStart *l = o->toLoopStart();
        l->listPosition = loopStarts.append(l);
        break;
    }
    case TDFType::LoopEnd: {
        TDFLoopEnd *l = o->toLoopEnd();
        l->listPosition = loopEnds.append(l);
        break;
    }
    case TDFType::ThreadInfo: {
        TDFThreadInfo *t = o->toThreadInfo();
        t->listPosition = threadInfos.append(t);
        break;
    }
    default:
        break;
    }
}

QString TDFReader::modelessName(int32_t occurrence) {
    if (modelessTemplate.isNull())
        modelessTemplate = translate("Naming", "obj%1:?",
                                     "%1 is an occurence number, result is for modeless "
                                     "instance and it's displayed in trace viewer");
    return fillArgs(modelessTemplate, (long long)occurrence);
}

void TDFInstance::setModeless(TDFReader &reader) {
    definition = nullptr;
    // The number is used up even when the instance has a name of its own, so whether names are
    // given does not shift the numbers of later instances.
    occurrence = reader.modelessCount++;
    if (!nameGiven && reader.generatedNames)
        ownText = reader.modelessName(occurrence);
}

Style *TDFReader::lookUpStyle(const TDFDefinitionBlock *block, quint32 number) {
    // Null is returned in both failing cases and has already been reported, so a caller has to
    // handle it but need not report it again.
    if (block == nullptr || block->configuration == nullptr) {
        parseError("no current definition block defined (or definition block without tcf link)");
        return nullptr;
    }
    Style *style = block->configuration->findStyle((int32_t)number);
    if (style == nullptr)
        parseError("can't retrieve style");
    return style;
}

// ---------------------------------------------------------------------------
// Reports

void TDFReader::parseError(const QString &message) {
    if (heldBack(errorTotal))
        return;
    if (parseErrorCount == 100)
        reportError(translate("Error", "error limit reached, continue to parsing silently.\n"),
                    reportedName(fileName), (int)lineNumber, 0);
    else
        reportError(message, reportedName(fileName), (int)lineNumber, 0);
    // Counted once printed: a failure found before it ends the run instead.
    ++errorTotal;
    ++parseErrorCount;
}

// The source-text forms check first, so that suppressed reports cost no
// translation.
void TDFReader::parseError(const char *source, const char *comment) {
    if (!heldBack(errorTotal))
        parseError(translate("Error", source, comment));
}

void TDFReader::parseError(const char *source, const char *comment, quint64 number) {
    if (!heldBack(errorTotal))
        parseError(fillArgs(translate("Error", source, comment), (unsigned long long)number));
}

void TDFReader::parseError(const char *source, const char *comment, const QString &argument) {
    if (!heldBack(errorTotal))
        parseError(fillArgs(translate("Error", source, comment), argument));
}

void TDFReader::parseErrorInContext(const char *context, const char *source) {
    if (!heldBack(errorTotal))
        parseError(translate(context, source));
}

void TDFReader::parseWarning(const QString &message) {
    if (heldBack(warningTotal))
        return;
    reportWarning(message, reportedName(fileName), (int)lineNumber, 0);
    ++warningTotal;
}

void TDFReader::parseWarning(const char *source, const char *comment) {
    if (!heldBack(warningTotal))
        parseWarning(translate("Warning", source, comment));
}

void TDFReader::parseWarning(const char *source, const char *comment, quint64 number) {
    if (!heldBack(warningTotal))
        parseWarning(fillArgs(translate("Warning", source, comment), (unsigned long long)number));
}

void TDFReader::endResynchronisation() {
    resyncPending = false;
    skippedLineTotal += lineNumber - resyncLine;
    parseWarning("due to previous error, restart analyzing at this line (%1 lines skipped)",
                 "%1 is the number of line skipped", (quint64)(lineNumber - resyncLine));
}

// ---------------------------------------------------------------------------
// Line reader

bool TDFLineReader::open(const QString &name, const QByteArray &nativeName) {
    close();
    // A native name is used byte for byte; encoding `name` is the way out when none is given.
    file =
        std::fopen((nativeName.isEmpty() ? QFile::encodeName(name) : nativeName).constData(), "r");
    if (file == nullptr)
        return false;
    if (!chunk) {
        // The buffer outlives `close` and serves the next file.
        capacity = chunkSize;
        // One byte more for the NUL after a last line without line feed, and
        // the slack of the line-feed scan, zeroed so that it reads defined bytes.
        chunk.reset(new char[capacity + 1 + scanSlack]());
    }
    // A position of -1 stands for none, both for the saved byte and for the first NUL.
    pos = end = 0;
    savedAt = -1;
    heldCarriageReturn = atEnd = readError = false;
    nulAt = -1;
    lastHoldsNul = false;
    return true;
}

void TDFLineReader::close() {
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
    savedAt = -1; // next() has no line to go on from
}

// Moves the unread bytes to the front and appends what the file gives,
// dropping every carriage return that stands right before a line feed.
bool TDFLineReader::refill() {
    // Before a call the byte under the last line's NUL must have been put back, because the move
    // below shifts all offsets. It also ends the life of line pointers handed out earlier.
    if (atEnd || file == nullptr)
        return false;
    if (pos > 0) {
        std::memmove(chunk.get(), chunk.get() + pos, (size_t)(end - pos));
        end -= pos;
        pos = 0;
    }
    // Taken before the held carriage return is put back, so that the search below sees it together
    // with the line feed that may follow.
    qsizetype start = end;
    if (heldCarriageReturn) {
        chunk[end++] = '\r';
        heldCarriageReturn = false;
    }
    const size_t got = std::fread(chunk.get() + end, 1, (size_t)(capacity - end), file);
    // A short read is no end; only a read of nothing is. The stream's error mark lasts, so an
    // error after some bytes is still seen once a read gives none.
    if (got == 0) {
        atEnd = true;
        if (std::ferror(file))
            readError = true;
    }
    end += (qsizetype)got;

    char *base = chunk.get();
    char *cr = (char *)std::memchr(base + start, '\r', (size_t)(end - start));
    if (cr != nullptr) {
        char *w = cr;
        // Closes the gaps in place. Of "a\r\r\nb" the second carriage return goes and the first
        // stays, giving "a\r\nb"; one that stands alone is data.
        for (char *r = cr; r < base + end; ++r) {
            if (*r == '\r' && r + 1 < base + end && r[1] == '\n')
                continue;
            *w++ = *r;
        }
        end = w - base;
    }
    // A carriage return at the end may belong to a CR LF pair cut by the read.
    if (!atEnd && end > pos && chunk[end - 1] == '\r') {
        // If a read ends in "TM 5\r", the carriage return waits for the next one and is dropped if
        // a line feed comes first. At the end of the file it is put back and kept.
        --end;
        heldCarriageReturn = true;
    }
    // The move and the dropped bytes have changed the offsets, so the old one is of no use.
    nulAt = findNul(pos);
    // A read that gave just a carriage return leaves `end` where it was but is still progress.
    // Without the second test `nextLine` would hand out an unfinished line as the last of the
    // file.
    return end > start || heldCarriageReturn;
}

qsizetype TDFLineReader::findNul(qsizetype from) const {
    // Searches all unread bytes at once, so lines without a NUL byte need no scan of their own.
    const char *nul = (const char *)std::memchr(chunk.get() + from, 0, (size_t)(end - from));
    return nul != nullptr ? nul - chunk.get() : -1;
}

inline const char *TDFLineReader::takeLine(qsizetype lineEnd, qsizetype &length) {
    // Nothing is copied: the NUL overwrites the byte after the line, usually the first of the next
    // one. For "TM 5\nNI" the length is 5, line feed included, and the N is saved until the next
    // call puts it back. The line is therefore good only until then. When the line ends at `end`,
    // the NUL may need the extra byte allocated behind the chunk.
    const char *line = chunk.get() + pos;
    length = lineEnd - pos;
    // The callers have made sure that `nulAt` is not before `pos`, so comparing with the line's
    // end is enough.
    lastHoldsNul = nulAt >= 0 && nulAt < lineEnd;
    savedAt = lineEnd;
    savedByte = chunk[lineEnd];
    chunk[lineEnd] = '\0';
    pos = lineEnd;
    return line;
}

const char *TDFLineReader::next(qsizetype &length) {
    // The usual case, a short line after the last one, without the register
    // saves and calls of the general way: no NUL byte between the two, and
    // the line feed among the bytes already read.
    if (savedAt >= 0 && (nulAt < 0 || nulAt >= pos)) {
        // Must come before the search, since the saved byte may itself be the next line feed.
        // Clearing `savedAt` keeps `nextLine` from restoring it a second time.
        chunk[savedAt] = savedByte;
        savedAt = -1;
        if (const char *lf = findShortLineFeed(chunk.get() + pos, end - pos))
            return takeLine(lf - chunk.get() + 1, length);
    }
    return nextLine(length);
}

const char *TDFLineReader::nextLine(qsizetype &length) {
    length = 0;
    if (file == nullptr)
        return nullptr;
    if (savedAt >= 0) {
        chunk[savedAt] = savedByte;
        savedAt = -1;
    }
    // This NUL lay in a line already handed out; the next one, if there is one, has to be found.
    if (nulAt >= 0 && nulAt < pos)
        nulAt = findNul(pos);
    for (;;) {
        const qsizetype available = end - pos;
        // The window limits a line to `maxLine` bytes. A longer one comes in pieces of that size,
        // of which the last carries the line feed.
        const qsizetype window = available < maxLine ? available : maxLine;
        const char *lf = findLineFeed(chunk.get() + pos, window);
        qsizetype lineEnd = -1;
        if (lf != nullptr)
            lineEnd = lf - chunk.get() + 1;
        else if (available >= maxLine)
            lineEnd = pos + maxLine;
        else if (!refill()) {
            // The file has nothing more to give: what is left is the last line, and with nothing
            // left the result is null and the length 0.
            if (end > pos) {
                // The last line, without line feed.
                lineEnd = end;
            } else {
                return nullptr;
            }
        } else {
            // The refill may have moved the unread bytes to the front, so the offsets are taken
            // afresh and the line is searched again from its start.
            continue;
        }
        return takeLine(lineEnd, length);
    }
}
