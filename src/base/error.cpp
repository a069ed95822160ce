/*
 * Prints each problem on standard error as one line, built from optional place fields and the
 * message, and counts errors in a global that warnings leave alone.
 */
#include "base/error.h"

#include "base/console.h"

#include <cstdio>

int errorCount = 0;

namespace {
void report(const char *word, const QString &message, const QString &fileName, int line,
            int column) {
    // The fputs and fprintf calls below bypass writeLocal8Bit, so the line is prepared for here.
    eraseStatusLine(stderr);
    passOutputBarrier();
    // The word appears only when the name is null: "error:12:5:text" against "a.tdf:12:5:text". A
    // line or column of 0 is left out.
    if (!fileName.isNull()) {
        writeLocal8Bit(stderr, fileName);
        std::fputc(':', stderr);
    } else {
        std::fputs(word, stderr);
    }
    if (line != 0)
        std::fprintf(stderr, "%d:", line);
    if (column != 0)
        std::fprintf(stderr, "%d:", column);
    writeLocal8Bit(stderr, message);
    std::fputc('\n', stderr);
}
} // namespace

void reportError(const QString &message, const QString &fileName, int line, int column) {
    ++errorCount;
    report("error:", message, fileName, line, column);
}

void reportWarning(const QString &message, const QString &fileName, int line, int column) {
    report("warning:", message, fileName, line, column);
}
