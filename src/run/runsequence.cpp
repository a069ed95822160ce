#include "run/runsequence.h"

#include "base/console.h"
#include "base/error.h"
#include "base/runlog.h"
#include "base/signals.h"
#include "run/kelsplit.h"
#include "split/engine.h"
#include "split/partlock.h"
#include "split/tdfsplit.h"
#include "tcf/resource.h"
#include "tcf/tcf.h"
#include "tdf/tdfreader.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>

bool belowSizeLimit(uint64_t size, int32_t sizeLimit) {
    return (size >> 10) < (uint64_t)(uint32_t)sizeLimit;
}

namespace {

// A progress line of -v, on its way at once: a failing standard output is
// then known before anything is written, and an interrupt loses nothing.
bool printProgress(const QString &line) {
    writeLocal8Bit(stdout, line);
    if (flushStandardOutput())
        return true;
    reportStandardOutputFailure();
    return false;
}

} // namespace

int runSequence(const KELSplitOptions &options) {
    guardInput(options.tcfFile);
    for (const char *tsfFile : options.tsfFiles)
        guardInput(tsfFile);
    guardInput(options.tdfFile);

    // 1. Size test: a file below the limit is left whole.
    if (belowSizeLimit(fileSize(options.tdfFile), options.sizeLimit)) {
        deferInterrupts();
        if (options.verbose)
            writeLocal8Bit(stdout, fillArgs(translate("Verbose Mode",
                                                      "%1:split not done since file is not "
                                                      "enough large.\n",
                                                      "%1 is a file name"),
                                            options.tdfFile));
        appendRunLog(options.studioLog, "TDF", options.tdfFile);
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
    // torn down before the reader, and the run returns 0. Before the first
    // file is written, the prefix is locked against another run.
    deferInterrupts();
    PartLock lock;
    if (!lock.take(options.prefix)) {
        writeLocal8Bit(stderr, fillArgs(translate("Error",
                                                 "Error: another run is writing the parts of "
                                                 "prefix \"%1\".\n",
                                                 "%1 is a part-file prefix"),
                                       options.prefix));
        return 1;
    }
    // Today's engine stays, for a while, as the reference that the new one
    // is compared with.
    if (std::getenv("KELSPLIT_REFERENCE_ENGINE") != nullptr) {
        TDFSplitter splitter(configuration.get(), tsfReader.definitionBlocks, options.tdfFile,
                             options.prefix, TDFSplitter::limitFromKilobytes(options.sizeLimit),
                             !options.noTime, options.verbose || options.verboseWritten);
        splitter.setRunLog(options.studioLog);
        splitter.setRemoveLast(removeLast != 0);
        splitter.run();
        return 0;
    }
    {
        engine::Engine splitter(configuration.get(), tsfReader.definitionBlocks, options.tdfFile,
                                options.prefix, TDFSplitter::limitFromKilobytes(options.sizeLimit),
                                !options.noTime, options.verbose || options.verboseWritten);
        splitter.setRunLog(options.studioLog);
        splitter.setRemoveLast(removeLast != 0);
        splitter.run();
    }
    return 0;
}
