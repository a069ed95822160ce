#ifndef KELSPLIT_TDF_TDFOUTPUT_H
#define KELSPLIT_TDF_TDFOUTPUT_H

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Buffered output of one part file. Records are small and come by the
// million, so bytes are copied into one large buffer and written with one
// system call per buffer; the number of bytes written so far (the part's
// size) is known at all times without asking the file system. A failed write
// or close is remembered, never ignored: the owner checks `failed` and stops.
class TDFOutputStream {
public:
    static constexpr size_t bufferSize = 1u << 20;

    TDFOutputStream();
    ~TDFOutputStream();
    TDFOutputStream(const TDFOutputStream &) = delete;
    TDFOutputStream &operator=(const TDFOutputStream &) = delete;

    // Creates the file or empties an existing one. False when it cannot.
    bool open(const QByteArray &name);
    bool isOpen() const { return fd >= 0; }
    // Writes what is buffered and closes; false when a write or the close failed
    // (now or earlier). Closing a stream that is not open returns true.
    bool close();
    bool flush();

    void write(const char *data, size_t n) {
        if (n <= bufferSize - used) {
            std::memcpy(buffer + used, data, n);
            used += n;
        } else {
            writeSlow(data, n);
        }
    }
    void write(const QByteArray &bytes) { write(bytes.constData(), (size_t)bytes.size()); }
    void put(char c) {
        if (used == bufferSize)
            flush();
        buffer[used++] = c;
    }
    template <size_t N> void literal(const char (&text)[N]) { write(text, N - 1); }
    // Room for `n` more bytes (n <= bufferSize) straight in the buffer, for
    // record lines formatted in place; `commit` takes the end of what was put
    // there (at most `n` bytes on from the pointer `reserve` returned).
    char *reserve(size_t n) {
        if (bufferSize - used < n)
            flush();
        return buffer + used;
    }
    void commit(const char *end) { used = (size_t)(end - buffer); }
    // The same room, but only where the buffer has it without being written
    // out first; null otherwise. For callers that take one room for what
    // would otherwise be several, and must not write the buffer out earlier.
    char *spareRoom(size_t n) { return bufferSize - used >= n ? buffer + used : nullptr; }

    // Bytes written to the file since it was opened, buffered ones included.
    uint64_t position() const { return flushed + used; }
    bool failed() const { return hasFailed; }
    const QByteArray &fileName() const { return name; }

private:
    void writeSlow(const char *data, size_t n);

    int fd = -1;
    char *buffer = nullptr;
    size_t used = 0;
    uint64_t flushed = 0;
    bool hasFailed = false;
    QByteArray name;
};

#endif
