#ifndef KELSPLIT_SPLIT_RUNREPORT_H
#define KELSPLIT_SPLIT_RUNREPORT_H

// What a run shows of its split besides the parts: a progress line kept on
// standard error, and a summary at the end, also when an error ends the
// split. The split engine tells the report of every line it reads, every part
// it opens and every start context it writes. Per line that is one count
// and the test of a flag, which a timer thread sets when the progress line is
// due: the line itself is drawn by the split's thread, like everything else
// it prints, so that it can be taken away before any other output and drawn
// again after it.

#include "split/splitmodel.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

class TDFOutputStream;
class TDFReader;

namespace split {

class RunReport {
public:
    using Clock = std::chrono::steady_clock;

    // A report that shows nothing; the run's time counts from here.
    RunReport();
    ~RunReport();
    RunReport(const RunReport &) = delete;
    RunReport &operator=(const RunReport &) = delete;

    // ---- Settings, before the split.
    void setInput(const QString &name, uint64_t size) {
        inputName = name;
        inputSize = size;
    }
    // The progress line, on `stream`, drawn again every `intervalMs`
    // milliseconds; 0 draws it after every line (for tests).
    void setProgress(FILE *stream, int intervalMs);
    void setSummary(bool on) { summaryWanted = on; }
    // The split writes nothing: the summary says what it would have written.
    void setCheckOnly(bool on) { checkOnly = on; }
    void setRemoveLast(bool on) { removeLast = on; }
    // -check writes the index all the same: the summary says so.
    void setIndexWritten(bool on) { indexWritten = on; }
    // The parts hold a window of the trace: their size is no measure of
    // what the split adds.
    void setWindowed(bool on) { windowed = on; }
    // Whether the run reports more than the usual output: a progress line,
    // a summary or a check. The summary is then printed at the end.
    bool active() const { return progressStream != nullptr || summaryWanted || checkOnly; }

    // ---- The split. `begin` starts the progress line and arms the summary
    // for an end by error; `attach` comes from the engine, which reads the
    // TDF file through `reader` and writes the parts into `parts`, and
    // `detach` from its destruction, which keeps what they tell.
    void begin();
    void attach(const TDFReader *reader, const TDFOutputStream *parts);
    void detach();

    SPLIT_INLINE void lineRead(uint32_t length) {
        bytesRead += length;
        if (redrawDue.load(std::memory_order_relaxed))
            redraw();
    }
    // Part `number` is opened; the one before it, if any, holds
    // `previousBytes`.
    void partOpened(int32_t number, uint64_t previousBytes);
    // The head of part `part`, start context and all, is `bytes` long.
    void startContext(int32_t part, uint64_t bytes);
    // Follows the error of a start context bigger than the limit: the size
    // it would need, when the run reports more than the usual output.
    void explainStartContext();
    // The split stopped at the end of its window: what was read is not the
    // whole file.
    void stoppedEarly() { readToEnd = false; }

    // ---- The end of a split that went through: the progress line
    // completed, then (after the run's own last words) the summary.
    void splitDone();
    void printSummary();
    // Ends the report without printing anything more.
    void end();

    // A TDF file below the limit, left whole: the one line of its summary.
    void printUnsplit();

    // Errors and warnings about the TDF file.
    uint64_t diagnostics() const;
    int32_t partCount() const { return parts; }

    // ---- For the tests: the lines as they are drawn and printed.
    QString progressText(bool final) const;
    QString summaryText() const;
    static QString duration(double seconds);

private:
    struct Totals {
        uint64_t partBytes = 0; // all parts, the last included
        uint64_t errors = 0;
        uint64_t warnings = 0;
        uint64_t skippedLines = 0;
        uint64_t lines = 0; // read, as the reader numbers them
        QByteArray failedPart; // the part whose writing failed, if one did
    };
    Totals totals() const;
    double elapsedSeconds() const;
    uint64_t readSoFar() const;
    void redraw();
    void drawProgress(bool final);
    void stopTimer();
    void finishProgress();
    static void eraseProgress(void *report, FILE *stream);
    static void exitReport(void *report);

    // Settings.
    QString inputName;
    uint64_t inputSize = 0;
    FILE *progressStream = nullptr;
    int intervalMs = 500;
    bool summaryWanted = false;
    bool checkOnly = false;
    bool removeLast = false;
    bool indexWritten = false;
    bool windowed = false;
    bool eraseForStandardOutput = false;

    // Counts of the split.
    Clock::time_point started;
    uint64_t bytesRead = 0;
    int32_t parts = 0;
    uint64_t closedPartBytes = 0;
    uint64_t largestStart = 0;
    int32_t largestStartPart = 0;
    uint64_t lastStart = 0;
    int32_t lastStartPart = 0;
    bool completed = false;
    bool readToEnd = true;
    bool progressFinished = false;
    bool ended = false;
    int cleanupHandle = 0;

    // What the engine shows while it lives, and what it told at its end.
    const TDFReader *reader = nullptr;
    const TDFOutputStream *partStream = nullptr;
    Totals kept;

    // The progress line.
    std::atomic<bool> redrawDue{false};
    bool drawn = false;
    int shownWidth = 0;
    std::thread timer;
    std::mutex timerMutex;
    std::condition_variable timerWake;
    bool timerStopping = false;
};

} // namespace split

#endif
