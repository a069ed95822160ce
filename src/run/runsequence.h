#ifndef KELSPLIT_RUN_RUNSEQUENCE_H
#define KELSPLIT_RUN_RUNSEQUENCE_H

#include <cstdint>

class KELSplitOptions;

// Whether a file of `size` bytes stays whole: its whole kilobytes are below
// the limit, compared as unsigned 32-bit, so a negative limit keeps every file whole.
bool belowSizeLimit(uint64_t size, int32_t sizeLimit);

// Everything after the command line: the size test, the configuration, the
// definition files, the split and the teardown. Returns the exit status;
// fatal errors end the program through exitProgram.
int runSequence(const KELSplitOptions &options);

#endif
