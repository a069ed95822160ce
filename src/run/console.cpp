/*
 * Translates, fills and writes messages, and ends the process after its registered clean-ups. A
 * message with several placeholders is filled by repeated fillArg calls, each replacing the lowest
 * number present. exitProgram empties the clean-up list from the back, flushes both standard
 * streams and hands over to the exit handler or std::exit.
 */
#include "run/console.h"

#include <QCoreApplication>

#include <cstdlib>
#include <vector>

QString translate(const char *context, const char *sourceText, const char *comment) {
    if (QCoreApplication::instance() == nullptr)
        return QString::fromUtf8(sourceText);
    return QCoreApplication::translate(context, sourceText, comment);
}

// Replaces each occurrence of the lowest-numbered placeholder: "%2 of %1, %1" with "a" gives "%2
// of a, a", ready for the next call. Text without a placeholder comes back unchanged and the value
// is dropped.
QString fillArg(const QString &text, const QString &value) {
    // Find the lowest placeholder digit present.
    const int n = text.size();
    QChar lowest;
    for (int i = 0; i + 1 < n; ++i) {
        if (text.at(i) == QLatin1Char('%')) {
            const QChar d = text.at(i + 1);
            if (d >= QLatin1Char('1') && d <= QLatin1Char('9') && (lowest.isNull() || d < lowest))
                lowest = d;
        }
    }
    if (lowest.isNull())
        return text;
    QString result;
    result.reserve(n + value.size());
    for (int i = 0; i < n; ++i) {
        if (i + 1 < n && text.at(i) == QLatin1Char('%') && text.at(i + 1) == lowest) {
            result += value;
            ++i;
        } else {
            result += text.at(i);
        }
    }
    return result;
}

QString fillArg(const QString &text, long long value) {
    return fillArg(text, QString::number(value));
}

QString fillArg(const QString &text, unsigned long long value) {
    return fillArg(text, QString::number(value));
}

void writeLocal8Bit(FILE *stream, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, (size_t)bytes.size(), stream);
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
        // Handles count up from 1, so one that was already removed or run matches nothing and is
        // ignored.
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
        // Taken off the list before it runs, so that a clean-up which calls exitProgram again goes
        // on with the rest.
        const Cleanup c = list.back();
        list.pop_back();
        c.fn(c.data);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (exitHandler != nullptr)
        exitHandler(status);
    std::exit(status);
}
