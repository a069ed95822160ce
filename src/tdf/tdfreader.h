#ifndef KELSPLIT_TDF_TDFREADER_H
#define KELSPLIT_TDF_TDFREADER_H

#include "tdf/containers.h"
#include "tdf/tdf_db.h"
#include "tdf/tdfobjects.h"
#include "tdf/tdfref.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <vector>

class QTextCodec;
class TCFConfig;
class Configuration;
class Style;

// Reads a TSF or TDF file line by line, as a text-mode stream does: a
// carriage return right before a line feed is not part of the line, and a
// line longer than 63999 characters (line feed included) comes in pieces of
// 63999 characters. Each line is NUL-terminated and keeps its line feed.
class TDFLineReader {
public:
    static constexpr qsizetype maxLine = 63999;
    // Bytes after the NUL of a line that may be read (and never used), for
    // copies by whole blocks.
    static constexpr qsizetype readSlack = 16;

    TDFLineReader() = default;
    ~TDFLineReader() { close(); }
    TDFLineReader(const TDFLineReader &) = delete;
    TDFLineReader &operator=(const TDFLineReader &) = delete;

    // Opens the file (name as given, in the local 8-bit encoding).
    // `nativeName`, when given, is opened instead of the encoded name.
    bool open(const QString &fileName, const QByteArray &nativeName = QByteArray());
    void close();
    bool isOpen() const { return file != nullptr; }

    // The next line, valid until the next call; null at the end of the file
    // (or after a read error, see failed). `length` is its size in bytes.
    const char *next(qsizetype &length);
    bool failed() const { return readError; }
    // Whether the line that next() returned last holds a NUL byte of the
    // file. Files are searched for NUL bytes once per read, not per line.
    bool lineHoldsNul() const { return lastHoldsNul; }

private:
    bool refill();
    qsizetype findNul(qsizetype from) const;
    // The general way of next(), and the step that hands out a line.
    const char *nextLine(qsizetype &length);
    const char *takeLine(qsizetype lineEnd, qsizetype &length);

    FILE *file = nullptr;
    std::unique_ptr<char[]> chunk;
    qsizetype capacity = 0;
    qsizetype pos = 0;
    qsizetype end = 0;
    qsizetype savedAt = -1; // where next() put its NUL, and the byte it hid
    char savedByte = 0;
    bool heldCarriageReturn = false; // a CR read last, its LF maybe still unread
    bool atEnd = false;
    bool readError = false;
    qsizetype nulAt = -1; // the first NUL byte at or after pos, -1 for none
    bool lastHoldsNul = false;
};

// Turns the record lines of TSF and TDF files into trace objects and
// definition blocks, keeping the context that a record needs: the current
// definition block, the live instances, the messages waiting for their
// return, the values pending for the next object, the clock and the threads.
//
// Ownership: being in `objects` holds one reference on each trace object;
// `definitionBlocks` holds one on each block (shared blocks too). Objects
// taken out of the trace go to `removedObjects`.
class TDFReader {
public:
    explicit TDFReader(TCFConfig *configuration);
    virtual ~TDFReader();
    TDFReader(const TDFReader &) = delete;
    TDFReader &operator=(const TDFReader &) = delete;

    // Reads a whole TSF file; false (reported) when it cannot be opened.
    // `nativeName`, when given, is the name as the system knows it (the
    // bytes of the command line), opened instead of the encoded `fileName`.
    bool load(const QString &fileName, const QByteArray &nativeName = QByteArray());

    // Parses one NUL-terminated line (its line feed may still be there).
    // Returns the object the line completed, or none. `keep` is only ever set
    // by the records that create an object to be written; `instanceStatus`
    // is 0, or 1/2 after record NI.
    TDFObject *parseLine(const char *line, bool *keep = nullptr, qint32 *instanceStatus = nullptr);

