#ifndef KELSPLIT_BASE_CONSOLE_H
#define KELSPLIT_BASE_CONSOLE_H

#include <QString>
#include <cstdint>
#include <cstdio>

// The one way every part of the program prints a message: translate it with
// its context and comment, fill its placeholders, convert it to the local
// 8-bit encoding and write it.

QString translate(const char *context, const char *sourceText, const char *comment = nullptr);

// Replaces every occurrence of the lowest-numbered placeholder (%1 to %9)
// still present in `text` by `value`; without placeholder the text is unchanged.
QString fillArg(const QString &text, const QString &value);
QString fillArg(const QString &text, long long value);
QString fillArg(const QString &text, unsigned long long value);
inline QString fillArg(const QString &text, int value) {
    return fillArg(text, (long long)value);
}
inline QString fillArg(const QString &text, unsigned value) {
    return fillArg(text, (unsigned long long)value);
}
inline QString fillArg(const QString &text, long value) {
    return fillArg(text, (long long)value);
}
inline QString fillArg(const QString &text, unsigned long value) {
    return fillArg(text, (unsigned long long)value);
}
// Text from and to the local 8-bit encoding, the code page of the user's
// locale (names on the command line, the console). Qt alone would take UTF-8
// whatever the locale says.
QString decodeLocal8Bit(const char *bytes);
QByteArray encodeLocal8Bit(const QString &text);

inline QString fillArg(const QString &text, const char *value) {
    return fillArg(text, decodeLocal8Bit(value));
}

// Writes `text` in the local 8-bit encoding, without terminator or flush.
// Passes the output barrier first.
void writeLocal8Bit(FILE *stream, const QString &text);

// Run before anything is printed or written to a file other than the parts:
// output still on its way (parts written by a thread) is waited for there,
// so that its failure is reported before what comes after it. One barrier
// at a time; null removes it. A barrier that prints does not pass itself.
using OutputBarrier = void (*)(void *data);
void setOutputBarrier(OutputBarrier barrier, void *data);
// Removes the barrier if it is the one set with `data`.
void clearOutputBarrier(void *data);
void passOutputBarrier();

// Flushes standard output; false when a write to it failed, now or earlier
// (a full device, a closed pipe). Output may be buffered: a failure may show
// only here.
bool flushStandardOutput();
// "Error: can't write standard output." on standard error, once per run.
void reportStandardOutputFailure();
// The status of a run that ends with `status`, once standard output is
// flushed: a failure there is reported and makes a successful run fail.
int finalStatus(int status);

// Ends the process with `status`. Every end of the program goes through here
// so that registered clean-ups (open part file, run log) run first and so
// that tests and fuzz targets can replace the final exit.
[[noreturn]] void exitProgram(int status);

using ExitCleanup = void (*)(void *data);
// Registers a clean-up run by exitProgram, newest first; returns a handle for
// removeExitCleanup.
int addExitCleanup(ExitCleanup fn, void *data);
void removeExitCleanup(int handle);

// Replaces the final exit (std::exit by default). The handler must not return.
using ExitHandler = void (*)(int status);
void setExitHandler(ExitHandler handler);

#endif
