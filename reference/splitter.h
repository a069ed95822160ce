#ifndef KELSPLIT_REFERENCE_SPLITTER_H
#define KELSPLIT_REFERENCE_SPLITTER_H

// The reference split engine: the engine of kelsplit's first build, kept out
// of the product so that the differential tests can split every input with it
// and with the product's engine and demand the same bytes (kelsplit-reference,
// the e2e-reference cases, bench/compare.sh, the split_diff fuzz target).
//
// It cuts one TDF file into part files that a viewer can open one by one. The
// engine is a reader: it parses every line, writes the object the line made
// back into the current part, and once the part has grown past the limit it
// closes it and starts the next one with the context the trace still needs
// (live instances, messages still waiting for their return, and what belongs
// to them). The context update decides what a written object closes.

#include "reference/readahead.h"
#include "tdf/tdfobjects.h"
#include "tdf/tdfoutput.h"
#include "tdf/tdfreader.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

class TCFConfig;
class ReferenceWriter;

// Total size of the part files deleted under -remove_last, for the whole run.
extern uint64_t referenceRemovedBytes;

class ReferenceSplitter : public TDFReader {
public:
    // Opens the TDF file; ends the program when it cannot.
    ReferenceSplitter(TCFConfig *configuration, const TDFDefinitionBlockList &blocks,
                      const char *tdfFile, const char *partPrefix, uint64_t limitBytes,
                      bool writeTimes, bool verboseFiles);
    ~ReferenceSplitter() override;

    void setRunLog(const char *runLog) { this->runLog = runLog; }
    // A debugging aid: each part is deleted as soon as the next one is opened.
    void setRemoveLast(bool on) { removeLast = on; }

    // Prefix, part number with at least four digits, ".tdf".
    static QByteArray partFileName(const QByteArray &prefix, int32_t number);
    // Reads the whole TDF file and writes all parts.
    void run();

    // ---- Context update.

    // What an object is in the context, for the internal error; the text is
    // translated in `context`, or used as it is when the context is null.
    struct Role {
        const char *text;
        const char *context;
    };

    void updateContext(TDFObject *object);
    void discardObject(TDFObject *object, Role role);
    void removeMessageCall(TDFMessageCall *call, Role role, bool discard);
    void removeMessageReturn(TDFMessageReturn *ret, Role role, bool discard);
    void removeNote(TDFNote *note, Role role, bool discard);
    void removeGlyph(TDFGlyph *glyph, Role role, bool discard);
    void removeMessage(TDFMessage *message, Role role, bool discard);
    // Every removal goes through here, hence the test in line.
    void requireRemoved(bool done, Role role, Role listName) {
        if (!done)
            removalFailed(role, listName);
    }
    [[noreturn]] void removalFailed(Role role, Role listName);
    // The common form of the list removals: unlink through the stored position,
    // check that it was done, then discard the object when asked to.
    template <class Object, class ListType>
    void removeFromList(ListType &list, Object *object, Role role, Role listName, bool discard) {
        if (object == nullptr || object->removed)
            return;
        requireRemoved(list.remove(object->listPosition), role, listName);
        if (discard)
            discardObject(object, role);
    }

    // ---- State (public for the tests).

    QByteArray partPrefix;
    uint64_t limitBytes;
    int32_t partNumber = 0;
    QByteArray partName;
    bool verboseFiles;
    bool writeTimes;
    const char *runLog = nullptr;
    bool removeLast = false;

    static constexpr int32_t pendingCapacity = 10;
    TDFObject *pendingObjects[pendingCapacity] = {};
    int32_t pendingCount = 0;

    TDFOutputStream partStream;
    std::unique_ptr<ReferenceWriter> writer;

    // The deletion rule walks `objects`, removals search `pendingMessages`
    // and heads follow `objects`, as the rules are stated, instead of using
    // the indexes that give the same result: the tests compare the parts of
    // both ways.
    bool literalWalks = false;

private:
    void flushPending();
    void writeTimeRecords(bool force);
    // Whether writeTimeRecords(false) has anything to write: after almost
    // every line nothing is due, and the test is made in line.
    bool timeRecordsDue() const {
        return writeTimes && ((!timesSwitchedOn && timeSeen) ||
                              (!unitWritten && !timeUnitText.isNull()) || minTimeStepSeen);
    }
    void openNextPart();
    // Hands the part to the stream's thread to finish, or, with `wait`,
    // waits until it is written and closed.
    void closePart(bool wait = false);
    void writeSynchronisation(const char *title);
    void writeNewTraceLine(const QByteArray &line);
    void startNewTrace();
    void cut();
    void writeContext();
    void checkStream() {
        if (partStream.failed())
            writeFailed();
    }
    // Reports the failure of a part (the one that failed, which may be an
    // earlier one than the current) and ends the program.
    [[noreturn]] void writeFailed();
    // Closes the part and ends the program after an interrupt or a failed
    // write to standard output.
    [[noreturn]] void stopEarly();
    bool outputFailed = false;
    static void outputBarrier(void *splitter);
    bool failureReported = false;
    void ruleReturn(TDFMessageReturn *ret);
    void ruleDeletion(TDFInstanceDelete *deletion);
    void removeWaitingOfDeleted(TDFInstanceDelete *d, TDFInstance *i, TDFMessage *cm,
                                TDFMessage *dm);
    void walkForWaitingOfDeleted(TDFInstanceDelete *d, TDFInstance *i, TDFMessage *cm,
                                 TDFMessage *dm);
    bool readAfter(const TDFObject *object, const TDFObject *mark) const;
    void recycleWaitingIndex(std::vector<TDFRef<TDFMessage>> &&index);
    void removeWaitingMessage(TDFMessage *message, Role role, bool discard);
    TDFDefinitionBlock *newestBlock() const;
    static void exitCleanup(void *splitter);

    // Each waiting message is indexed by the instances it goes from and to
    // (TDFInstance::waitingMessages), so that a deletion finds them without
    // a search; its place in `pendingMessages` is its pendingPosition.
    void indexMessage(TDFMessage *message);
    // Takes the message just answered out of the indexes of its two ends.
    void unindexAnswered(TDFMessage *message);
    static constexpr size_t firstCompaction = 16;
    static constexpr size_t spareWaitingCapacity = 64;
    std::vector<std::vector<TDFRef<TDFMessage>>> spareWaitingIndexes;

    // The objects of `objects` in the same order, as of the last cut, with
    // none where one has left the trace since (TDFObject::contextSlot): the
    // head is written from this array, whose entries can be fetched ahead,
    // rather than by following tens of thousands of list nodes one by one.
    std::vector<TDFObject *> context;

    ReferenceReadAhead input;
    QByteArray inputName;
    bool inputEnded = false;
    bool timesSwitchedOn = false;
    bool unitWritten = false;
    // Where the part's last NT line ends, to write no second one in a row.
    uint64_t newTraceLineEnd = ~uint64_t(0);
    int cleanupHandle = 0;
};

#endif
