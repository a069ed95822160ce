#ifndef KELSPLIT_SPLIT_TDFSPLIT_H
#define KELSPLIT_SPLIT_TDFSPLIT_H

// The split engine: cuts one TDF file into part files that a viewer can open
// one by one. Every line is read (its tokens read ahead by other threads),
// applied to the trace context, and what it produced is written to the
// current part; once the part has grown past the limit it is closed and the
// next one starts with the context the trace still needs.
//
// The context is kept in pools of small objects (splitmodel.h). The reader
// of the TSF files lends the engine its definition blocks, its diagnostics,
// its token readers for anything out of the ordinary, the clock records and
// the records of definition blocks: those are rare on the lines of a trace.

#include "split/splitmodel.h"
#include "split/runreport.h"
#include "split/window.h"
#include "split/tdflines.h"
#include "tdf/tdfoutput.h"
#include "tdf/tdfreader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class TCFConfig;

namespace split {

// Total size of the part files deleted under -remove_last, for the whole run.
extern uint64_t removedBytes;

class TDFSplitter;

// The records that a part file needs before an object, and the object's own
// lines, written into one part.
class TDFWriter {
public:
    TDFWriter(TDFSplitter &engine, TDFOutputStream &stream, TDFDefinitionBlock *fallbackBlock);

    void selectBlock(TDFDefinitionBlock *block) {
        if (block != nullptr && block != currentBlock)
            switchBlock(block);
    }
    // Makes the instance current with a CI line when it is not already;
    // once the current instance has left the trace, whatever comes next is
    // stated again.
    void selectInstance(Ref instance);
    void writeLink(TextStore::Handle link);
    void writeStyle(const Style *style);
    void writeTime(uint64_t time) {
        if (objectTimes)
            timeLine(time);
    }
    void writeThread(uint32_t thread);
    void writeText(TextView text); // between quotes
    void writeTextRef(const TDFDBText *definition, TextStore::Handle text);
    void writeInstanceRef(Ref instance);
    void writeNumber(uint32_t n);
    void writeDecimal(uint64_t n);
    template <size_t N> void literal(const char (&text)[N]) { stream.literal(text); }
    void put(char c) { stream.put(c); }

    // The lines of each kind of object.
    void write(AnyRef object);
    // The same for an object of the body, read on the line just before:
    // the usual messages and returns by a short way.
    void writeBody(AnyRef object);
    bool writeUsualMessage(const Message &m);
    bool writeUsualReturn(const MessageReturn &ret);
    void writeInstance(Ref r);
    void writeMessage(Ref r);
    void writeMessageRecord(Message &m);
    void writeCall(Ref r);
    void writeReturn(Ref r);
    void writeDeletion(Ref r);
    void writeNote(Ref r);
    void writeGlyph(Ref r);
    void writeOther(Ref r);
    void writeNoteLine(const Note &n);
    void writeGlyphLine(const Glyph &g);
    void writeCompletion(AnyRef attachedTo);
    void writeDeclarationLine(const Instance &i);
    void writeInstanceDeclaration(Ref r);
    void writeSelection(Ref instance);

    Ref currentInstance;
    bool objectTimes = false;

private:
    void switchBlock(TDFDefinitionBlock *block);
    void timeLine(uint64_t time);
    char *timeLineAt(char *p, uint64_t time);
    // A live instance, or none.
    Ref named(Ref instance) const;

    TDFSplitter &engine;
    TDFOutputStream &stream;
    TDFDefinitionBlock *currentBlock = nullptr;
    TDFDefinitionBlock *fallbackBlock;
    uint32_t threadWritten = 0;
    int32_t nextReference = 1;
    uint64_t serial;
    // The part's block numbers, by the engine's index of each block.
    std::vector<int32_t> references;

