// Definition files and trace records: a TSF file loaded by one reader, then
// (after a line "%%") trace record lines parsed by a second reader that
// shares the first one's definition blocks, as the split engine does, on the
// fixed configuration (fuzzConfiguration). Both readers are torn down
// per input, the trace reader first, so that leak detection sees every
// object and block that a record could keep alive.

#include "fuzz_support.h"

#include "base/error.h"
#include "tdf/tdfreader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzBeginInput();
    static FuzzScratch scratch;
    scratch.clear();
    TCFConfig *config = fuzzConfiguration();

    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string separator = "\n%%\n";
    const size_t cut = input.find(separator);
    const size_t tsfSize = cut == std::string::npos ? size : cut + 1;
    scratch.write("fuzz.tsf", data, tsfSize);
    const bool withTrace = cut != std::string::npos;
    if (withTrace)
        scratch.write("fuzz.tdf", data + cut + separator.size(), size - cut - separator.size());

    StderrCapture capture;
    try {
        TDFReader definitions(config);
        fuzzCheck(definitions.load(QString::fromStdString(scratch.path() + "/fuzz.tsf")),
                  "an existing TSF file does not load");
        if (withTrace) {
            TDFReader trace(config);
            trace.shareDefinitionBlocks(definitions.definitionBlocks);
            trace.fileName = QStringLiteral("fuzz.tdf");
            trace.activationTracking = false;
            TDFLineReader lines;
            fuzzCheck(lines.open(QString::fromStdString(scratch.path() + "/fuzz.tdf")),
                      "the trace part cannot be opened");
            qsizetype length = 0;
            while (const char *line = lines.next(length)) {
                fuzzCheck(length > 0 && length <= TDFLineReader::maxLine && line[length] == '\0',
                          "the line reader hands out a line of a wrong length");
                bool keep = false;
                qint32 status = 0;
                trace.parseFileLine(line, length, &keep, &status);
                fuzzCheck(status >= 0 && status <= 2, "an instance status outside 0..2");
            }
            fuzzCheck(!lines.failed(), "reading the trace part failed");
        }
    } catch (const FuzzExit &exit) {
        fuzzCheck(exit.status != 0, "a reader ended the run with status 0");
        fuzzCheck(!capture.active() || !capture.text().empty(),
                  "a reader ended the run without a message");
        return 0;
    }
    fuzzCheck(errorCount == 0 || !capture.active() || !capture.text().empty(),
              "errors were counted but none was reported");
    return 0;
}
