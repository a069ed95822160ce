// The progress line and the summary of a split.

#include "split/runreport.h"

#include "base/console.h"
#include "tdf/tdfoutput.h"
#include "tdf/tdfreader.h"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace split {

namespace {

// Megabytes here are decimal, 2345678 bytes giving "2.3", whereas the kilobytes of the start
// contexts below are of 1024 bytes.
QString megabytes(uint64_t bytes) {
    return QString::number((double)bytes / 1e6, 'f', 1);
}

// Whether what goes to standard output shows where the progress line is:
// on a terminal, or in the same file as standard error.
bool standardOutputMeetsProgress(FILE *progress) {
    if (isatty(STDOUT_FILENO))
        return true;
    struct stat out, line;
    // Device and inode together identify a file. If either fstat fails, the two count as separate.
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(fileno(progress), &line) == 0 &&
           out.st_dev == line.st_dev && out.st_ino == line.st_ino;
}

} // namespace

RunReport::RunReport() : started(Clock::now()) {}

// The timer thread must be joined before its std::thread goes, or the program would be terminated;
// end() does that, and does nothing when it was called before.
RunReport::~RunReport() {
    end();
}

void RunReport::setProgress(FILE *stream, int interval) {
    progressStream = stream;
    // A negative interval becomes 0, which means a redraw after every line.
    intervalMs = std::max(interval, 0);
}

// The settings must be complete by now: whether a clean-up is registered and whether a line is
// drawn are decided here, once.
void RunReport::begin() {
    if (active())
        cleanupHandle = addExitCleanup(&RunReport::exitReport, this);
    if (progressStream == nullptr)
        return;
    eraseForStandardOutput = standardOutputMeetsProgress(progressStream);
    setStatusLine(&RunReport::eraseProgress, this);
    // No thread is needed here: the flag is raised once and redraw() keeps it raised.
    if (intervalMs == 0) {
        redrawDue.store(true);
        return;
    }
    try {
        // The thread touches nothing but the flag. The wait gives false when the interval runs
        // out, which marks a redraw as due, and true once stopTimer() has set timerStopping, which
        // ends the loop.
        timer = std::thread([this] {
            std::unique_lock<std::mutex> lock(timerMutex);
            while (!timerWake.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                       [this] { return timerStopping; }))
                redrawDue.store(true, std::memory_order_relaxed);
        });
    } catch (const std::system_error &) {
        // Without a thread the line is drawn at the end only.
    }
}

// Only the pointers are kept, so both objects must live until detach().
void RunReport::attach(const TDFReader *r, const TDFOutputStream *parts) {
    reader = r;
    partStream = parts;
}

void RunReport::detach() {
    if (reader == nullptr)
        return;
    // The totals are taken while the reader is still set; afterwards totals() gives back this
    // copy, so a summary can be printed when the engine is gone.
    kept = totals();
    reader = nullptr;
    partStream = nullptr;
}

// The count is the number of the newest part. The bytes added are those of the part before it, so
// closedPartBytes leaves out the part now open.
void RunReport::partOpened(int32_t number, uint64_t previousBytes) {
    parts = number;
    closedPartBytes += previousBytes;
}

void RunReport::startContext(int32_t part, uint64_t bytes) {
    lastStart = bytes;
    lastStartPart = part;
    // Among equal sizes the first part stays the largest. A context of 0 bytes is not recorded
    // here, and largestStartPart stays 0.
    if (bytes > largestStart) {
        largestStart = bytes;
        largestStartPart = part;
    }
}

void RunReport::explainStartContext() {
    if (!active())
        return;
    // Rounded up, since a limit rounded down would be too small again: 1025 bytes need 2 KB.
    const uint64_t kilobytes = (lastStart + 1023) / 1024;
    writeLocal8Bit(stderr, fillArgs(translate("Error",
                                              "Error:tip: the start context of part %1 is %2 KB: "
                                              "it fits in parts of -s %2 or more.\n",
                                              "%1 is a part number, %2 a size in kilobytes"),
                                    lastStartPart, kilobytes));
}

