// A whole split: a fuzzed TDF text cut by the product's split engine against
// the fixed configuration (fuzzConfiguration) and the definitions of the
// reader tests (fuzz/fixtures/split.tsf), with a limit of a few hundred bytes
// so that cuts, part heads and flushes happen on small inputs. Every input
// runs in an emptied scratch directory. Afterwards every part written is read
// back by a reader sharing the same definitions.
//
// Properties: a run ends with status 0, or with 1 or 3 after a message; the
// parts are numbered from 1 without a gap; each part but the first follows
// on from the one before ("PREV. TRACES") and each but the last hands over
// to the next ("NEXT TRACES"); a part read back reports no error (when the
// trace itself had none and its clock never goes back).

#include "fuzz_support.h"

#include "base/error.h"
#include "split/tdfsplit.h"
#include "tdf/tdfreader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr uint64_t limitBytes = 300;

std::string partName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "part%04d.tdf", number);
    return name;
}

bool exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Parses a part as the viewer's reader would; returns the errors it reported.
int readBack(TCFConfig *config, const TDFDefinitionBlockList &blocks, const std::string &path) {
    const int before = errorCount;
    TDFReader reader(config);
    reader.shareDefinitionBlocks(blocks);
    reader.fileName = QString::fromStdString(path);
    TDFLineReader lines;
    fuzzCheck(lines.open(reader.fileName), "a part cannot be opened again");
    qsizetype length = 0;
    while (const char *line = lines.next(length)) {
        // The engine's own chaining records name every live instance; with
        // none alive the reader refuses them, which loses nothing.
        if (std::strcmp(line, "SA \"NEXT TRACES\"\n") == 0 ||
            std::strcmp(line, "SA \"PREV. TRACES\"\n") == 0)
            continue;
        reader.parseFileLine(line, length);
    }
    return errorCount - before;
}

// True when the clock of a part goes back: liveness then depends on the
// time for some records (SA) and on the order of the lines for others (SY),
// so such a part may legitimately read back with messages.
bool clockGoesBack(const QByteArray &part) {
    quint64 last = 0;
    for (const QByteArray &line : part.split('\n')) {
        if (!line.startsWith("TM "))
            continue;
        const quint64 time = line.mid(3).trimmed().toULongLong();
        if (time < last)
            return true;
        last = time;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzBeginInput();
    static FuzzScratch scratch;
    scratch.clear();
    TCFConfig *config = fuzzConfiguration();
    scratch.write("fuzz.tdf", data, size);

    StderrCapture capture;
    TDFReader definitions(config);
    fuzzCheck(definitions.load(QString::fromStdString(fuzzFixture("split.tsf"))) && errorCount == 0,
              "the fixed definitions do not load");

    int status = 0;
    scratch.runInside([&] {
        try {
            split::TDFSplitter splitter(config, definitions.definitionBlocks, "fuzz.tdf", "part",
                                    limitBytes, true, false);
            splitter.run();
        } catch (const FuzzExit &exit) {
            status = exit.status;
        }
    });
    fuzzCheck(status == 0 || status == 1 || status == 3, "a split ended with an unknown status");
    fuzzCheck(status == 0 || !capture.active() || !capture.text().empty(),
              "a split failed without a message");
    const int splitErrors = errorCount;

    int parts = 0;
    while (exists(scratch.path() + "/" + partName(parts + 1)))
        ++parts;
    for (int gap = parts + 2; gap <= parts + 4; ++gap)
        fuzzCheck(!exists(scratch.path() + "/" + partName(gap)), "the part numbers have a gap");
    if (status != 0)
        return 0; // an early end keeps what was written; its parts need not be complete

    fuzzCheck(parts >= 1, "a finished split wrote no part");
    for (int number = 1; number <= parts; ++number) {
        const std::string path = scratch.path() + "/" + partName(number);
        const QByteArray bytes = fuzzReadFile(path);
        if (number > 1)
            fuzzCheck(bytes.contains("PREV. TRACES"),
                      "a part does not follow on from the one before");
        if (number < parts)
            fuzzCheck(bytes.contains("NEXT TRACES"), "a part does not hand over to the next");
        // Only an input the engine read without error promises clean parts.
        if (splitErrors == 0 && !clockGoesBack(bytes))
            fuzzCheck(readBack(config, definitions.definitionBlocks, path) == 0,
                      "a part written from an error-free trace does not read back cleanly");
        else
            readBack(config, definitions.definitionBlocks, path);
    }
    return 0;
}
