// Trace records of the context in which instances and messages happen: the
// clock and its step, the time unit, the heap size, the running thread and
// the loops of the traced program.

#include "tdf/tdfreader.h"

#include "tcf/tcf.h"
#include "tdf/tdffactory.h"
#include "tdf/tdfreader_records.h"

namespace {

// One number is the low 32 bits; two numbers separated by exactly one blank
// are the high and the low 32 bits. False when the first number is missing.
bool readTwoPartNumber(TDFReader &reader, const char *&p, quint64 &value) {
    // The usual forms without the calls of the full reading (four lines in
    // ten are times).
    if (TDFReader::readPlainTwoPartNumber(p, value))
        return true;

    // readNumber also consumes the one blank that ends a number, so the second read starts right
    // on the low part. A further blank makes that read fail, and the first number is then the
    // whole value. "1 5" gives 1 * 2^32 + 5 = 4294967301.
    quint32 first = 0;
    if (!reader.readNumber(p, first))
        return false;
    quint32 second = 0;
    if (reader.readNumber(p, second))
        value = ((quint64)first << 32) | second;
    else
        value = first;
    return true;
}

} // namespace

// Yields no object: the time goes to setTime, and an unreadable time leaves the clock as it was.
TDFObject *TDFReader::recordTM(const char *p, bool &) {
    quint64 value = 0;
    if (!readTwoPartNumber(*this, p, value)) {
        parseError("can't read time.");
        return nullptr;
    }
    setTime(value);
    return nullptr;
}

// Keeps the latest step and the smallest one apart. Steps 10, 4, 7 end with timeStep 7 and
// minTimeStep 4, provided the minimum started above 4.
TDFObject *TDFReader::recordTS(const char *p, bool &) {
    quint64 value = 0;
    if (!readTwoPartNumber(*this, p, value)) {
        parseError("can't read time step.");
        return nullptr;
    }
    timeStep = value;
    // The seen flag is set only when the minimum really drops; a step equal to it changes neither
    // field.
    if (value < minTimeStep) {
        minTimeStep = value;
        minTimeStepSeen = true;
    }
    return nullptr;
}

// Both fields are cleared first, so a failed read can't leave the previous unit in force.
TDFObject *TDFReader::recordTU(const char *p, bool &) {
    timeUnitText = QString();
    timeUnit = 0;
    if (!readString(p, timeUnitText, false)) {
        timeUnitText = QString();
        parseError("Can't read time unit.");
        return nullptr;
    }
    static const char *const units[] = {"h", "mn", "s", "ms", "us", "ns", "ps"};
    // timeUnit is the table position plus one, so "ms" gives 4. 0 means the text matched no entry;
    // the text itself is still kept. The bound must follow the table's length.
    for (int i = 0; i < 7; ++i) {
        if (timeUnitText == QLatin1String(units[i])) {
            timeUnit = i + 1;
            break;
        }
    }
    return nullptr;
}

// heapSize follows each record, while maxHeapSize only grows.
TDFObject *TDFReader::recordHS(const char *p, bool &) {
    quint64 value = 0;
    if (!readTwoPartNumber(*this, p, value)) {
        parseError("can't read heap size.");
        return nullptr;
    }
    heapSize = value;
    if (value > maxHeapSize)
        maxHeapSize = value;
    // Set even for a size of 0, which need not move the maximum.
    heapSeen = true;
    return nullptr;
}