RunReport::Totals RunReport::totals() const {
    if (reader == nullptr)
        return kept;
    Totals t;
    // A closed part keeps its size as the stream's position until the next
    // one is opened.
    t.partBytes = closedPartBytes + (parts > 0 ? partStream->position() : 0);
    t.errors = reader->errorTotal;
    t.warnings = reader->warningTotal;
    t.skippedLines = reader->skippedLineTotal;
    t.lines = reader->lineNumber;
    if (partStream->failed())
        t.failedPart = partStream->failedFileName();
    // A resynchronisation still under way at the end skipped the rest.
    if (reader->resyncPending && reader->lineNumber >= reader->resyncLine)
        t.skippedLines += reader->lineNumber + 1 - reader->resyncLine;
    return t;
}

uint64_t RunReport::diagnostics() const {
    const Totals t = totals();
    return t.errors + t.warnings;
}

// The count is capped at the input size, so that the percentage stays within 100 and the bytes
// left, an unsigned difference, cannot wrap.
uint64_t RunReport::readSoFar() const {
    // Once the split went through, the whole file counts as read, carriage
    // returns that the lines lost included.
    return completed && readToEnd ? inputSize : std::min(bytesRead, inputSize);
}

double RunReport::elapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Fractions of a second are dropped and negative values count as 0. Hours appear only from 3600
// seconds on: 75 gives "1:15", 3725 gives "1:02:05".
QString RunReport::duration(double seconds) {
    const long long whole = (long long)std::max(seconds, 0.0);
    const auto twoDigits = [](long long n) {
        return QString::number(n).rightJustified(2, QLatin1Char('0'));
    };
    if (whole < 3600)
        return QString::number(whole / 60) + QLatin1Char(':') + twoDigits(whole % 60);
    return QString::number(whole / 3600) + QLatin1Char(':') + twoDigits(whole / 60 % 60) +
           QLatin1Char(':') + twoDigits(whole % 60);
}

QString RunReport::progressText(bool final) const {
    const uint64_t read = readSoFar();
    // At least a millisecond, so that a line drawn at once does not divide by zero.
    const double seconds = std::max(elapsedSeconds(), 1e-3);
    const double rate = (double)read / seconds;
    // Rounded down, so 100 shows only when everything is read; an empty input counts as done.
    const uint64_t percent = inputSize > 0 ? read * 100 / inputSize : 100;
    const QString speed = QString::number(rate / 1e6, 'f', 1);
    if (final)
        return fillArgs(translate("Report", "%1/%2 MB (%3%), parts %4, %5 elapsed, %6 MB/s",
                                  "%1 and %2 are sizes, %3 a percentage, %4 a number of parts, %5 "
                                  "a duration, %6 a speed"),
                        megabytes(read), megabytes(inputSize), percent, parts, duration(seconds),
                        speed);
    // Estimated from the mean speed so far: with 10 of 40 MB read in 5 seconds, 30 MB at 2 MB/s
    // leave "0:15". With nothing read the rate is 0 and there is no estimate.
    const QString left = read > 0 ? duration((double)(inputSize - read) / rate)
                                  : QStringLiteral("-:--");
    return fillArgs(translate("Report", "%1/%2 MB (%3%), parts %4, %5 elapsed, %6 MB/s, %7 left",
                              "%1 and %2 are sizes, %3 a percentage, %4 a number of parts, %5 and "
                              "%7 durations, %6 a speed"),
                    megabytes(read), megabytes(inputSize), percent, parts, duration(seconds), speed,
                    left);
}

void RunReport::redraw() {
    // The flag is lowered before drawing, so that a tick of the timer meanwhile is not lost. With
    // interval 0 it stays up for the next line.
    redrawDue.store(intervalMs == 0, std::memory_order_relaxed);
    drawProgress(false);
}