    uint64_t timeTop = ~uint64_t(0);
    char timeHead[24] = {};
    size_t timeHeadLength = 0;
};

class TDFSplitter : public TDFReader {
public:
    TDFSplitter(TCFConfig *configuration, const TDFDefinitionBlockList &blocks, const char *tdfFile,
           const char *partPrefix, uint64_t limitBytes, bool writeTimes, bool verboseFiles);
    ~TDFSplitter() override;

    void setRunLog(const char *log) { runLog = log; }
    void setRemoveLast(bool on) { removeLast = on; }
    // The split is told to `r` (progress, summary), which outlives the engine.
    void setReport(RunReport *r) {
        report = r;
        r->attach(this, &partStream);
    }
    // Splits as usual but writes nothing: no part file, no run-log line, no
    // part removed. Before run.
    void setWriteNothing() {
        writeNothing = true;
        partStream.discardOutput();
    }
    // Only the window's lines go into parts; parts by time; the index. The
    // window outlives the engine. Before run.
    void setWindow(Window *w) { window = w; }
    void run();

    // ---- Pools and the context (used by the writer).
    Pool<Instance> instancesPool;
    Pool<Message> messagesPool;
    Pool<MessageCall> callsPool;
    Pool<MessageReturn> returnsPool;
    Pool<InstanceDelete> deletionsPool;
    Pool<Note> notesPool;
    Pool<Glyph> glyphsPool;
    Pool<Other> othersPool;
    TextStore texts;

    struct Thread {
        uint32_t id = 0;
        uint32_t priority = 0;
        TextStore::Handle runningName = 0; // of the newest running entry that named it
    };
    std::vector<Thread> threadRecords;
    HeadTable threadIndexes; // thread id + 1 -> 1 + index in threadRecords

    // The engine's index of a block: the writers number blocks by it.
    uint32_t blockIndex(const TDFDefinitionBlock *block);

    // The lines of a model's messages and returns, up to the receiver: "ME
    // <model> " and "MR <model>\n", by the engine's index of the model.
    struct ModelLines {
        char message[24] = {};
        char ret[24] = {};
        uint8_t messageSize = 0;
        uint8_t retSize = 0;
    };
    std::vector<ModelLines> modelLines{1};

    // A message model with the engine's index of it and of its block.
    struct ModelInfo {
        TDFDBMessage *model = nullptr;
        uint32_t dense = 0;
        uint32_t block = 0;
    };
    // The model of that identifier in the current block, or none (model null).
    const ModelInfo &lookUpModel(uint32_t modelId) {
        if (currentBlock != infoBlock)
            selectBlockInfo();
        if (modelId < info->byId.size() && info->byId[modelId].model != nullptr)
            return info->byId[modelId];
        return lookUpModelSlow(modelId);
    }

    Common *common(AnyRef r);
    bool alive(AnyRef r);
    static AnyRef any(Kind k, Ref r) { return AnyRef{r, k}; }

private:
    friend class TDFWriter;

    // ---- Reading a line.
    AnyRef parseTraceLine(const TDFLine &line, bool &keep, int32_t &instanceStatus);
    void setLine(const TDFLine &line) {
        // One field at a time, as the source stored them: a wider load of
        // what narrower stores just wrote waits for them.
        const char *text = line.text;
        asm("" : "+r"(text));
        const TDFLineToken *tokens = line.tokens;
        asm("" : "+r"(tokens));
        lineText = text;
        nextToken = tokens;
        endToken = tokens + line.tokenCount;
    }
    // The token readers: what was read ahead when the cursor stands at it,
    // the full reading otherwise.
    bool number(const char *&p, quint32 &value);
    // A string token; its text in the written form, valid until the next
    // line. `absentResult` when the cursor is not on a quote.
    bool string(const char *&p, TextView &text, bool absentResult);
    TextView optionalString(const char *&p);
    TextView fromQString(const QString &text);
    static QString toQString(TextView text);

