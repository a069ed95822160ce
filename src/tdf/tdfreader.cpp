#include "tdf/tdfreader.h"

#include "run/console.h"
#include "run/error.h"

namespace {
const QString &reportedName(const QString &fileName) {
    static const QString placeholder = QStringLiteral("<tdf>");
    return fileName.isNull() ? placeholder : fileName;
}
} // namespace

void TDFReader::parseError(const QString &message) {
    if (parseErrorCount > 100 || resyncPending)
        return;
    if (parseErrorCount == 100)
        reportError(translate("Error", "error limit reached, continue to parsing silently.\n"),
                    reportedName(fileName), (int)lineNumber, 0);
    else
        reportError(message, reportedName(fileName), (int)lineNumber, 0);
    ++parseErrorCount;
}

void TDFReader::parseError(const char *source, const char *comment) {
    // Checked first so that suppressed errors cost no translation.
    if (parseErrorCount > 100 || resyncPending)
        return;
    parseError(translate("Error", source, comment));
}

void TDFReader::parseWarning(const QString &message) {
    if (parseErrorCount > 100 || resyncPending)
        return;
    reportWarning(message, reportedName(fileName), (int)lineNumber, 0);
}

// ---------------------------------------------------------------------------
// Line reader

#include <QFile>
#include <cstring>

namespace {
constexpr qsizetype chunkSize = 1 << 18;
}

bool TDFLineReader::open(const QString &name) {
    close();
    file = std::fopen(QFile::encodeName(name).constData(), "r");
    if (file == nullptr)
        return false;
    if (!chunk) {
        capacity = chunkSize;
        // One byte more for the NUL after a last line without line feed.
        chunk.reset(new char[capacity + 1]);
    }
    pos = end = 0;
    savedAt = -1;
    heldCarriageReturn = atEnd = readError = false;
    return true;
}

void TDFLineReader::close() {
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
}

// Moves the unread bytes to the front and appends what the file gives,
// dropping every carriage return that stands right before a line feed.
bool TDFLineReader::refill() {
    if (atEnd || file == nullptr)
        return false;
    if (pos > 0) {
        std::memmove(chunk.get(), chunk.get() + pos, (size_t)(end - pos));
        end -= pos;
        pos = 0;
    }
    qsizetype start = end;
    if (heldCarriageReturn) {
        chunk[end++] = '\r';
        heldCarriageReturn = false;
    }
    const size_t got = std::fread(chunk.get() + end, 1, (size_t)(capacity - end), file);
    if (got == 0) {
        atEnd = true;
        if (std::ferror(file))
            readError = true;
    }
    end += (qsizetype)got;

    char *base = chunk.get();
    char *cr = (char *)std::memchr(base + start, '\r', (size_t)(end - start));
    if (cr != nullptr) {
        char *w = cr;
        for (char *r = cr; r < base + end; ++r) {
            if (*r == '\r' && r + 1 < base + end && r[1] == '\n')
                continue;
            *w++ = *r;
        }
        end = w - base;
    }
    // A carriage return at the end may belong to a CR LF pair cut by the read.
    if (!atEnd && end > pos && chunk[end - 1] == '\r') {
        --end;
        heldCarriageReturn = true;
    }
    return end > start || heldCarriageReturn;
}

const char *TDFLineReader::next(qsizetype &length) {
    length = 0;
    if (file == nullptr)
        return nullptr;
    if (savedAt >= 0) {
        chunk[savedAt] = savedByte;
        savedAt = -1;
    }
    for (;;) {
        const qsizetype available = end - pos;
        const qsizetype window = available < maxLine ? available : maxLine;
        const char *lf = (const char *)std::memchr(chunk.get() + pos, '\n', (size_t)window);
        qsizetype lineEnd = -1;
        if (lf != nullptr)
            lineEnd = lf - chunk.get() + 1;
        else if (available >= maxLine)
            lineEnd = pos + maxLine;
        else if (!refill()) {
            if (end > pos) {
                // The last line, without line feed.
                lineEnd = end;
            } else {
                return nullptr;
            }
        } else {
            continue;
        }
        const char *line = chunk.get() + pos;
        length = lineEnd - pos;
        savedAt = lineEnd;
        savedByte = chunk[lineEnd];
        chunk[lineEnd] = '\0';
        pos = lineEnd;
        return line;
    }
}
