#ifndef KELSPLIT_RUN_RUNSEQUENCE_H
#define KELSPLIT_RUN_RUNSEQUENCE_H

#include <cstdint>

class KELSplitOptions;
class TCFConfig;
class TDFDefinitionBlockList;

// Whether a file of `size` bytes stays whole: its whole kilobytes are below
// the limit, compared as unsigned 32-bit, so a negative limit keeps every file whole.
bool belowSizeLimit(uint64_t size, int32_t sizeLimit);

// The size limit in bytes for a limit in kilobytes, read as unsigned, so
// that limits of 4 GiB and more are not cut to 32 bits.
inline uint64_t limitFromKilobytes(int32_t sizeLimit) {
    return (uint64_t)(uint32_t)sizeLimit << 10;
}

// A split by another engine than the product's, for a test program: given
// the configuration, the definition blocks and the options, it splits the
// TDF file and ends the program itself on an error. The reference program
// sets one before kelsplitMain; kelsplit never does. It runs as the first
// build's split ran: without the progress line, the summary, -check,
// -strict or the look for stale parts.
using SplitOverride = void (*)(TCFConfig *configuration, const TDFDefinitionBlockList &blocks,
                               const KELSplitOptions &options);
void setSplitOverride(SplitOverride split);

// Everything after the command line: the size test, the configuration, the
// definition files, the split and the teardown. Returns the exit status;
// fatal errors end the program through exitProgram.
int runSequence(const KELSplitOptions &options);

#endif