    // A number token of a line read ahead of its parsing: at `start` bytes
    // into the line, what readNumber gives there. `end` is where it leaves
    // the cursor; equal to `start` for a token that is no number (value 0).
    struct ReadNumber {
        uint16_t start;
        uint16_t end;
        uint32_t value;
    };
    // Number tokens that can be read without the reader's state, by
    // readNumber's own rules: from the opcode on, each plain decimal or
    // hexadecimal number and the quote or line end that stops them, at most `capacity`, in a
    // line of at most TDFLineReader::maxLine bytes. The count found.
    static constexpr int readNumbersCapacity = 6;
    static int readLineNumbers(const char *line, ReadNumber *numbers);
    // The numbers that readLineNumbers found in `line`: readNumber takes
    // them instead of reading them again, until dropLineNumbers.
    void takeLineNumbers(const char *line, const ReadNumber *numbers, int count) {
        readLine = line;
        readNext = numbers;
        readEnd = numbers + count;
    }
    void dropLineNumbers() { readNext = readEnd = nullptr; }
    // parseLine for a line whose numbers readLineNumbers found already.
    TDFObject *parseLine(const char *line, const ReadNumber *numbers, int count, bool *keep,
                         qint32 *instanceStatus) {
        takeLineNumbers(line, numbers, count);
        TDFObject *object = parseLine(line, keep, instanceStatus);
        dropLineNumbers();
        return object;
    }
    // The same for a line read from a file, `length` bytes long: a line that
    // holds a NUL byte is counted, reported and not parsed, since whatever
    // follows the NUL would otherwise be dropped without a word.
    TDFObject *parseFileLine(const char *line, qsizetype length, bool *keep = nullptr,
                             qint32 *instanceStatus = nullptr);

    // Forgets the trace state (record NT: newTrace true; destruction: false).
    void reset(bool newTrace);

    // Uses another reader's definition blocks without owning them.
    void shareDefinitionBlocks(const TDFDefinitionBlockList &blocks);

    // ---- Token readers (none skips leading whitespace; each consumes at most
    // one separator after its token).

