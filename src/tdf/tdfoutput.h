#ifndef KELSPLIT_TDF_TDFOUTPUT_H
#define KELSPLIT_TDF_TDFOUTPUT_H

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Buffered output of one part file. Records are small and come by the
// million, so bytes are copied into one large buffer and written with one
// system call per buffer; the number of bytes written so far (the part's
// size) is known at all times without asking the file system. A failed open,
// write or close is remembered, never ignored: the owner checks `failed` and
// stops.
//
// With `startWriteBehind`, the files are opened, written and closed by a
// thread of the stream, in the order asked, while the caller fills the next
// buffer: the kernel's copy of a part then costs the caller nothing. A
// failure is then known some time after it happened, at the latest once
// `settle` has waited for the thread; it is final (nothing is opened or
// written after it), and `failedFileName` tells which file it was. The caller
// settles before anything that others can see (a message, another file) so
// that a failure is reported where it happened.
class TDFOutputStream {
public:
    static constexpr size_t bufferSize = 1u << 20;

    TDFOutputStream();
    ~TDFOutputStream();
    TDFOutputStream(const TDFOutputStream &) = delete;
    TDFOutputStream &operator=(const TDFOutputStream &) = delete;

    // Hands the file work to a thread from now on. Call it while no file is
    // open. Where no thread can be started, the stream goes on without.
    void startWriteBehind();

    // From now on nothing reaches the disk: a file is only checked to be one
    // that could be created or emptied (an open fails where a real one
    // would), and its bytes are counted and dropped, so that positions,
    // and failures to open, are those of a stream that writes. Call it while
    // no file is open.
    void discardOutput();

    // Creates the file or empties an existing one. False when it cannot (with
    // write-behind: when an earlier failure is known; the open itself is done
    // by the thread).
    bool open(const QByteArray &name);
    bool isOpen() const { return opened; }
    // Writes what is buffered and closes; false when a write or the close failed
    // (now or earlier). Closing a stream that is not open returns true unless
    // a failure is known. With write-behind it waits for the thread, so the
    // result is final.
    bool close();
    // The same without waiting for the thread: false only for a failure
    // already known.
    bool closeLater();
    // Waits until the thread has done what was asked; false when any of it
    // failed. Without write-behind, the state as it is.
    bool settle();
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
    // Writing the buffer out may give the stream another one: a pointer into
    // it is good only until the next call that may write.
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
    // The file of the failure that `failed` tells; the current file while
    // nothing failed.
    const QByteArray &failedFileName() const { return hasFailed ? failedName : name; }

private:
    struct Worker;

    void writeSlow(const char *data, size_t n);
    void writeOut(const char *data, size_t n);
    // With write-behind: hands over the buffer, takes a free one.
    void handOver();
    void noteWorkerFailure();

    int fd = -1;
    bool opened = false;
    bool discarding = false;
    char *buffer = nullptr;
    size_t used = 0;
    // With write-behind: where the current file's bytes begin in the buffer.
    size_t partStart = 0;
    uint64_t flushed = 0;
    bool hasFailed = false;
    QByteArray name;
    QByteArray failedName;
    std::unique_ptr<Worker> worker;
};

#endif
