// The split loop: lines in, objects written and queued, the queue settled,
// parts cut, each new part opened with the context of the trace.

#include "split/tdfsplit.h"

#include "base/console.h"
#include "base/runlog.h"
#include "base/signals.h"
#include "tdf/tdf_db.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <sched.h>

namespace split {

uint64_t removedBytes = 0;

namespace {

void printError(FILE *stream, const char *context, const char *source, const char *comment,
                const QString &argument = QString()) {
    QString text = translate(context, source, comment);
    if (!argument.isNull())
        text = fillArgs(text, argument);
    writeLocal8Bit(stream, text);
}

QByteArray partFileName(const QByteArray &prefix, int32_t number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return prefix + digits + ".tdf";
}

// The threads that read the lines ahead: on a machine of one processor the
// lines are read on the split's own thread, which is faster there.
int tokenThreads() {
    cpu_set_t set;
    int processors = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        processors = CPU_COUNT(&set);
    if (processors <= 0)
        processors = (int)std::thread::hardware_concurrency();
    if (processors <= 1)
        return 0;
    return std::min(4, processors - 1);
}

} // namespace

TDFSplitter::TDFSplitter(TCFConfig *configuration, const TDFDefinitionBlockList &blocks, const char *tdfFile,
               const char *prefix, uint64_t limit, bool writeTimesFlag, bool verbose)
    : TDFReader(configuration), partPrefix(prefix ? prefix : ""), limitBytes(limit),
      verboseFiles(verbose), writeTimes(writeTimesFlag), input(tokenThreads()),
      inputName(tdfFile ? tdfFile : "") {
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
    activationTracking = false;
    generatedNames = false;
    cleanupHandle = addExitCleanup(&TDFSplitter::exitCleanup, this);
    // The parts are written by a thread of the stream while the next lines
    // are read; what the run shows to others waits for it (see outputBarrier).
    partStream.startWriteBehind();
    setOutputBarrier(&TDFSplitter::outputBarrier, this);
}

TDFSplitter::~TDFSplitter() {
    report->detach();
    clearOutputBarrier(this);
    removeExitCleanup(cleanupHandle);
    input.close();
    writer.reset();
    partStream.close();
}

// Every end of the program keeps what was written: the part is flushed and
// closed before the process goes.
void TDFSplitter::exitCleanup(void *data) {
    TDFSplitter *self = static_cast<TDFSplitter *>(data);
    self->input.close();
    self->writer.reset();
    if (!self->partStream.close() && !self->failureReported) {
        self->failureReported = true;
        printError(stderr, "Error", "Error: can't write file \"%1\".\n", "%1 is a file name",
                   decodeLocal8Bit(self->partStream.failedFileName().constData()));
    }
    if (self->window != nullptr)
        self->window->partsEnded(self->partStream.position(), self->timeUnitText);
}

// A part written behind may have failed before what is about to be shown:
// the failure comes first, as if the write had been waited for.
void TDFSplitter::outputBarrier(void *data) {
    TDFSplitter *self = static_cast<TDFSplitter *>(data);
    if (!self->failureReported && !self->partStream.settle())
        self->writeFailed();
}

void TDFSplitter::stopEarly() {
    writer.reset();
    if (!partStream.close())
        writeFailed();
    if (outputFailed) {
        reportStandardOutputFailure();
        exitProgram(1);
    }
    endInterrupted(partNumber);
}

void TDFSplitter::writeFailed() {
    failureReported = true;
    partStream.close();
    printError(stderr, "Error", "Error: can't write file \"%1\".\n", "%1 is a file name",
               decodeLocal8Bit(partStream.failedFileName().constData()));
    exitProgram(1);
}

TDFDefinitionBlock *TDFSplitter::newestBlock() const {
    TDFDefinitionBlockList::Node *last = definitionBlocks.last();
    return last != nullptr ? last->element : nullptr;
}

// With many instances alive, each lookup of one by its identifier would wait
// for memory: the lines a little further on name theirs now.
void TDFSplitter::prefetchInstances() {
    input.lookAhead(768, [this](const char *text, const TDFLineToken *tokens, uint32_t count) {
        int k;
        if ((text[0] == 'N' && text[1] == 'I') || (text[0] == 'M' && text[1] == 'E'))
            k = 1;
        else if ((text[0] == 'D' && text[1] == 'I') || (text[0] == 'C' && text[1] == 'I'))
            k = 0;
        else
            return;
        if ((uint32_t)k < count && tokens[k].kind == TDFLineToken::Number)
            instanceTable.prefetch(tokens[k].value);
    });
}

void TDFSplitter::run() {
    pendingCount = 0;
    if (interruptSignal() != 0)
        endInterrupted(0);
    // Under a window that starts later, the first part opens at its first line.
    if (window == nullptr || !window->opensLater()) {
        openNextPart();
        writeNewTraceLine("NT \"tdfsplit#" + QByteArray::number(partNumber) + "\"\n");
        timesSwitchedOn = false;
        unitWritten = false;
    }

    while (!inputEnded) {
        // An interrupt or a failing standard output ends the run here, between
        // two lines: the part then holds whole records, its head at least.
        if (interruptSignal() != 0 || outputFailed)
            stopEarly();
        const TDFLine *line = input.next();
        if (line == nullptr)
            break;
        if (instanceTable.large())
            prefetchInstances();
        report->lineRead(line->length);
        // As with a text stream: the end counts as reached once a read ran
        // into it, that is when a line stops short without its line feed.
        if (line->length < TDFLineReader::maxLine &&
            (line->length == 0 || line->text[line->length - 1] != '\n'))
            inputEnded = true;
        if (__builtin_expect(window != nullptr, 0) && windowBefore(*line) == WindowStep::Stop)
            break;
        if ((line->flags & TDFLineSource::plainTime) != 0 && !inActionBlock && !definitionMode) {
            // Four lines in ten: the time, read ahead. Nothing is written
            // unless the time records fall due, so the part cannot have
            // grown past the limit.
            ++lineNumber;
            setTime(line->time);
            if (__builtin_expect(window != nullptr, 0)) {
                const WindowStep step = windowAfter(AnyRef(), false, 0);
                if (step == WindowStep::Stop)
                    break;
                if (step == WindowStep::Skip)
                    continue;
            }
            if (timeRecordsDue()) {
                writeTimeRecords(false);
                checkStream();
                if (partStream.position() > limitBytes)
                    cut();
            }
            continue;
        }
        bool keep = false;
        int32_t instanceStatus = 0;
        AnyRef object;
        if ((line->flags & TDFLineSource::holdsNul) != 0) {
            // Whatever follows the NUL would otherwise be dropped without a word.
            ++lineNumber;
            parseError("record contains a NUL byte: line ignored.");
        } else {
            setLine(*line);
            scratchUsed = 0;
            object = parseTraceLine(*line, keep, instanceStatus);
        }
        if (__builtin_expect(window != nullptr, 0)) {
            const WindowStep step = windowAfter(object, keep, instanceStatus);
            if (step == WindowStep::Stop)
                break;
            if (step == WindowStep::Skip)
                continue;
        }
        if (object.kind == Kind::NewTrace) {
            startNewTrace();
            object = AnyRef();
        }
        if (timeRecordsDue())
            writeTimeRecords(false);
        if (object) {
            if (keep || instanceStatus == 1) {
                writer->writeBody(object);
                // A rule of this flush may take the new object out of the
                // trace (a deletion takes the return of the message that
                // created its instance): it still takes its slot, as an
                // entry that settles nothing.
                if (pendingCount == pendingCapacity)
                    flushPending();
                pendingObjects[pendingCount++] = object;
            } else if (instanceStatus != 0 && object.kind == Kind::Instance) {
                writer->writeInstanceDeclaration(object.ref);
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
    if (window != nullptr)
        windowFinish();
    writer.reset();
    if (!partStream.close())
        writeFailed();
    if (window != nullptr)
        windowEnd();
}

void TDFSplitter::resetTrace() {
    // Every object of the old trace goes, the queued ones included.
    instancesPool.clear();
    messagesPool.clear();
    callsPool.clear();
    returnsPool.clear();
    deletionsPool.clear();
    notesPool.clear();
    glyphsPool.clear();
    othersPool.clear();
    texts.clear();
    log.clear();
    logHead = 0;
    logGaps = 0;
    firstThreadInfoLogged = false;
    instanceTable.clear();
    liveInstances.clear();
    liveGaps = 0;
    waitingHeads.assign(1, WaitingHeads());
    provisional = Ref();
    callChains.clear();
    returnChains.clear();
    pendingLink = 0;
    pendingNote = Ref();
    pendingGlyph = Ref();
    currentInstance = Ref();
    externalTriggerSeen = triggerStartSeen = triggerStopSeen = false;
    threadRecords.clear();
    threadIndexes.clear();
    currentThreadRecord = 0;
    lastRunningEntrySet = false;
    runningSequence.clear();
    runningAt = 0;
    openLoopStarts.clear();
    loopIds.assign(1, 1);
    loopCounter = 0;
    actionText = 0;
    actionTextRef = nullptr;
    actionInstance = Ref();
}

// A new trace inside the file: the part goes on as if it had just been
// opened.
void TDFSplitter::startNewTrace() {
    for (int k = 0; k < pendingCapacity; ++k)
        pendingObjects[k] = AnyRef();
    pendingCount = 0;
    writer.reset(new TDFWriter(*this, partStream, newestBlock()));
    timesSwitchedOn = false;
    unitWritten = false;
    if (partStream.position() != newTraceLineEnd)
        writeNewTraceLine("NT\n");
}

void TDFSplitter::writeNewTraceLine(const QByteArray &line) {
    partStream.write(line);
    newTraceLineEnd = partStream.position();
}

void TDFSplitter::cut() {
    // Under a window the cut waits for the next line, which is not written
    // when it lies past the window.
    if (window != nullptr) {
        window->setCutDue(true);
        return;
    }
    flushPending();
    if (inputEnded)
        return;
    nextPart();
}

void TDFSplitter::nextPart() {
    writeSynchronisation("NEXT TRACES");
    openPart(writer->currentInstance);
}

// A part that starts with the context of the trace, then restores the
// instance `remembered` if it still lives.
void TDFSplitter::openPart(Ref remembered) {
    openNextPart();
    writeNewTraceLine("NT \"tdfsplit#" + QByteArray::number(partNumber) + "\"\n");
    timesSwitchedOn = false;
    unitWritten = false;
    writeTimeRecords(true);
    writeContext();
    writeSynchronisation("PREV. TRACES");
    writer->selectInstance(instancesPool.alive(remembered) ? remembered : Ref());
    checkStream();
    report->startContext(partNumber, partStream.position());
    if (window != nullptr)
        windowHead();
    if (partStream.position() > limitBytes) {
        printError(stderr, "Error",
                   "Error: can't split traces: start context is bigger than size limit.\n"
                   "Error:tip: please increase size limit (-s parameter).\n",
                   nullptr);
        report->explainStartContext();
        exitProgram(1);
    }
}

// Every object of the trace, in the order it was read.
void TDFSplitter::writeContext() {
    for (size_t k = 0; k < log.size(); ++k) {
        const AnyRef e = log[k];
        if (e)
            writer->write(e);
    }
}

void TDFSplitter::writeSynchronisation(const char *title) {
    writer->literal("SA ");
    const QByteArray utf8 = translate("Title", title, "Title of Synchronisation").toUtf8();
    QByteArray escaped;
    for (char c : utf8) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    writer->writeText(TextView{escaped.constData(), (uint32_t)escaped.size()});
    writer->put('\n');
}

void TDFSplitter::writeTimeRecords(bool force) {
    if (!writeTimes)
        return;
    if (!timesSwitchedOn && timeSeen) {
        writer->objectTimes = true;
        timesSwitchedOn = true;
    }
    if (!unitWritten && !timeUnitText.isNull()) {
        writer->literal("TU ");
        const TextView unit = fromQString(timeUnitText);
        writer->writeText(unit);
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

void TDFSplitter::closePart(bool wait) {
    writer.reset();
    if (!(wait ? partStream.close() : partStream.closeLater()))
        writeFailed();
}

void TDFSplitter::openNextPart() {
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
            removedBytes += size;
            closePart(true);
            const QString name = decodeLocal8Bit(partName.constData());
            if (!writeNothing && std::remove(partName.constData()) != 0) {
                printError(stderr, "Warning", "Warning: can't remove file \"%1\"\n",
                           "%1 is a file name", name);
            } else if (verboseFiles) {
                QString text =
                    translate("Verbose Mode", "\"%1\":removed %2[%3] bytes (-remove_last)\n",
                              "%1 is a file name, %2 and %3 a size");
                text = fillArgs(text, name, (unsigned long long)size,
                                (unsigned long long)removedBytes);
                writeLocal8Bit(stderr, text);
            }
        } else {
            closePart(shown);
        }
    }
    ++partNumber;
    partName = nextName;
    report->partOpened(partNumber, partStream.position());
    if (window != nullptr)
        windowPartClosing(partStream.position());
    // A failed open names its own file; an earlier failure, its own.
    if (!partStream.open(partName) || (shown && !partStream.settle()))
        writeFailed();
    if (window != nullptr)
        window->partOpened(partName);
    if (!writeNothing)
        appendRunLog(runLog, "TDF", partName.constData());
    if (verboseFiles) {
        printError(stdout, "Verbose Mode", "Writting: \"%1\"\n", "%1 is a file name",
                   decodeLocal8Bit(partName.constData()));
        // Ends the run after this part's head, as an interrupt does.
        if (!flushStandardOutput())
            outputFailed = true;
    }
    writer.reset(new TDFWriter(*this, partStream, newestBlock()));
}

} // namespace split
