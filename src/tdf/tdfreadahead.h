#ifndef KELSPLIT_TDF_TDFREADAHEAD_H
#define KELSPLIT_TDF_TDFREADAHEAD_H

#include "tdf/tdfreader.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <memory>

// The lines of a TDFLineReader, read by a thread of their own some batches
// ahead of the caller: the same lines, pieces, NUL flags, end and read error,
// while the caller works on the lines before them. Each line is copied into
// a batch with its length and flag in front and a NUL after it.
class TDFReadAhead {
public:
    TDFReadAhead();
    ~TDFReadAhead();
    TDFReadAhead(const TDFReadAhead &) = delete;
    TDFReadAhead &operator=(const TDFReadAhead &) = delete;

    // Opens the file here, so that a failure is known at once, then starts
    // the thread.
    bool open(const QString &fileName, const QByteArray &nativeName = QByteArray());
    // Stops the thread and closes the file.
    void close();

    // As TDFLineReader::next.
    const char *next(qsizetype &length) {
        if (pos < size) {
            uint32_t header[2];
            std::memcpy(header, current + pos, sizeof header);
            length = header[0];
            holdsNul = header[1] != 0;
            const char *line = current + pos + sizeof header;
            pos += entrySize(header[0]);
            return line;
        }
        return nextBatch(length);
    }
    bool failed() const { return readError; }
    bool lineHoldsNul() const { return holdsNul; }

    // Room of an entry: its header, the line, its NUL, aligned for the next header.
    static size_t entrySize(size_t length) {
        return (2 * sizeof(uint32_t) + length + 1 + 7) & ~size_t(7);
    }

private:
    struct Worker;

    const char *nextBatch(qsizetype &length);

    std::unique_ptr<Worker> worker;
    const char *current = nullptr;
    size_t pos = 0;
    size_t size = 0;
    int batch = -1; // the batch in hand, or -1
    bool ended = false;
    bool readError = false;
    bool holdsNul = false;
};

#endif
