#include "tdf/tdfoutput.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A name that goes to or comes from the thread is a copy of its own: the
// counts of shared data are atomic, but a thread checker that cannot see
// inside the library takes the thread's release of the last copy for a
// race with the caller's.
QByteArray ownCopy(const QByteArray &bytes) {
    return QByteArray(bytes.constData(), bytes.size());
}

int openForWriting(const QByteArray &fileName) {
    int fd;
    do {
        fd = ::open(fileName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const char *p, size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        p += n;
        left -= (size_t)n;
    }
    return true;
}

bool closeFile(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

// Whether openForWriting would succeed, without creating or emptying
// anything: an existing file that may be written, or a new name in a
// directory that may be written.
bool couldOpenForWriting(const QByteArray &fileName) {
    struct stat info;
    if (::stat(fileName.constData(), &info) == 0)
        return !S_ISDIR(info.st_mode) && ::access(fileName.constData(), W_OK) == 0;
    if (errno != ENOENT)
        return false;
    const qsizetype slash = fileName.lastIndexOf('/');
    const QByteArray directory =
        slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : fileName.left(slash);
    return ::stat(directory.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(directory.constData(), W_OK | X_OK) == 0;
}

} // namespace

// The thread of a write-behind stream and what it shares with the caller.
// Everything but `fd` and `currentName` (the thread's own) is guarded by
// `mutex`.
struct TDFOutputStream::Worker {
    enum Kind { Open, Write, Close };
    // A write takes `size` bytes at `data`; `release`, when set, is the
    // buffer that the caller is done with once they are written. The bytes of
    // several small parts share a buffer, so that the thread is woken once per
    // buffer rather than once per part.
    struct Job {
        Kind kind;
        const char *data;
        size_t size;
        char *release;
        QByteArray name;
    };
    // One buffer being filled and two on their way: a part of the default
    // limit fits one buffer, so the caller waits only when the disk is slower
    // than the whole split.
    static constexpr int bufferCount = 3;

    std::mutex mutex;
    std::condition_variable jobReady;
    std::condition_variable jobDone;
    std::deque<Job> jobs;
    std::vector<char *> freeBuffers;
    std::vector<std::unique_ptr<char[]>> buffers;
    bool busy = false;
    bool stopping = false;
    bool failed = false;
    QByteArray failedName;

    int fd = -1;
    QByteArray currentName;
    std::thread thread;
    std::atomic<bool> discarding{false};

    void run();
    bool perform(const Job &job);
};

void TDFOutputStream::Worker::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        jobReady.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty())
            return;
        const Job job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        const bool skip = failed;
        lock.unlock();
        bool ok = true;
        if (!skip) {
            ok = perform(job);
        } else if (job.kind == Close && fd >= 0) {
            // After a failure nothing more is written, but what is open is closed.
            closeFile(fd);
            fd = -1;
        }
        lock.lock();
        if (!ok && !failed) {
            failed = true;
            failedName = job.kind == Open ? job.name : currentName;
        }
        if (job.release != nullptr)
            freeBuffers.push_back(job.release);
        busy = false;
        jobDone.notify_all();
    }
}

bool TDFOutputStream::Worker::perform(const Job &job) {
    if (discarding.load(std::memory_order_relaxed)) {
        if (job.kind == Open)
            currentName = job.name;
        return job.kind != Open || couldOpenForWriting(job.name);
    }
    switch (job.kind) {
    case Open:
        currentName = job.name;
        fd = openForWriting(job.name);
        return fd >= 0;
    case Write:
        return writeAll(fd, job.data, job.size);
    case Close: {
        const bool closed = closeFile(fd);
        fd = -1;
        return closed;
    }
    }
    return false;
}

TDFOutputStream::TDFOutputStream() : buffer(new char[bufferSize]) {}

TDFOutputStream::~TDFOutputStream() {
    close();
    if (worker) {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->stopping = true;
        }
        worker->jobReady.notify_one();
        worker->thread.join();
        // Every buffer, the one in hand included, belongs to the worker.
        buffer = nullptr;
        worker.reset();
    } else {
        delete[] buffer;
    }
}

void TDFOutputStream::startWriteBehind() {
    if (worker || opened)
        return;
    auto w = std::make_unique<Worker>();
    for (int k = 1; k < Worker::bufferCount; ++k) {
        w->buffers.emplace_back(new char[bufferSize]);
        w->freeBuffers.push_back(w->buffers.back().get());
    }
    // Where the system has no thread to give, the stream stays as it was.
    try {
        w->thread = std::thread([p = w.get()] { p->run(); });
    } catch (const std::system_error &) {
        return;
    }
    w->buffers.emplace_back(buffer);
    worker = std::move(w);
}

