#ifndef KELSPLIT_RUN_RUNSEQUENCE_H
#define KELSPLIT_RUN_RUNSEQUENCE_H

class KELSplitOptions;

// Everything after the command line: the size test, the configuration, the
// definition files, the split and the teardown. Returns the exit status;
// fatal errors end the program through exitProgram.
int runSequence(const KELSplitOptions &options);

#endif