    // The only bytes that separate tokens anywhere in a record line.
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static void skipSpaces(const char *&cursor) {
        while (isSpace(*cursor))
            ++cursor;
    }
    // The opcode of a record line: its first two bytes (fewer on a shorter
    // line) as one number, and the blanks after them skipped.
    static qint32 readOpcode(const char *&cursor) {
        qint32 opcode = 0;
        if (cursor[0] != 0) {
            opcode = (unsigned char)*cursor++;
            if (cursor[0] != 0)
                opcode = opcode * 256 + (unsigned char)*cursor++;
        }
        skipSpaces(cursor);
        return opcode;
    }
    bool readNumber(const char *&cursor, quint32 &value) {
        // A token read ahead is taken when the cursor stands at its start:
        // the same bytes would give the same result.
        while (readNext != readEnd) {
            const char *start = readLine + readNext->start;
            if (start > cursor)
                break;
            const ReadNumber *n = readNext++;
            if (start == cursor) {
                value = n->value;
                cursor = readLine + n->end;
                return n->end != n->start;
            }
        }
        return readNumberSlow(cursor, value);
    }
    bool readNumberSlow(const char *&cursor, quint32 &value);
    // Blank, tab, line feed, carriage return or NUL, in one test: what may
    // follow a number that the fast paths take.
    static bool endsNumber(unsigned char c) {
        constexpr quint64 ends = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\r' | 1ull;
        return c <= ' ' && ((ends >> c) & 1) != 0;
    }
    // readNumber's fast path for the usual token, a decimal number of at
    // most ten digits before a separator or the end: the same value and
    // cursor. False, with nothing changed, for any other token.
    static bool readDecimal(const char *&cursor, quint32 &value) {
        const char *p = cursor;
        unsigned d = (unsigned char)*p - (unsigned)'0';
        if (d > 9)
            return false;
        // Ten digits wrap modulo 2^32 in the full reading too, as the
        // truncation of the 64-bit sum does.
        quint64 v = d;
        int n = 1;
        for (; n < 10 && (d = (unsigned char)p[n] - (unsigned)'0') <= 9; ++n)
            v = v * 10u + d;
        const unsigned char c = (unsigned char)p[n];
        if (!endsNumber(c))
            return false;
        value = (quint32)v;
        cursor = p + n + (c != 0);
        return true;
    }
    // readNumber's fast path for the usual hexadecimal token, digits and the
    // 'h' suffix before a separator or the end (identifiers from a million on
    // are written so, with a 0 in front of a letter): the same value and
    // cursor. Leading zeros do not count, as in the full reading. False,
    // with nothing changed, for any other token; more than eight significant
    // digits, errors included, take the full reading.
    static bool readHexadecimal(const char *&cursor, quint32 &value) {
        const char *start = cursor;
        const char *p = start;
        while (*p == '0')
            ++p;
        quint32 v = 0;
        int n = 0;
        for (;; ++n) {
            const unsigned char c = (unsigned char)p[n];
            unsigned d = c - (unsigned)'0';
            if (d > 9) {
                d = (unsigned)(c | 0x20) - (unsigned)'a';
                if (d > 5)
                    break;
                d += 10;
            }
            if (n == 8)
                return false;
            v = v << 4 | d;
        }
        if ((n == 0 && p == start) || (p[n] != 'h' && p[n] != 'H'))
            return false;
        const unsigned char c = (unsigned char)p[n + 1];
        if (!endsNumber(c))
            return false;
        value = v;
        cursor = p + n + 1 + (c != 0);
        return true;
    }
    // The usual forms of a two-part number (a time, a step, a heap size): two
    // plain decimal numbers, high and low 32 bits, or one that ends the line.
    // False, with nothing changed, for any other form, which the full reading
    // judges.
    static bool readPlainTwoPartNumber(const char *&cursor, quint64 &value) {
        const char *q = cursor;
        quint32 high = 0;
        if (!readDecimal(q, high))
            return false;
        quint32 low = 0;
        if (readDecimal(q, low)) {
            value = ((quint64)high << 32) | low;
        } else if (*q == 0) {
            value = high;
        } else {
            return false;
        }
        cursor = q;
        return true;
    }
    // A TM line whose time has the plain form, NUL-terminated, its time.
    static bool plainTimeLine(const char *line, quint64 &value) {
        if (line[0] != 'T' || line[1] != 'M')
            return false;
        const char *p = line + 2;
        skipSpaces(p);
        return readPlainTwoPartNumber(p, value);
    }
    bool readString(const char *&cursor, QString &text, bool absentResult);
    // readString's token when its text is plain ASCII without a backslash
    // (and no text codec is set): the bytes between the quotes, with the
    // cursor where readString leaves it. False, with nothing changed, for
    // any other token, which readString judges. For strings that are only
    // looked up, so that they need no QString.
    bool readPlainString(const char *&cursor, QLatin1StringView &text) const;
    // readString's text of the bytes between the quotes when they are not
    // all ASCII (and no text codec is set): `escapes` tells whether they hold
    // a backslash.
    static QString decodeUtf8String(const char *start, qsizetype length, bool escapes);
    // The bytes of the one character that UTF-8 decoding makes of the bytes
    // at `s`: a valid sequence whole; any other byte is a replacement
    // character of its own. What readString skips as the separator after a
    // closing quote.
    static int utf8CharacterLength(const unsigned char *s);

