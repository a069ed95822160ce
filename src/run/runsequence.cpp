#include "run/runsequence.h"

#include "base/console.h"
#include "base/error.h"
#include "base/runlog.h"
#include "base/signals.h"
#include "run/kelsplit.h"
#include "split/tdfsplit.h"
#include "split/runreport.h"
#include "split/window.h"
#include "split/partindex.h"
#include "split/partlock.h"
#include "split/staleparts.h"
#include "tcf/resource.h"
#include "tcf/tcf.h"
#include "tdf/tdfreader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>

#include <unistd.h>

bool belowSizeLimit(uint64_t size, int32_t sizeLimit) {
    return (size >> 10) < (uint64_t)(uint32_t)sizeLimit;
}

namespace {

SplitOverride splitOverride = nullptr;

// A progress line of -v, on its way at once: a failing standard output is
// then known before anything is written, and an interrupt loses nothing.
bool printProgress(const QString &line) {
    writeLocal8Bit(stdout, line);
    if (flushStandardOutput())
        return true;
    reportStandardOutputFailure();
    return false;
}

// The redraw interval of the progress line, in milliseconds: about twice a
// second, or what KELSPLIT_PROGRESS_INTERVAL says (0: after every line, for
// tests).
int progressInterval() {
    const char *value = std::getenv("KELSPLIT_PROGRESS_INTERVAL");
    char *end = nullptr;
    const long interval = value != nullptr ? std::strtol(value, &end, 10) : -1;
    if (value == nullptr || end == value || *end != '\0' || interval < 0)
        return 500;
    return (int)std::min(interval, 3600000L);
}

// The reports of a run on the new engine: progress, summary, check.
void setUpReport(split::RunReport &report, const KELSplitOptions &options, uint64_t size) {
    report.setInput(decodeLocal8Bit(options.tdfFile), size);
    report.setSummary(options.summary);
    report.setCheckOnly(options.check);
    report.setRemoveLast(removeLast != 0);
    report.setIndexWritten(options.indexFile != nullptr);
    report.setWindowed(options.window.hasWindow());
    if (options.progress || isatty(STDERR_FILENO))
        report.setProgress(stderr, progressInterval());
}

} // namespace

void setSplitOverride(SplitOverride split) {
    splitOverride = split;
}