void TDFOutputStream::discardOutput() {
    if (opened)
        return;
    discarding = true;
    if (worker)
        worker->discarding.store(true);
}

void TDFOutputStream::noteWorkerFailure() {
    if (!hasFailed) {
        hasFailed = true;
        failedName = ownCopy(worker->failedName);
    }
}

bool TDFOutputStream::open(const QByteArray &fileName) {
    if (worker) {
        closeLater();
        name = fileName;
        // Bytes put while no file was open go nowhere. Those before partStart
        // belong to earlier files: counted from minus their number,
        // position() starts at 0.
        used = partStart;
        flushed = 0 - (uint64_t)partStart;
        std::lock_guard<std::mutex> lock(worker->mutex);
        if (worker->failed)
            noteWorkerFailure();
        if (hasFailed)
            return false;
        // The thread is woken by the first buffer of the file (waking it is
        // a system call), or by settle.
        worker->jobs.push_back({Worker::Open, nullptr, 0, nullptr, ownCopy(fileName)});
        opened = true;
        return true;
    }
    close();
    name = fileName;
    used = 0;
    flushed = 0;
    hasFailed = false;
    if (discarding)
        opened = couldOpenForWriting(fileName);
    else
        opened = (fd = openForWriting(fileName)) >= 0;
    if (!opened) {
        hasFailed = true;
        failedName = fileName;
    }
    return opened;
}

void TDFOutputStream::writeOut(const char *data, size_t n) {
    if (!hasFailed && !discarding && !writeAll(fd, data, n)) {
        hasFailed = true;
        failedName = name;
    }
}

void TDFOutputStream::handOver() {
    std::unique_lock<std::mutex> lock(worker->mutex);
    worker->jobs.push_back(
        {Worker::Write, buffer + partStart, used - partStart, buffer, QByteArray()});
    partStart = 0;
    worker->jobReady.notify_one();
    worker->jobDone.wait(lock, [this] { return !worker->freeBuffers.empty(); });
    buffer = worker->freeBuffers.back();
    worker->freeBuffers.pop_back();
    if (worker->failed)
        noteWorkerFailure();
}

bool TDFOutputStream::flush() {
    if (!opened) {
        // Nothing can reach a file that is not open. What earlier files left
        // in the buffer is still to be written: the buffer goes to the thread
        // with it, for room.
        used = partStart;
        if (partStart > 0) {
            handOver();
            used = 0;
        }
        return !hasFailed;
    }
    if (used == 0)
        return !hasFailed;
    if (worker)
        handOver();
    else
        writeOut(buffer, used);
    // The count goes on as if everything was written, so that the size the
    // engine compares with its limit does not depend on a failure it reports.
    flushed += used;
    used = 0;
    return !hasFailed;
}

void TDFOutputStream::writeSlow(const char *data, size_t n) {
    while (n > 0) {
        if (used == bufferSize)
            flush();
        size_t room = bufferSize - used;
        size_t chunk = n < room ? n : room;
        std::memcpy(buffer + used, data, chunk);
        used += chunk;
        data += chunk;
        n -= chunk;
    }
}

bool TDFOutputStream::closeLater() {
    if (!worker)
        return close();
    if (opened) {
        // The rest of the file stays in the buffer, which the next file fills on.
        std::lock_guard<std::mutex> lock(worker->mutex);
        if (used > partStart)
            worker->jobs.push_back(
                {Worker::Write, buffer + partStart, used - partStart, nullptr, QByteArray()});
        worker->jobs.push_back({Worker::Close, nullptr, 0, nullptr, QByteArray()});
        partStart = used;
        opened = false;
    }
    return !hasFailed;
}

bool TDFOutputStream::settle() {
    if (!worker)
        return !hasFailed;
    std::unique_lock<std::mutex> lock(worker->mutex);
    worker->jobReady.notify_one();
    worker->jobDone.wait(lock, [this] { return worker->jobs.empty() && !worker->busy; });
    if (worker->failed)
        noteWorkerFailure();
    return !hasFailed;
}

bool TDFOutputStream::close() {
    if (worker) {
        closeLater();
        return settle();
    }
    if (!opened)
        return !hasFailed;
    flush();
    if (!discarding && !closeFile(fd) && !hasFailed) {
        hasFailed = true;
        failedName = name;
    }
    fd = -1;
    opened = false;
    return !hasFailed;
}
