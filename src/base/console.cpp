/*
 * Carries console text from a translated message to local 8-bit bytes on a stream, and ends the
 * process. A write through writeLocal8Bit first erases the status line, then runs the output
 * barrier, then encodes and writes. Status line and barrier are single global slots, each a
 * function with a data pointer that also serves as the key for clearing it. exitProgram runs the
 * clean-ups, settles the status by flushing standard output, and hands over to the exit handler or
 * std::exit.
 */
#include "base/console.h"

#include <QCoreApplication>
#include <QTextCodec>

#include <cstdlib>
#include <vector>

#include <langinfo.h>

namespace {
// IANA numbers of the two encodings for which Qt's own conversion is right.
constexpr int utf8Mib = 106;
constexpr int asciiMib = 3;
} // namespace

QString translate(const char *context, const char *sourceText, const char *comment) {
    if (QCoreApplication::instance() == nullptr)
        return QString::fromUtf8(sourceText);
    return QCoreApplication::translate(context, sourceText, comment);
}

QString fillArgList(const QString &text, const QStringList &values) {
    const qsizetype n = text.size();
    QString result;
    result.reserve(n);
    qsizetype copied = 0; // text before this index is in result
    // Stops one short of the end, so a lone % as the last character is plain text. With the values
    // "a%2" and "b", "%1-%2" gives "a%2-b", since inserted text is not scanned again.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (text.at(i) != QLatin1Char('%'))
            continue;
        const QChar digit = text.at(i + 1);
        if (digit < QLatin1Char('1') || digit > QLatin1Char('9'))
            continue;
        const qsizetype index = digit.unicode() - '1';
        if (index >= values.size())
            continue;
        result += QStringView(text).mid(copied, i - copied);
        result += values.at(index);
        copied = i + 2;
        // Steps over the digit as well; the loop's own increment then lands after the placeholder.
        ++i;
    }
    result += QStringView(text).mid(copied);
    return result;
}

namespace {
// The locale's own code page, or null for Qt's UTF-8. Known only once the
// application exists, since it is the application that sets the locale up;
// a UTF-8 locale and plain ASCII (the C locale) keep UTF-8, so that UTF-8
// names pass unchanged there.
QTextCodec *localeCodec() {
    static bool known = false;
    static QTextCodec *codec = nullptr;
    // Without an application the answer is null but is not remembered, so a later call looks
    // again.
    if (!known && QCoreApplication::instance() != nullptr) {
        known = true;
        const char *name = nl_langinfo(CODESET);
        QTextCodec *found = name != nullptr ? QTextCodec::codecForName(name) : nullptr;
        if (found != nullptr && found->mibEnum() != utf8Mib && found->mibEnum() != asciiMib)
            codec = found;
    }
    return codec;
}
} // namespace

QString decodeLocal8Bit(const char *bytes) {
    if (QTextCodec *codec = localeCodec())
        return codec->toUnicode(bytes);
    return QString::fromLocal8Bit(bytes);
}

QByteArray encodeLocal8Bit(const QString &text) {
    if (QTextCodec *codec = localeCodec())
        return codec->fromUnicode(text);
    return text.toLocal8Bit();
}

namespace {
OutputBarrier outputBarrier = nullptr;
void *outputBarrierData = nullptr;
bool passingBarrier = false;
} // namespace

void setOutputBarrier(OutputBarrier barrier, void *data) {
    outputBarrier = barrier;
    outputBarrierData = data;
}

void clearOutputBarrier(void *data) {
    // An owner that goes away late must not remove a barrier that another has set since.
    if (outputBarrierData == data)
        setOutputBarrier(nullptr, nullptr);
}

void passOutputBarrier() {
    if (outputBarrier == nullptr || passingBarrier)
        return;
    // Set during the call, so that a barrier which prints through writeLocal8Bit does not call
    // itself again.
    passingBarrier = true;
    struct Reset {
        ~Reset() { passingBarrier = false; }
    } reset; // the barrier may end the program by an exit handler that throws
    outputBarrier(outputBarrierData);
}

namespace {
StatusLineEraser statusLineEraser = nullptr;
void *statusLineData = nullptr;
} // namespace

void setStatusLine(StatusLineEraser eraser, void *data) {
    statusLineEraser = eraser;
    statusLineData = data;
}

void clearStatusLine(void *data) {
    if (statusLineData == data)
        setStatusLine(nullptr, nullptr);
}

void eraseStatusLine(FILE *stream) {
    if (statusLineEraser != nullptr && (stream == stderr || stream == stdout))
        statusLineEraser(statusLineData, stream);
}

void writeLocal8Bit(FILE *stream, const QString &text) {
    // Before the barrier, which may print a failure of its own.
    eraseStatusLine(stream);
    passOutputBarrier();
    const QByteArray bytes = encodeLocal8Bit(text);
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, (size_t)bytes.size(), stream);
}

bool flushStandardOutput() {
    // fflush tells of bytes still buffered; ferror keeps an earlier failed write visible even when
    // nothing is left to flush.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

namespace {
bool outputFailureReported = false;
} // namespace

void reportStandardOutputFailure() {
    if (outputFailureReported)
        return;
    // Set before printing: the write passes the barrier, and a barrier that ends the program comes
    // back here through finalStatus.
    outputFailureReported = true;
    writeLocal8Bit(stderr, translate("Error", "Error: can't write standard output.\n"));
}

int finalStatus(int status) {
    if (flushStandardOutput())
        return status;
    reportStandardOutputFailure();
    // A failing status is kept: 0 becomes 1, 4 stays 4.
    return status == 0 ? 1 : status;
}

namespace {
struct Cleanup {
    ExitCleanup fn;
    void *data;
    int handle;
};
std::vector<Cleanup> &cleanups() {
    static std::vector<Cleanup> list;
    return list;
}
int nextHandle = 1;
ExitHandler exitHandler = nullptr;
} // namespace

int addExitCleanup(ExitCleanup fn, void *data) {
    const int handle = nextHandle++;
    cleanups().push_back({fn, data, handle});
    return handle;
}

void removeExitCleanup(int handle) {
    auto &list = cleanups();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->handle == handle) {
            list.erase(it);
            return;
        }
    }
}

void setExitHandler(ExitHandler handler) {
    exitHandler = handler;
}

void exitProgram(int status) {
    auto &list = cleanups();
    while (!list.empty()) {
        // Copied and removed before the call, so that a clean-up which itself calls exitProgram is
        // not run twice and the remaining ones still get their turn.
        const Cleanup c = list.back();
        list.pop_back();
        c.fn(c.data);
    }
    // Follows the clean-ups, so that what they print on standard output still counts for the
    // status.
    status = finalStatus(status);
    std::fflush(stderr);
    if (exitHandler != nullptr)
        exitHandler(status);
    std::exit(status);
}
