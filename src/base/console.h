#ifndef KELSPLIT_BASE_CONSOLE_H
#define KELSPLIT_BASE_CONSOLE_H

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <type_traits>

// The one way every part of the program prints a message: translate it with
// its context and comment, fill its placeholders, convert it to the local
// 8-bit encoding and write it.

QString translate(const char *context, const char *sourceText, const char *comment = nullptr);

// Text from and to the local 8-bit encoding, the code page of the user's
// locale (names on the command line, the console). Qt alone would take UTF-8
// whatever the locale says.
QString decodeLocal8Bit(const char *bytes);
QByteArray encodeLocal8Bit(const QString &text);

// Fills the placeholders of a message in one pass over `text`: each %1 to %9
// becomes the value of its number (%1 the first value), every time it
// occurs; a placeholder without a value stays as it is. Values are copied as
// they are, never searched for placeholders, so a file name holding "%2"
// comes out unchanged. Only one digit counts: "%10" is %1 followed by 0.
QString fillArgList(const QString &text, const QStringList &values);

// What a value of fillArgs is printed as: numbers in decimal, C strings from
// the local 8-bit encoding.
inline const QString &placeholderText(const QString &value) {
    return value;
}
inline QString placeholderText(const char *value) {
    return decodeLocal8Bit(value);
}
inline QString placeholderText(QLatin1String value) {
    return value;
}
template <typename Number,
          typename = std::enable_if_t<std::is_integral_v<Number> || std::is_enum_v<Number>>>
QString placeholderText(Number value) {
    if constexpr (std::is_enum_v<Number>)
        return placeholderText(static_cast<std::underlying_type_t<Number>>(value));
    else if constexpr (std::is_signed_v<Number>)
        return QString::number(static_cast<long long>(value));
    else
        return QString::number(static_cast<unsigned long long>(value));
}

// fillArgList with the values given one by one: fillArgs(text, name, size).
template <typename... Values> QString fillArgs(const QString &text, const Values &...values) {
    return fillArgList(text, QStringList{placeholderText(values)...});
}

// Writes `text` in the local 8-bit encoding, without terminator or flush.
// Takes the status line away when `stream` is the console, then passes the
// output barrier.
void writeLocal8Bit(FILE *stream, const QString &text);

// A line kept at the bottom of standard error and rewritten in place (the
// progress of a split): whatever else is about to be printed on standard
// error or standard output first has it taken away, so that nothing starts
// in the middle of it; its owner draws it again later. One at a time; the
// eraser is told which stream the output goes to.
using StatusLineEraser = void (*)(void *data, FILE *stream);
void setStatusLine(StatusLineEraser eraser, void *data);
// Removes the status line if it is the one set with `data`.
void clearStatusLine(void *data);
void eraseStatusLine(FILE *stream);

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