    // ---- Records.
    AnyRef recordNI(const char *p, bool &keep, int32_t &instanceStatus);
    AnyRef recordDI(const char *p, bool &keep);
    AnyRef recordDA(const char *p, bool &keep);
    AnyRef recordCI(const char *p, bool &keep);
    AnyRef recordMC(const char *p, bool &keep);
    AnyRef recordME(const char *p, bool &keep);
    AnyRef recordMESlow(const char *p, bool &keep);
    AnyRef recordMR(const char *p, bool &keep);
    AnyRef recordMRSlow(const char *p, bool &keep);
    AnyRef usualMessage(const ModelInfo &modelInfo, uint32_t modelId, Ref target, bool &keep);
    AnyRef usualReturn(Message &m, bool &keep);
    AnyRef recordNO(const char *p);
    AnyRef recordGL(const char *p);
    AnyRef recordST(const char *p);
    AnyRef recordLK(const char *p);
    AnyRef recordAC(const char *p, bool &keep);
    AnyRef recordBA(const char *p);
    AnyRef recordEA(bool &keep);
    AnyRef recordSY(const char *p, bool &keep);
    AnyRef recordSA(const char *p, bool &keep);
    AnyRef recordET(bool &keep);
    AnyRef recordGA(bool &keep);
    AnyRef recordGS(bool &keep);
    AnyRef recordNT();
    AnyRef recordTI(const char *p);
    AnyRef recordLS(const char *p, bool &keep);
    AnyRef recordLE(bool &keep);
    AnyRef recordDB(const char *p, bool &keep);
    AnyRef definitionLine(const TDFLine &line, bool &keep);

    bool readTextOperand(const char *&p, bool emptyIsText, const char *noOperand,
                         const char *notFound, TextView &text, TDFDBText *&definition);
    Ref createInstance(uint32_t id);
    void stamp(Common &c) {
        c.time = currentTime;
        currentTime += timeStep;
    }
    Ref completeCall(uint32_t callId, uint32_t modelId);
    void discardPendingNote();
    void discardPendingGlyph();
    void takeStyleAndLink(Common &c);
    void resetTrace();

    // ---- The creation-order log (the reader's `objects`).
    SPLIT_INLINE void appendObject(AnyRef r, Common &c) {
        c.logSlot = (uint32_t)log.size();
        c.sequence = ++sequence;
        log.push_back(r);
        if (r.kind == Kind::Instance)
            listInstance(r.ref, static_cast<Instance &>(c));
    }
    void listInstance(Ref r, Instance &i);
    SPLIT_INLINE void unlog(Common &c) {
        if (c.logSlot == noIndex)
            return;
        log[c.logSlot] = AnyRef();
        c.logSlot = noIndex;
        if (++logGaps > 4096 && logGaps * 2 > log.size())
            compactLog();
    }
    AnyRef oldestObject();
    void compactLog();

    // ---- Models by identifier, per block.
    struct BlockInfo {
        std::vector<ModelInfo> byId;   // identifiers below a bound
        std::vector<ModelInfo> larger; // the others, by HeadTable index
        HeadTable largerIndex;
    };
    void selectBlockInfo();
    const ModelInfo &lookUpModelSlow(uint32_t modelId);
    std::vector<std::unique_ptr<BlockInfo>> blockInfos{};
    const TDFDefinitionBlock *infoBlock = reinterpret_cast<const TDFDefinitionBlock *>(1);
    BlockInfo *info = nullptr;
    uint32_t infoIndex = 0;
    uint32_t modelCount = 0;
    const ModelInfo noModel{};