    // ---- Reports at the current line: counted, limited to 100 printed
    // errors, silent during a resynchronisation. The `const char *` forms
    // take the source text and comment of context "Error" ("Warning") and
    // translate only when the report is printed; %1 is filled after that.
    void parseError(const QString &message);
    void parseError(const char *source, const char *comment = nullptr);
    void parseError(const char *source, const char *comment, quint64 number);
    void parseError(const char *source, const char *comment, const QString &argument);
    void parseErrorInContext(const char *context, const char *source);
    void parseWarning(const QString &message);
    void parseWarning(const char *source, const char *comment = nullptr);
    void parseWarning(const char *source, const char *comment, quint64 number);
    bool reportsSuppressed() const { return parseErrorCount > 100 || resyncPending; }
    // Whether a report stays unprinted; one that only the error limit keeps
    // back is still added to `total`.
    bool heldBack(uint64_t &total) {
        if (!reportsSuppressed())
            return false;
        if (!resyncPending)
            ++total;
        return true;
    }

    // ---- Steps shared by the records.

    // Registers a new object: appends it to `objects` (taking a reference),
    // makes it the first object of a just-opened loop, and appends it to the
    // list of its kind (instanceList, messages, notes, deletions, ...),
    // remembering both positions. Hash entries are the caller's.
    void appendObject(TDFObject *object);
    // Takes the instance out of instanceList and liveInstances; false when
    // it was not in the list.
    bool unlistInstance(TDFInstance *instance);

    // Gives the object the current time and advances the clock by one step.
    void stampTime(TDFObject *object) {
        object->time = currentTime;
        currentTime += timeStep;
    }

    // Ends a silent resynchronisation with its warning.
    void endResynchronisation();

    // The style of that number in the configuration of `block`, reported
    // when there is no such block, configuration or style.
    Style *lookUpStyle(const TDFDefinitionBlock *block, quint32 number);

    // The name of a modeless instance ("obj%1:?"), translated once.
    QString modelessName(int32_t occurrence);

    // ---- Record handlers, one per opcode. `p` is the cursor after the opcode
    // and the blanks that follow it.

    // Definition blocks and their selection.
    TDFObject *recordDB(const char *p, bool &keep);
    TDFObject *recordID(const char *p, bool &keep);
    TDFObject *recordIN(const char *p, bool &keep);
    TDFObject *recordMS(const char *p, bool &keep);
    TDFObject *recordTX(const char *p, bool &keep);
    TDFObject *recordSI(const char *p, bool &keep);
    TDFObject *recordSO(const char *p, bool &keep);
    TDFObject *recordED(const char *p, bool &keep);
    TDFObject *recordDefinitionST(const char *p, bool &keep);
    TDFObject *recordDefinitionLK(const char *p, bool &keep);
    TDFObject *recordSF(const char *p, bool &keep);
    TDFObject *recordCS(const char *p, bool &keep);

    // Instances and messages.
    TDFObject *recordNI(const char *p, bool &keep, qint32 &instanceStatus);
    TDFObject *recordDI(const char *p, bool &keep);
    TDFObject *recordDA(const char *p, bool &keep);
    TDFObject *recordCI(const char *p, bool &keep);
    TDFObject *recordMC(const char *p, bool &keep);
    TDFObject *recordME(const char *p, bool &keep);
    TDFObject *recordMR(const char *p, bool &keep);

    // Annotations, actions, synchronisations, triggers, new trace (trace mode).
    TDFObject *recordNO(const char *p, bool &keep);
    TDFObject *recordGL(const char *p, bool &keep);
    TDFObject *recordST(const char *p, bool &keep);
    TDFObject *recordLK(const char *p, bool &keep);
    TDFObject *recordAC(const char *p, bool &keep);
    TDFObject *recordBA(const char *p, bool &keep);
    TDFObject *recordEA(const char *p, bool &keep);
    TDFObject *recordSY(const char *p, bool &keep);
    TDFObject *recordSA(const char *p, bool &keep);
    TDFObject *recordET(const char *p, bool &keep);
    TDFObject *recordGA(const char *p, bool &keep);
    TDFObject *recordGS(const char *p, bool &keep);
    TDFObject *recordNT(const char *p, bool &keep);

