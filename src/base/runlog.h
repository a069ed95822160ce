#ifndef KELSPLIT_BASE_RUNLOG_H
#define KELSPLIT_BASE_RUNLOG_H

#include <cstdint>

// Size of a file in bytes (64-bit, so inputs of 2 GiB and more are measured
// right). Ends the program with status 1 when the file cannot be measured.
uint64_t fileSize(const char *path);

// Appends the line "<kind> <fileName>\n" to the run log `logFile`, opening and
// closing it around the line so that each line is on disk at once. Does
// nothing when `logFile` is null. Ends the program with status 1 when the log
// cannot be opened or written.
void appendRunLog(const char *logFile, const char *kind, const char *fileName);

#endif
