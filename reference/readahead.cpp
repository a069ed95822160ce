#include "reference/readahead.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

struct ReferenceReadAhead::Worker {
    // Four batches of 256 KB: the longest piece of a line fits one, and what
    // is read ahead stays in the caches.
    static constexpr int batchCount = 4;
    static constexpr size_t batchBytes = 256u << 10;
    static_assert(sizeof(Header) + TDFLineReader::maxLine + 1 + 7 +
                          TDFReader::readNumbersCapacity * sizeof(TDFReader::ReadNumber) <=
                      batchBytes,
                  "a piece of a line fits a batch");
    static_assert(sizeof(TDFReader::ReadNumber) == 8 && sizeof(Header) % 8 == 0,
                  "numbers stay aligned");
    // Lines are copied by blocks of 16 bytes, which may go on past an entry.
    static constexpr size_t block = 16;
    static_assert(TDFLineReader::readSlack >= (qsizetype)block - 1, "the reader has the slack");

    struct Batch {
        std::unique_ptr<char[]> data{new char[batchBytes + block]};
        size_t size = 0;
        bool last = false;   // the reader ended after this batch's lines
        bool failed = false; // ... on a read error
    };

    TDFLineReader reader;
    Batch batches[batchCount];
    // The line that did not fit the batch filled last; the reader keeps it
    // until its next call.
    const char *carried = nullptr;
    qsizetype carriedLength = 0;

    // Waking a thread is a system call, and on a virtual machine a costly
    // one: once the thread has filled every batch it sleeps until half of
    // them are free again, not until the first one is.
    static constexpr size_t resumeAt = batchCount / 2;

    std::mutex mutex;
    std::condition_variable freed;  // the thread waits here
    std::condition_variable filled; // the caller waits here
    std::deque<int> freeBatches;
    std::deque<int> fullBatches;
    bool stopping = false;
    std::thread thread;

    // Fills `batch` with the reader's next lines, up to its end or the end
    // of the file (then the batch is the last).
    void fill(Batch &batch) {
        size_t used = 0;
        batch.last = false;
        for (;;) {
            qsizetype length = carriedLength;
            const char *line = carried;
            carried = nullptr;
            if (line == nullptr)
                line = reader.next(length);
            if (line == nullptr) {
                batch.size = used;
                batch.last = true;
                batch.failed = reader.failed();
                return;
            }
            Header header = {(uint32_t)length, 0, 0};
            quint64 value = 0;
            TDFReader::ReadNumber numbers[TDFReader::readNumbersCapacity];
            int count = 0;
            if (reader.lineHoldsNul()) {
                header.flags = holdsNulFlag;
            } else if (TDFReader::plainTimeLine(line, value)) {
                header = {(uint32_t)length, plainTimeFlag, value};
            } else {
                count = TDFReader::readLineNumbers(line, numbers);
                header.flags = (uint32_t)count << numbersShift;
            }
            const size_t need = entrySize((size_t)length, (size_t)count);
            if (used + need > batchBytes) {
                carried = line;
                carriedLength = length;
                batch.size = used;
                return;
            }
            char *entry = batch.data.get() + used;
            std::memcpy(entry, &header, sizeof header);
            // The line with its NUL, by blocks: most lines take a few.
            char *to = entry + sizeof header;
            for (size_t k = 0; k < (size_t)length + 1; k += block)
                std::memcpy(to + k, line + k, block);
            // After the line, whose last block may have run over their room.
            std::memcpy(to + lineRoom((size_t)length), numbers, (size_t)count * sizeof numbers[0]);
            used += need;
        }
    }

    // The next free batch; -1 once the caller stops.
    int takeFree() {
        std::unique_lock<std::mutex> lock(mutex);
        if (freeBatches.empty())
            freed.wait(lock, [this] { return stopping || freeBatches.size() >= resumeAt; });
        if (stopping)
            return -1;
        const int b = freeBatches.front();
        freeBatches.pop_front();
        return b;
    }

    void run() {
        for (;;) {
            const int b = takeFree();
            if (b < 0)
                return;
            fill(batches[b]);
            const bool last = batches[b].last;
            {
                std::lock_guard<std::mutex> lock(mutex);
                fullBatches.push_back(b);
            }
            filled.notify_one();
            if (last)
                return;
        }
    }
};

ReferenceReadAhead::ReferenceReadAhead() = default;

ReferenceReadAhead::~ReferenceReadAhead() {
    close();
}

bool ReferenceReadAhead::open(const QString &fileName, const QByteArray &nativeName) {
    close();
    auto w = std::make_unique<Worker>();
    if (!w->reader.open(fileName, nativeName))
        return false;
    for (int b = 0; b < Worker::batchCount; ++b)
        w->freeBatches.push_back(b);
    worker = std::move(w);
    current = nullptr;
    pos = size = 0;
    batch = -1;
    ended = readError = false;
    flags = 0;
    // Without a thread (the system has none to give) the batches are filled
    // here, one at a time, when the caller needs the next.
    try {
        worker->thread = std::thread([w = worker.get()] { w->run(); });
        threaded = true;
    } catch (const std::system_error &) {
        threaded = false;
    }
    return true;
}

void ReferenceReadAhead::close() {
    if (!worker)
        return;
    if (threaded) {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->stopping = true;
        }
        worker->freed.notify_one();
        worker->thread.join();
    }
    worker->reader.close();
    worker.reset();
    current = nullptr;
    pos = size = 0;
    batch = -1;
    ended = true;
}

const char *ReferenceReadAhead::nextBatch(qsizetype &length) {
    length = 0;
    for (;;) {
        if (ended || !worker)
            return nullptr;
        if (batch >= 0) {
            const Worker::Batch &done = worker->batches[batch];
            if (done.last) {
                ended = true;
                readError = done.failed;
                return nullptr;
            }
            if (threaded) {
                bool wake;
                {
                    std::lock_guard<std::mutex> lock(worker->mutex);
                    worker->freeBatches.push_back(batch);
                    wake = worker->freeBatches.size() == Worker::resumeAt;
                }
                if (wake)
                    worker->freed.notify_one();
            }
            batch = -1;
        }
        if (threaded) {
            std::unique_lock<std::mutex> lock(worker->mutex);
            worker->filled.wait(lock, [this] { return !worker->fullBatches.empty(); });
            batch = worker->fullBatches.front();
            worker->fullBatches.pop_front();
        } else {
            batch = 0;
            worker->fill(worker->batches[0]);
        }
        current = worker->batches[batch].data.get();
        size = worker->batches[batch].size;
        pos = 0;
        if (pos < size)
            return next(length);
    }
}