    // ---- Indexes of the waiting messages.
    void addWaiting(Ref r, Message &m);
    // The message just read waits, but is filed in the chains only when a
    // record other than its own return comes: most returns follow their call
    // (times aside), and such a pair is never looked up in the chains.
    void commitProvisional() {
        if (provisional) {
            if (Message *m = messagesPool.get(provisional))
                if (m->waiting)
                    link(provisional, *m);
            provisional = Ref();
        }
    }
    void link(Ref r, Message &m);
    Ref provisional;
    void removeWaiting(Ref r, Message &m);
    Ref answered(uint32_t thread, const TDFDefinitionBlock *block, bool modelGiven,
                 uint32_t modelId);
    void linkInstanceChain(Ref instance, uint32_t slot, Message &m, bool asSender);
    void unlinkInstanceChain(Ref instance, uint32_t slot, Message &m, bool asSender);
    void indexCall(Ref r, MessageCall &c);
    void unindexCall(MessageCall &c, uint32_t slot);
    void indexReturn(Ref r, MessageReturn &ret);
    Ref destructorReturnOf(uint32_t modelId);
    void unindexReturn(MessageReturn &ret, uint32_t slot);

    // ---- The split.
    void writeObject(AnyRef object);
    void queue(AnyRef object);
    void flushPending();
    void updateContext(AnyRef object);
    void ruleReturn(Ref r);
    void ruleDeletion(Ref r);
    void removeWaitingOfDeleted(const InstanceDelete &d, Ref i, Ref cm, Ref dm);
    void removeMessage(Ref r);
    void removeCall(Ref r);
    void removeReturn(Ref r);
    template <class T> void removeWithText(Pool<T> &pool, Ref r);
    void removeNote(Ref r);
    void removeGlyph(Ref r);
    void removeInstance(Ref r);
    void removeDeletion(Ref r);
    void removeOther(Ref r);
    void discard(AnyRef r);
    bool isCreatingMessage(const Message &m, Ref self) const;

    bool timeRecordsDue() const {
        return writeTimes && ((!timesSwitchedOn && timeSeen) ||
                              (!unitWritten && !timeUnitText.isNull()) || minTimeStepSeen);
    }
    void writeTimeRecords(bool force);
    void openNextPart();
    void closePart(bool wait = false);
    void writeSynchronisation(const char *title);
    void writeNewTraceLine(const QByteArray &line);
    void startNewTrace();
    void cut();
    void nextPart();
    void openPart(Ref remembered);
    void writeContext();
    void prefetchInstances();
    void checkStream() {
        if (partStream.failed())
            writeFailed();
    }
    [[noreturn]] void writeFailed();
    // Closes the part and ends the program after an interrupt or a failed
    // write to standard output.
    [[noreturn]] void stopEarly();
    bool outputFailed = false;
    static void outputBarrier(void *engine);
    static void exitCleanup(void *engine);
    TDFDefinitionBlock *newestBlock() const;

    // ---- A window, parts by time, the index (window.cpp).
    enum class WindowStep { Go, Skip, Stop };
    bool isClockLine(const TDFLine &line) const {
        return line.text[0] == 'T' && line.text[1] == 'M' &&
               (line.flags & TDFLineSource::holdsNul) == 0 && !inActionBlock && !definitionMode;
    }
    // Before a line is read: a line other than a TM record is judged here,
    // a TM record once read. After it: the TM record judged, or what a line
    // before the window produced kept unwritten.
    // With an index alone a line is only counted into its part, in a few
    // instructions.
    WindowStep windowBefore(const TDFLine &line) {
        clockLinePending = isClockLine(line);
        if (clockLinePending)
            return WindowStep::Go;
        if (window->onlyCounts()) {
            window->lineInPart((uint64_t)lineNumber + 1, timeSeen, currentTime);
            return WindowStep::Go;
        }
        return windowLineStep();
    }
    WindowStep windowAfter(AnyRef object, bool keep, int32_t instanceStatus) {
        if (clockLinePending) {
            clockLinePending = false;
            if (window->onlyCounts()) {
                window->lineInPart((uint64_t)lineNumber, timeSeen, currentTime);
                return WindowStep::Go;
            }
            return windowClockStep();
        }
        if (!lineUnwritten)
            return WindowStep::Go;
        keepUnwritten(object, keep, instanceStatus);
        return WindowStep::Skip;
    }
    WindowStep windowLineStep();
    WindowStep windowClockStep();
    WindowStep windowStep(uint64_t line, bool timed, uint64_t time);
    void keepUnwritten(AnyRef object, bool keep, int32_t instanceStatus);
    void openWindow(uint64_t line);
    void resolveWindow();
    void windowPartClosing(uint64_t previousBytes);
    void windowHead();
    void windowFinish();
    void windowEnd();
    Window *window = nullptr;
    bool clockLinePending = false; // the line being read is a TM record
    bool lineUnwritten = false;    // the line being read lies before the window