    // Clock, heap, threads, loops.
    TDFObject *recordTM(const char *p, bool &keep);
    // What a TM line of time `value` changes.
    void setTime(quint64 value) {
        currentTime = value;
        if (!timeSeen) {
            firstTime = value;
            timeSeen = true;
            minTime = value;
            minTimeSeen = true;
        } else if (value < minTime) {
            minTime = value;
        }
    }
    TDFObject *recordTS(const char *p, bool &keep);
    TDFObject *recordTU(const char *p, bool &keep);
    TDFObject *recordHS(const char *p, bool &keep);
    TDFObject *recordTI(const char *p, bool &keep);
    TDFObject *recordLS(const char *p, bool &keep);
    TDFObject *recordLE(const char *p, bool &keep);

    // ---- State. Public: the split engine and the writer read and update it.

    // Services
    TDFFactory *factory;
    TCFConfig *configuration;
    const Configuration *firstConfiguration = nullptr;

    // Definition blocks, oldest first: walk from the last node for "newest
    // first". Each holds a reference taken by this reader.
    TDFDefinitionBlockList definitionBlocks;
    bool blocksShared = false;
    TDFSFNumbers sfNumbers;
    TDFDefinitionBlock *currentBlock = nullptr;
    bool definitionMode = false;
    TDFRef<TDFDefinitionBlock> definedBlock;
    TDFDBInstance *pendingSuperInstance = nullptr;
    qint32 pendingLinkId = 0;

    // Objects
    TDFObjectList objects;
    // Sized for traces with ten thousand live instances: short chains, as
    // every instance operand of every record is looked up here.
    TDFInstanceHash instances{16381};
    TDFInstanceList instanceList;
    // instanceList again, in the same order, in one array that SA walks
    // without chasing list nodes: an instance that leaves the list leaves a
    // null entry (TDFInstance::liveSlot), squeezed out once the gaps are
    // half of the array.
    std::vector<TDFInstance *> liveInstances;
    size_t liveInstanceGaps = 0;
    TDFMessageCallList messageCalls;
    TDFMessageList messages;
    TDFMessageReturnList messageReturns;
    TDFPendingMessages pendingMessages; // positions: TDFMessage::pendingPosition
    TDFNoteList notes;
    TDFGlyphList glyphs;
    TDFActionList actions;
    TDFSynchronisationList synchronisations;
    TDFDeletionList deletions;
    TDFThreadInfoList threadInfos;
    TDFLoopStartList loopStarts;
    TDFLoopEndList loopEnds;
    TDFLoopStartList openLoops; // a stack, no positions kept
    List<quint32> loopIdStack;
    List<TDFRef<TDFThread>> threads; // holds the thread records
    bool firstObjectPending = false;
    // Objects taken out of the trace, released at safe points.
    TDFRemovedObjects removedObjects;

    // Pending values, taken by the next object
    Style *pendingStyle = nullptr;
    QString pendingLinkText;
    TDFRef<TDFNote> pendingNote;
    TDFRef<TDFGlyph> pendingGlyph;
    TDFRef<TDFInstance> currentInstance;

    // Clock and heap
    quint64 currentTime = 0;
    quint64 timeStep = 0;
    quint64 firstTime = 0;
    bool timeSeen = false;
    quint64 minTime = 0;
    bool minTimeSeen = false;
    quint64 minTimeStep = ~quint64(0);
    bool minTimeStepSeen = false;
    QString timeUnitText;
    qint32 timeUnit = 0;
    quint64 heapSize = 0;
    quint64 maxHeapSize = 0;
    bool heapSeen = false;

    // Switches
    bool activationTracking = true;
    // Names made up for instances declared without one (TDFInstance::
    // setDefinition); the split writes only the names given in the trace.
    bool generatedNames = true;