// Reads thread id, state id, priority and an optional name. All checks come before the first
// change to the thread lists, so a rejected line adds no thread.
TDFObject *TDFReader::recordTI(const char *p, bool &) {
    if (currentBlock == nullptr) {
        parseError("no current definition block defined");
        return nullptr;
    }
    if (currentBlock->configuration == nullptr) {
        parseError("no tcf defined in current definition");
        return nullptr;
    }
    quint32 threadId = 0;
    quint32 stateId = 0;
    quint32 priority = 0;
    if (!readNumber(p, threadId)) {
        parseError("wrong Thread id format");
        return nullptr;
    }
    // readNumber takes a single blank after the digits; any others must be skipped or the next
    // read finds no number.
    skipSpaces(p);
    if (!readNumber(p, stateId)) {
        parseError("wrong Thread state id format");
        return nullptr;
    }
    skipSpaces(p);
    if (!readNumber(p, priority)) {
        parseError("wrong Thread priority format");
        return nullptr;
    }
    skipSpaces(p);
    QString name;
    // False makes a missing name count as not read, so an earlier name is kept. An empty quoted
    // string does count as a name.
    const bool named = readString(p, name, false);
    const ThreadState *model = currentBlock->configuration->findThreadState((int32_t)stateId);
    if (model == nullptr) {
        parseError("can't retrieve thread model");
        return nullptr;
    }

    TDFThread *thread = nullptr;
    // When the search finds nothing, this ends as the count of `threads`, which is the place the
    // new thread takes. That holds only while both lists grow together.
    uint32_t threadIndex = 0; // its place in `threads` and `threadTable`
    for (const TDFRef<TDFThread> &t : threads) {
        if (t->threadId == (int32_t)threadId) {
            thread = t;
            break;
        }
        ++threadIndex;
    }
    if (thread == nullptr) {
        TDFRef<TDFThread> created = factory->createThreadRecord();
        created->threadId = (int32_t)threadId;
        created->colour = nextThreadColour;
        // Colours run from 0 to 10 and then start over.
        nextThreadColour = (nextThreadColour + 1) % 11;
        threads.append(created);
        threadTable.push_back(created);
        thread = created;
    }

    TDFRef<TDFThreadInfo> info = factory->createThreadInfo();
    info->thread = thread;
    if (named)
        info->setText(name);
    info->threadStateModel = model;
    info->threadState = (int32_t)stateId;
    info->priority = (int32_t)priority;
    stampTime(info);
    appendObject(info);
    lastThreadInfo = info;

    // State 1 is running. The thread's index is pushed and runningIndex points at it; any other
    // state moves runningIndex back instead.
    if (stateId == 1) {
        thread->runningPriority = (int32_t)priority;
        if (named)
            thread->runningName = name;
        currentThread = thread;
        lastRunningEntry = info;
        runningIndex = runningEntries.size();
        runningEntries.push(threadIndex);
        return nullptr;
    }
    // The thread of the running entry before the last running one. That
    // entry is known by its thread only: a new entry stands for it.
    if (!lastRunningEntry || runningIndex == 0) {
        lastRunningEntry = nullptr;
        currentThread = nullptr;
        return nullptr;
    }
    // Entries are not removed, only the index moves. If threads 0 and 1 started running in turn,
    // runningIndex is 1; the next record with another state makes it 0 and thread 0 is current
    // again.
    --runningIndex;
    TDFThread *running = threadTable[runningEntries[runningIndex]];
    // This entry is neither stamped nor appended; it serves only as lastRunningEntry.
    TDFRef<TDFThreadInfo> entry = factory->createThreadInfo();
    entry->thread = running;
    entry->threadState = 1;
    lastRunningEntry = entry;
    currentThread = running;
    return nullptr;
}

// loopIdStack holds one counter per nesting level, the last one for the loop about to start.
// Joined with dots they form the id: 1 and 2 give "1.2".
TDFObject *TDFReader::recordLS(const char *p, bool &keep) {
    quint32 iterations = 0;
    if (!readNumber(p, iterations)) {
        parseError("missing iteration into loop start statement.");
        return nullptr;
    }
    QString loopId;
    for (quint32 level : loopIdStack) {
        if (!loopId.isEmpty())
            loopId += QLatin1Char('.');
        loopId += QString::number(level);
    }
    // Counts loop starts whatever their nesting, unlike loopId.
    const qint32 number = loopCount++;
    QString name = QStringLiteral("");
    if (currentBlock != nullptr && currentBlock->configuration != nullptr)
        name = currentBlock->configuration->loopDisplayName(number, loopId, (int32_t)iterations);
    // Opens the counter for loops nested in this one. It must follow the building of loopId, or
    // the id would contain the inner level too.
    loopIdStack.append(1);

    TDFRef<TDFLoopStart> loop = factory->createLoopStart();
    loop->iterations = iterations;
    loop->instance = currentInstance;
    loop->setText(name);
    loop->loopNumber = number;
    loop->loopId = loopId;
    takePendingStyleAndLink(*this, loop);
    appendObject(loop);
    openLoops.append(loop);
    stampTime(loop);
    firstObjectPending = true;
    keep = true;
    return loop;
}

// Ends the innermost open loop, since openLoops is used as a stack, and links start and end to
// each other.
TDFObject *TDFReader::recordLE(const char *, bool &keep) {
    if (openLoops.isEmpty()) {
        parseError("can't found loop start for this end loop.");
        return nullptr;
    }
    TDFRef<TDFLoopStart> start = openLoops.takeLast();
    TDFRef<TDFLoopEnd> end = factory->createLoopEnd();
    end->instance = currentInstance;
    takePendingStyleAndLink(*this, end);
    end->loopStart = start;
    start->loopEnd = end;
    // Must be read before appendObject(end), otherwise the end marker would name itself as the
    // last object.
    end->lastObject = objects.last() != nullptr ? objects.last()->element : nullptr;
    stampTime(end);
    appendObject(end);
    // The next loop at this level gets the next number.
    if (loopIdStack.count() >= 2) {
        // Drops the counter for nested loops, then advances the one below. After loop "1.1" the
        // stack 1, 1, 1 becomes 1, 2, so the next loop is "1.2".
        loopIdStack.takeLast();
        const quint32 level = loopIdStack.takeLast();
        loopIdStack.append(level + 1);
    }
    keep = true;
    return end;
}