int runSequence(const KELSplitOptions &options) {
    guardInput(options.tcfFile);
    for (const char *tsfFile : options.tsfFiles)
        guardInput(tsfFile);
    guardInput(options.tdfFile);
    // The index is written beside the parts: never over an input or the log.
    std::unique_ptr<split::PartIndex> index;
    if (options.indexFile != nullptr) {
        refuseOverwrite(options.indexFile, options.studioLog);
        index = std::make_unique<split::PartIndex>(options.indexFile);
    }
    // A window or parts by time are asked of the file whatever its size.
    const bool windowed = options.window.any();
    split::RunReport report;

    // 1. Size test: a file below the limit is left whole.
    const uint64_t size = fileSize(options.tdfFile);
    if (splitOverride == nullptr)
        setUpReport(report, options, size);
    if (!windowed && belowSizeLimit(size, options.sizeLimit)) {
        deferInterrupts();
        if (options.verbose)
            writeLocal8Bit(stdout, fillArgs(translate("Verbose Mode",
                                                      "%1:split not done since file is not "
                                                      "enough large.\n",
                                                      "%1 is a file name"),
                                            options.tdfFile));
        if (!options.check)
            appendRunLog(options.studioLog, "TDF", options.tdfFile);
        // No progress line was drawn: only the options ask for this one.
        if (options.summary || options.check)
            report.printUnsplit();
        // No part: the index holds its header alone.
        if (index) {
            index->begin();
            index->end();
        }
        return 0;
    }

    // ---- 2.-4. Configuration: "reading" line with -v, the TCF file read
    // through the resource reader, the configuration built from it. An
    // unreadable file or no configuration ends the run with status 1; errors
    // inside the file are only counted here.
    if (options.verbose &&
        !printProgress(fillArgs(
            translate("Verbose Mode", "reading \"%1\" ...\n", "%1 is a file name"), options.tcfFile)))
        return 1;
    std::unique_ptr<TCFConfig> configuration;
    {
        // The loader copies every value it keeps, so the tree goes right after.
        std::unique_ptr<ResourceNode> tree(ResourceNode::read(decodeLocal8Bit(options.tcfFile),
                                                              false, QByteArray(options.tcfFile)));
        if (!tree) {
            writeLocal8Bit(stderr,
                           fillArgs(translate("Error", "kelsplit:Error: can't read file \"%1\"\n",
                                              "%1 is a file name"),
                                    options.tcfFile));
            return 1;
        }
        configuration = loadTCF(tree.get());
    }
    if (!configuration) {
        writeLocal8Bit(stderr,
                       fillArgs(translate("Error", "kelsplit:Error: file \"%1 has error(s).\n",
                                          "%1 is a file name"),
                                options.tcfFile));
        return 1;
    }
    // ---- 5.-7. Definition files: the TSF reader on the configuration, every
    // TSF file loaded in order (status 1 once errorCount is above 0), the
    // "no TSF block" warning with -v and the error when no block exists.
    // Errors of the TCF file are counted too, so they end the run after the
    // first TSF file. The reader outlives the split engine, which shares its
    // blocks.
    TDFReader tsfReader(configuration.get());
    for (const char *tsfFile : options.tsfFiles) {
        if (options.verbose &&
            !printProgress(fillArgs(
                translate("Verbose Mode", "reading \"%1\" ...\n", "%1 is a file name"), tsfFile)))
            return 1;
        const int32_t blocksBefore = tsfReader.definitionBlocks.count();
        tsfReader.load(decodeLocal8Bit(tsfFile), QByteArray(tsfFile));
        if (errorCount > 0)
            return 1;
        if (options.verbose && tsfReader.definitionBlocks.count() == blocksBefore)
            writeLocal8Bit(
                stderr,
                fillArgs(translate("Warning", "kelsplit:%1:warning: file contains no TSF block.\n",
                                   "%1 is a file name"),
                         tsfFile));
    }
    if (tsfReader.definitionBlocks.isEmpty()) {
        writeLocal8Bit(stderr,
                       translate("Error", "kelsplit:Error: TSF file(s) contains no TSF block.\n"));
        return 1;
    }

    // ---- 8.-10. Split: the split engine on the configuration and the
    // reader's definition blocks, its run log, the run; then the engine is
    // torn down before the reader, and the run returns 0 (with -strict, 4
    // after diagnostics of the TDF file). Before the first file is written,
    // the prefix is locked against another run. Once the split is done, the
    // parts an earlier split left after its last part are dealt with, and the
    // summary follows.
    deferInterrupts();
    // A check writes nothing, so it needs no lock.
    PartLock lock;
    if (!options.check && !lock.take(options.prefix)) {
        writeLocal8Bit(stderr, fillArgs(translate("Error",
                                                 "Error: another run is writing the parts of "
                                                 "prefix \"%1\".\n",
                                                 "%1 is a part-file prefix"),
                                       options.prefix));
        return 1;
    }
    if (splitOverride != nullptr) {
        splitOverride(configuration.get(), tsfReader.definitionBlocks, options);
        return 0;
    }
    // The summary is armed before the engine exists, so that on an error
    // it comes after what the engine's end prints.
    report.begin();
    int32_t lastPart = 0;
    {
        // Outlives the engine, whose end may still tell it of the last part.
        std::unique_ptr<split::Window> window;
        if (windowed || index)
            window = std::make_unique<split::Window>(options.window, index.get());
        // -t alone cuts by time only.
        const uint64_t limit = options.window.duration.given() && !options.sizeGiven
                                   ? ~uint64_t(0)
                                   : limitFromKilobytes(options.sizeLimit);
        split::TDFSplitter splitter(configuration.get(), tsfReader.definitionBlocks, options.tdfFile,
                                options.prefix, limit, !options.noTime,
                                options.verbose || options.verboseWritten);
        splitter.setRunLog(options.studioLog);
        splitter.setRemoveLast(removeLast != 0);
        splitter.setReport(&report);
        if (options.check)
            splitter.setWriteNothing();
        if (window)
            splitter.setWindow(window.get());
        splitter.run();
        report.splitDone();
        lastPart = report.partCount();
    }
    if (index)
        index->end();
    settleStaleParts(options.prefix, lastPart, options.clean && !options.check);
    if (report.active())
        report.printSummary();
    report.end();
    if (options.strict && report.diagnostics() > 0) {
        writeLocal8Bit(stderr, fillArgs(translate("Error",
                                                 "Error: -strict: the TDF file \"%1\" has %2 "
                                                 "diagnostics (errors and warnings).\n",
                                                 "%1 is a file name, %2 a number"),
                                       options.tdfFile, (unsigned long long)report.diagnostics()));
        return strictStatus;
    }
    return 0;
}
