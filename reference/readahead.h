#ifndef KELSPLIT_REFERENCE_READAHEAD_H
#define KELSPLIT_REFERENCE_READAHEAD_H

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
// a batch with its length and flags in front and a NUL after it. The thread
// also reads the time of the TM lines of the plain form (four lines in ten),
// which the caller then need not parse, and the plain numbers of the other
// lines (TDFReader::readLineNumbers), which come with the line.
class ReferenceReadAhead {
public:
    ReferenceReadAhead();
    ~ReferenceReadAhead();
    ReferenceReadAhead(const ReferenceReadAhead &) = delete;
    ReferenceReadAhead &operator=(const ReferenceReadAhead &) = delete;

    // Opens the file here, so that a failure is known at once, then starts
    // the thread; where no thread can be started, the lines are read here.
    bool open(const QString &fileName, const QByteArray &nativeName = QByteArray());
    // Stops the thread and closes the file.
    void close();

    // As TDFLineReader::next.
    const char *next(qsizetype &length) {
        if (pos < size) {
            Header header;
            std::memcpy(&header, current + pos, sizeof header);
            length = header.length;
            flags = header.flags;
            time = header.time;
            const char *line = current + pos + sizeof header;
            const size_t count = header.flags >> numbersShift;
            numberList =
                reinterpret_cast<const TDFReader::ReadNumber *>(line + lineRoom(header.length));
            numberCount = (int)count;
            pos += entrySize(header.length, count);
            return line;
        }
        return nextBatch(length);
    }
    bool failed() const { return readError; }
    bool lineHoldsNul() const { return (flags & holdsNulFlag) != 0; }
    // Whether the last line is a TM line without NUL byte whose time has the
    // plain form (TDFReader::plainTimeLine), and that time.
    bool plainTime(quint64 &value) const {
        value = time;
        return (flags & plainTimeFlag) != 0;
    }

    // The numbers of the last line that TDFReader::readLineNumbers found.
    const TDFReader::ReadNumber *numbers() const { return numberList; }
    int numbersRead() const { return numberCount; }

    struct Header {
        uint32_t length;
        uint32_t flags;
        uint64_t time;
    };
    static constexpr uint32_t holdsNulFlag = 1;
    static constexpr uint32_t plainTimeFlag = 2;
    // The count of numbers read ahead, in the flags above this shift.
    static constexpr int numbersShift = 8;
    // Room of the line and its NUL, aligned for what follows.
    static size_t lineRoom(size_t length) { return (length + 1 + 7) & ~size_t(7); }
    // Room of an entry: its header, the line, its NUL, its numbers.
    static size_t entrySize(size_t length, size_t numbers) {
        return sizeof(Header) + lineRoom(length) + numbers * sizeof(TDFReader::ReadNumber);
    }

private:
    struct Worker;

    const char *nextBatch(qsizetype &length);

    std::unique_ptr<Worker> worker;
    const char *current = nullptr;
    size_t pos = 0;
    size_t size = 0;
    int batch = -1; // the batch in hand, or -1
    bool threaded = false;
    bool ended = false;
    bool readError = false;
    uint32_t flags = 0;
    uint64_t time = 0;
    const TDFReader::ReadNumber *numberList = nullptr;
    int numberCount = 0;
};

#endif