    // ---- Settings.
    QByteArray partPrefix;
    uint64_t limitBytes;
    bool verboseFiles;
    bool writeTimes;
    const char *runLog = nullptr;
    bool removeLast = false;
    bool writeNothing = false;
    RunReport silentReport;
    RunReport *report = &silentReport;
    int32_t partNumber = 0;
    QByteArray partName;

    // ---- The part.
    TDFOutputStream partStream;
    std::unique_ptr<TDFWriter> writer;
    static constexpr int pendingCapacity = 10;
    AnyRef pendingObjects[pendingCapacity];
    int pendingCount = 0;
    bool timesSwitchedOn = false;
    bool unitWritten = false;
    uint64_t newTraceLineEnd = ~uint64_t(0);
    bool failureReported = false;
    int cleanupHandle = 0;

    // ---- Input.
    TDFLineSource input;
    QByteArray inputName;
    bool inputEnded = false;
    const char *lineText = nullptr;
    const TDFLineToken *nextToken = nullptr;
    const TDFLineToken *endToken = nullptr;
    // Texts of the full reading, for the current line.
    std::deque<std::string> scratch;
    size_t scratchUsed = 0;

    // ---- The trace.
    std::vector<AnyRef> log;
    size_t logHead = 0;
    size_t logGaps = 0;
    uint64_t sequence = 0;
    bool firstThreadInfoLogged = false;

    InstanceTable instanceTable;
    // The instances in creation order, with what SA needs of each so that it
    // reads none of them; slot 0 for one that has gone.
    struct LiveEntry {
        uint32_t slot = 0;
        uint32_t gen = 0;
        uint32_t id = 0;
        bool deleted = false;
    };
    std::vector<LiveEntry> liveInstances;
    size_t liveGaps = 0;

    // Per thread (0 for none): the newest waiting message of each model and
    // of each block, by the engine's index of it.
    struct WaitingHeads {
        std::vector<uint32_t> byModel;
        std::vector<uint32_t> byBlock;
    };
    std::vector<WaitingHeads> waitingHeads{1};
    static uint32_t &head(std::vector<uint32_t> &heads, uint32_t index) {
        if (index >= heads.size())
            heads.resize(index + 1, 0);
        return heads[index];
    }
    std::vector<uint32_t> walkScratch;
    HeadMap callChains;   // call id -> newest call slot
    HeadMap returnChains; // model id -> newest settled return without deletion
    HeadTable blockIndexes;
    uint32_t blockCount = 0;

    TextStore::Handle pendingLink = 0;
    Ref pendingNote;
    Ref pendingGlyph;
    Ref currentInstance;

    bool inActionBlock = false;
    int32_t actionDepth = 0;
    TextStore::Handle actionText = 0;
    bool actionTextNull = true;
    TDFDBText *actionTextRef = nullptr;
    Ref actionInstance;

    bool externalTriggerSeen = false;
    bool triggerStartSeen = false;
    bool triggerStopSeen = false;

    uint32_t currentThreadRecord = 0; // 1 + index, 0 for none
    bool lastRunningEntrySet = false;
    IndexSequence runningSequence;
    size_t runningAt = 0;
    std::vector<uint32_t> openLoopStarts; // slots of loop starts (others pool)
    std::vector<quint32> loopIds{1};
    int32_t loopCounter = 0;
};

} // namespace split

#endif