void RunReport::drawProgress(bool final) {
    const QString text = progressText(final);
    // The carriage return goes back to the start of the line, so the new text overwrites the old
    // one. Widths are counted in characters of the text, not in encoded bytes.
    QByteArray bytes = "\r" + encodeLocal8Bit(text);
    // What is left of a longer line before is blanked out.
    if (text.size() < shownWidth)
        bytes += QByteArray(shownWidth - (int)text.size(), ' ');
    if (final)
        bytes += '\n';
    std::fwrite(bytes.constData(), 1, (size_t)bytes.size(), progressStream);
    std::fflush(progressStream);
    // The final line ends with a line feed and stays on the screen: nothing is left to erase or to
    // blank out.
    drawn = !final;
    shownWidth = final ? 0 : (int)text.size();
}

void RunReport::eraseProgress(void *data, FILE *stream) {
    RunReport *self = static_cast<RunReport *>(data);
    // Nothing to do when no line is shown, or when standard output goes somewhere the progress
    // line is not.
    if (!self->drawn || (stream == stdout && !self->eraseForStandardOutput))
        return;
    // The blanks cover the line shown, and the second carriage return leaves the cursor at the
    // start for the output that follows.
    const QByteArray blank = "\r" + QByteArray(self->shownWidth, ' ') + "\r";
    std::fwrite(blank.constData(), 1, (size_t)blank.size(), self->progressStream);
    std::fflush(self->progressStream);
    self->drawn = false;
    self->shownWidth = 0;
    // Back under the output at the next line.
    self->redrawDue.store(true, std::memory_order_relaxed);
}

void RunReport::stopTimer() {
    // Not joinable when no thread was started or it was already joined, so this may be called
    // repeatedly.
    if (!timer.joinable())
        return;
    {
        // The flag changes under the mutex: otherwise the notification could fall between the
        // thread's test and its sleep, and the join would wait out the interval.
        std::lock_guard<std::mutex> lock(timerMutex);
        timerStopping = true;
    }
    timerWake.notify_one();
    timer.join();
}

void RunReport::finishProgress() {
    if (progressStream == nullptr || progressFinished)
        return;
    // Set before the drawing, so that the final line comes once even if an error ends the run
    // after splitDone().
    progressFinished = true;
    stopTimer();
    // Lowered only after the thread is joined, or a late tick could raise it again and a line read
    // later would draw below the final one.
    redrawDue.store(false);
    clearStatusLine(this);
    drawProgress(true);
}

void RunReport::splitDone() {
    // Set before the final line is drawn, because readSoFar() then counts the whole input unless
    // the split stopped early.
    completed = true;
    finishProgress();
}