    // Counters
    qint32 usedModels = 0;
    qint32 selectedModelTotal = 0;
    // What this reader marked (a block's `counted`, a model's `used`) since
    // the trace began, so that a new trace clears those marks alone rather
    // than walking every block and model of the run.
    std::vector<TDFDefinitionBlock *> countedBlocks;
    std::vector<TDFDBMessage *> usedModelList;
    // Shared blocks may carry marks of their owner: the first new trace
    // clears every block's.
    bool foreignMarks = false;
    qint32 loopCount = 0;
    qint32 modelessCount = 0;    // never reset
    qint32 nextThreadColour = 0; // never reset

    // Action block
    bool actionMode = false;
    qint32 actionDepth = 0;
    QString actionText;
    TDFDBText *actionTextRef = nullptr;
    TDFRef<TDFInstance> actionInstance;

    // Triggers
    TDFRef<TDFExternalTrigger> externalTrigger;
    TDFRef<TDFTriggerStart> triggerStart;
    TDFRef<TDFTriggerStop> triggerStop;

    // Threads
    TDFRef<TDFThread> currentThread;
    TDFRef<TDFThreadInfo> lastRunningEntry;
    TDFRef<TDFThreadInfo> lastThreadInfo;
    // Every running entry of the trace, oldest first, as the index of its
    // thread in `threadTable` (the order of `threads`): a later entry that
    // stops the running one goes back one step in it, so the whole sequence
    // is needed, but of an entry only its thread. `runningIndex` is where
    // lastRunningEntry stands in it.
    class IndexSequence {
    public:
        // As few bits per entry as the largest index needs (1, 2, 4, ... 32:
        // two for the four threads of a trace), so that even millions of
        // entries stay small; all entries are widened when one needs more.
        void push(uint32_t index);
        uint32_t operator[](size_t k) const {
            const size_t bit = k * width;
            return (uint32_t)((words[bit / 64] >> (bit % 64)) & mask());
        }
        size_t size() const { return count; }
        void clear() {
            std::vector<uint64_t>().swap(words);
            count = 0;
            width = 1;
        }

    private:
        uint64_t mask() const { return (1ull << width) - 1; }
        std::vector<uint64_t> words;
        size_t count = 0;
        unsigned width = 1; // divides 64: no entry spans two words
    };
    IndexSequence runningEntries;
    std::vector<TDFThread *> threadTable;
    size_t runningIndex = 0;

    // Diagnostics
    QString fileName;
    quint32 lineNumber = 0;
    // The numbers read ahead of the line being parsed, those not yet taken.
    const char *readLine = nullptr;
    const ReadNumber *readNext = nullptr;
    const ReadNumber *readEnd = nullptr;
    quint32 parseErrorCount = 0;
    bool resyncPending = false;
    quint32 resyncLine = 0;
    // What a run tells of the file at its end: every error and warning, the
    // ones past the error limit too (not those a resynchronisation keeps
    // quiet), and the lines that resynchronisations skipped.
    uint64_t errorTotal = 0;
    uint64_t warningTotal = 0;
    uint64_t skippedLineTotal = 0;
    QTextCodec *textCodec = nullptr;

private:
    bool readCodecString(const char *&cursor, QString &text);
    // Reads identification values up to the end of the line into
    // `identificationValues`; false when a token is not a number.
    bool readIdentification(const char *&p, int32_t &count, int32_t limit);
    void invalidateBlock(const char *source);
    bool idDefined(uint32_t id) const;
    bool readDefinition(const char *p, const char *numberMessage, quint32 &id, QString &name);
    // readString for the name of a definition of `definedBlock`, kept by
    // the block when it is plain ASCII.
    bool readDefinitionName(const char *&p, QString &name);
    void dropDefinitionBlocks();

    TDFObject *parseDefinitionLine(qint32 opcode, const char *p, bool &keep);
    TDFObject *parseTraceLine(qint32 opcode, const char *p, bool &keep, qint32 &instanceStatus);

    std::vector<quint32> identificationValues;
    QString modelessTemplate;
};

#endif
