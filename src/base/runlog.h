#ifndef KELSPLIT_BASE_RUNLOG_H
#define KELSPLIT_BASE_RUNLOG_H

#include <cstdint>

// Size of a file in bytes (64-bit, so inputs of 2 GiB and more are measured
// right). Ends the program with status 1 when the file cannot be measured.
uint64_t fileSize(const char *path);

// The files that the run reads (TCF, TSF and TDF files), known by device
// and inode: whatever name or link leads to one of them, the run never
// writes it. A path that names no file yet is not kept.
void guardInput(const char *path);
// Whether `path` (after following links) is one of the guarded inputs.
bool isGuardedInput(const char *path);
// Whether two paths lead to one file (device and inode, after following
// links); while neither exists, whether they name one entry of one directory.
bool isSameFile(const char *a, const char *b);
// Ends the program with status 1, naming `path`, when `path` is one of the
// guarded inputs (after following links), or, when `runLog` is not null, the
// same file as the run log (the same directory entry while neither exists).
// Called before a file is opened for writing, so that nothing is touched.
void refuseOverwrite(const char *path, const char *runLog = nullptr);

// Appends the line "<kind> <fileName>\n" to the run log `logFile`, opening and
// closing it around the line so that each line is on disk at once. Does
// nothing when `logFile` is null. Ends the program with status 1 when the log
// is a guarded input, or cannot be opened or written.
void appendRunLog(const char *logFile, const char *kind, const char *fileName);

#endif