QString RunReport::summaryText() const {
    const Totals t = totals();
    QString text;
    // The heading depends on whether parts were written, whether -check wrote an index, and
    // whether the split went through. After an error, the heading for an index speaks only of the
    // parts.
    if (checkOnly && indexWritten)
        text = completed ? translate("Report",
                                     "Summary of the split of \"%1\" by -check; no part was "
                                     "written, only the index:\n",
                                     "%1 is a file name")
                         : translate("Report",
                                     "Summary of the split of \"%1\" by -check, ended by an "
                                     "error; no part was written:\n",
                                     "%1 is a file name");
    else if (checkOnly)
        text = completed ? translate("Report",
                                     "Summary of the split of \"%1\" by -check; no file was "
                                     "written:\n",
                                     "%1 is a file name")
                         : translate("Report",
                                     "Summary of the split of \"%1\" by -check, ended by an "
                                     "error; no file was written:\n",
                                     "%1 is a file name");
    else
        text = completed ? translate("Report", "Summary of the split of \"%1\":\n",
                                     "%1 is a file name")
                         : translate("Report",
                                     "Summary of the split of \"%1\", ended by an error; written "
                                     "before it:\n",
                                     "%1 is a file name");
    text = fillArgs(text, inputName);
    text += fillArgs(translate("Report", "  input: %1 bytes (%2 MB), %3 lines read\n",
                               "%1 is a size in bytes, %2 in megabytes, %3 a number of lines"),
                     inputSize, megabytes(inputSize), t.lines);
    // Parts cut short by an error are no measure of the split's overhead.
    if (inputSize > 0 && completed && !windowed) {
        // The smaller size is taken from the larger, as both are unsigned. Input of 1000 bytes and
        // parts of 1100 give "10.0 % more"; equal sizes give "0.0 % more".
        const bool more = t.partBytes >= inputSize;
        const uint64_t difference = more ? t.partBytes - inputSize : inputSize - t.partBytes;
        const QString percent = QString::number((double)difference * 100 / (double)inputSize, 'f', 1);
        text += fillArgs(more ? translate("Report",
                                          "  parts: %1, %2 bytes in all (%3 % more than the "
                                          "input)\n",
                                          "%1 is a number of parts, %2 a size, %3 a percentage")
                              : translate("Report",
                                          "  parts: %1, %2 bytes in all (%3 % less than the "
                                          "input)\n",
                                          "%1 is a number of parts, %2 a size, %3 a percentage"),
                         parts, t.partBytes, percent);
    } else {
        text += fillArgs(translate("Report", "  parts: %1, %2 bytes in all\n",
                                   "%1 is a number of parts, %2 a size"),
                         parts, t.partBytes);
    }
    // A null name means that no write failed.
    if (!t.failedPart.isNull())
        text += fillArgs(translate("Report",
                                   "  writing failed at \"%1\": that part and any after it are "
                                   "missing or incomplete\n",
                                   "%1 is a file name"),
                         decodeLocal8Bit(t.failedPart.constData()));
    // All parts but the last are counted: parts of 10, 10 and 3 bytes give 2 parts and 20 bytes.
    if (removeLast && parts > 1)
        text += fillArgs(translate("Report", "  removed by -remove_last: %1 parts, %2 bytes\n",
                                   "%1 is a number of parts, %2 a size"),
                         parts - 1, closedPartBytes);
    if (largestStartPart > 0)
        text += fillArgs(translate("Report", "  largest start context: %1 bytes (%2 KB), part %3\n",
                                   "%1 is a size in bytes, %2 in kilobytes, %3 a part number"),
                         largestStart, (largestStart + 1023) / 1024, largestStartPart);
    else
        text += translate("Report", "  largest start context: none, no part was cut\n");
    text += fillArgs(translate("Report",
                               "  diagnostics of the TDF file: errors %1, warnings %2, lines "
                               "skipped after errors %3\n",
                               "%1, %2 and %3 are numbers"),
                     t.errors, t.warnings, t.skippedLines);
    // The time runs from the construction of the report, not from begin(); the lower bound avoids
    // a division by zero.
    const double seconds = std::max(elapsedSeconds(), 1e-6);
    const uint64_t read = readSoFar();
    text += fillArgs(translate("Report", "  elapsed: %1 s, %2 MB/s\n",
                               "%1 is a duration in seconds, %2 a speed"),
                     QString::number(seconds, 'f', 2),
                     QString::number((double)read / 1e6 / seconds, 'f', 1));
    return text;
}

// Prints whatever the settings say: apart from an end by error, the caller decides whether a
// summary is due.
void RunReport::printSummary() {
    writeLocal8Bit(stdout, summaryText());
}

void RunReport::printUnsplit() {
    writeLocal8Bit(stdout, fillArgs(translate("Report",
                                              "Summary of \"%1\": %2 bytes, below the size "
                                              "limit; left whole, not split.\n",
                                              "%1 is a file name, %2 a size in bytes"),
                                    inputName, inputSize));
}

void RunReport::end() {
    if (ended)
        return;
    stopTimer();
    // The console was given a pointer to this report in begin(), which must not outlive it; the
    // same goes for the clean-up below.
    clearStatusLine(this);
    if (cleanupHandle != 0)
        removeExitCleanup(cleanupHandle);
    cleanupHandle = 0;
    ended = true;
}

// An error ends the split: what was written before it is said all the same.
void RunReport::exitReport(void *data) {
    RunReport *self = static_cast<RunReport *>(data);
    // The clean-up is already running, so its handle is forgotten and end() does not try to remove
    // it.
    self->cleanupHandle = 0;
    // The progress line is completed first, so that the summary starts on a line of its own. As
    // completed is still false when an error cut the split short, the summary then says so.
    self->finishProgress();
    self->printSummary();
    self->end();
}

} // namespace split
