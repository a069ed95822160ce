// kelsplit-reference: the program kelsplit with the reference engine doing
// the split, for the differential tests (the e2e-reference cases,
// bench/compare.sh). Built with the tests, never installed.

#include "reference/splitter.h"
#include "run/kelsplit.h"
#include "run/runsequence.h"

namespace {

void referenceSplit(TCFConfig *configuration, const TDFDefinitionBlockList &blocks,
                    const KELSplitOptions &options) {
    ReferenceSplitter splitter(configuration, blocks, options.tdfFile, options.prefix,
                               limitFromKilobytes(options.sizeLimit), !options.noTime,
                               options.verbose || options.verboseWritten);
    splitter.setRunLog(options.studioLog);
    splitter.setRemoveLast(removeLast != 0);
    splitter.run();
}

} // namespace

int main(int argc, char **argv) {
    setSplitOverride(&referenceSplit);
    return kelsplitMain(argc, argv);
}
