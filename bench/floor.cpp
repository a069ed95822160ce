// kelsplit-floor: the least work that any split keeping the context must do,
// timed on the same traces as kelsplit and `split -C`. It is a yardstick, not
// a split: its parts are not traces a viewer could open.
//
//   kelsplit-floor [-j N] TDF_FILE PREFIX [LIMIT_KB]
//
// One pass, as a line splitter: the file is read in 1 MB blocks, every line
// is copied into parts of at most LIMIT_KB x 1024 bytes (default 1000),
// written in 1 MB blocks. Beyond the copy it does what no split that starts
// each part with the live context can leave out: it reads the opcode and the
// numbers of every record, keeps the live instances in a hash table (NI adds,
// DI removes, ME looks its receiver up), the open calls of every thread on a
// stack (ME pushes, MR pops back to the latest call of its model, TI switches
// the thread), and starts every part after the first with one line per live
// instance and per open call (dropping there the calls whose receiver is gone:
// one-way messages are never answered). It leaves out what kelsplit does
// besides: the definitions, times written back in another form, styles,
// notes, synchronisations, the waiting messages and their rules, and every
// check of the input.
//
// Without -j one thread does it all. With -j N, N threads read the opcodes
// and numbers of whole blocks ahead, in parallel, the main thread keeps the
// context and copies the lines in file order, and one more thread writes the
// parts: the least a split could leave on its one sequential thread.
//
// It prints the number of parts, lines, live instances, open calls and calls
// to receivers it did not know at the end, so that its work cannot be
// optimised away and can be checked.

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, const std::string &name) {
    std::fprintf(stderr, "kelsplit-floor: %s %s: %s\n", what, name.c_str(),
                 std::strerror(errno));
    std::exit(1);
}

// Dynamic instance identifier -> static instance identifier, open addressing
// with linear probing and deletion by backward shift (no tombstones, so the
// table never needs a rebuild for deleted keys).
class InstanceTable {
public:
    InstanceTable() : keys(1024, 0), values(1024, 0), mask(1023) {}

    void insert(uint32_t key, uint32_t value) {
        if (key == 0)
            return;
        size_t i = slot(key);
        while (keys[i] != 0 && keys[i] != key)
            i = (i + 1) & mask;
        if (keys[i] == 0) {
            ++count;
            keys[i] = key;
        }
        values[i] = value;
        if (count * 2 > mask)
            grow();
    }
    bool find(uint32_t key) const {
        for (size_t i = slot(key); keys[i] != 0; i = (i + 1) & mask)
            if (keys[i] == key)
                return true;
        return false;
    }
    void erase(uint32_t key) {
        if (key == 0) // the mark of an empty slot
            return;
        size_t i = slot(key);
        while (keys[i] != key) {
            if (keys[i] == 0)
                return;
            i = (i + 1) & mask;
        }
        --count;
        for (size_t j = (i + 1) & mask; keys[j] != 0; j = (j + 1) & mask) {
            const size_t home = slot(keys[j]);
            // Moves key j into the hole at i unless its home lies in (i, j].
            if (((j - home) & mask) >= ((j - i) & mask)) {
                keys[i] = keys[j];
                values[i] = values[j];
                i = j;
            }
        }
        keys[i] = 0;
    }
    size_t size() const { return count; }
    template <class F> void forEach(F f) const {
        for (size_t i = 0; i <= mask; ++i)
            if (keys[i] != 0)
                f(keys[i], values[i]);
    }

private:
    size_t slot(uint32_t key) const { return (key * 2654435761u) & mask; }
    void grow() {
        std::vector<uint32_t> oldKeys(std::move(keys)), oldValues(std::move(values));
        mask = mask * 2 + 1;
        keys.assign(mask + 1, 0);
        values.assign(mask + 1, 0);
        count = 0;
        for (size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != 0)
                insert(oldKeys[i], oldValues[i]);
    }

    std::vector<uint32_t> keys, values;
    size_t mask;
    size_t count = 0;
};

struct Call {
    uint32_t block; // models are numbered per definition block (CS)
    uint32_t model;
    uint32_t receiver;
};

struct Thread {
    uint32_t id;
    std::vector<Call> calls;
};

// A line with its opcode and the numbers the context needs.
struct Record {
    uint32_t offset; // in its block
    uint32_t length; // with the line feed
    uint32_t op;     // the two opcode characters, first one high
    uint32_t a, b;
};

constexpr uint32_t opcode(char first, char second) {
    return uint32_t(uint8_t(first)) << 8 | uint8_t(second);
}

// A trace number: decimal, or hexadecimal with an 'h' suffix.
const char *number(const char *p, const char *end, uint32_t &value) {
    while (p < end && *p == ' ')
        ++p;
    uint32_t dec = 0, hex = 0;
    for (; p < end; ++p) {
        const unsigned d = unsigned(*p - '0');
        const unsigned x = unsigned((*p | 0x20) - 'a');
        if (d < 10) {
            dec = dec * 10 + d;
            hex = hex << 4 | d;
        } else if (x < 6) {
            hex = hex << 4 | (x + 10);
            dec = ~0u; // not decimal: only an 'h' may follow
        } else {
            break;
        }
    }
    if (p < end && *p == 'h') {
        value = hex;
        return p + 1;
    }
    value = dec;
    return p;
}

Record lex(const char *base, const char *p, const char *end) {
    Record r{uint32_t(p - base), uint32_t(end - p), 0, 0, 0};
    if (end - p < 2)
        return r;
    r.op = opcode(p[0], p[1]);
    const char *q = p + 2;
    switch (r.op) {
    case opcode('T', 'M'):
    case opcode('N', 'I'):
    case opcode('M', 'E'):
    case opcode('T', 'I'):
        number(number(q, end, r.a), end, r.b);
        break;
    case opcode('D', 'I'):
    case opcode('M', 'R'):
    case opcode('C', 'S'):
        number(q, end, r.a);
        break;
    default:
        break;
    }
    return r;
}

// The lines of a block of the file, whole: a line cut by the block's end
// starts the next block.
struct Block {
    std::vector<char> data;
    size_t size = 0;
    std::vector<Record> records;
    bool last = false;
};

// Reads the file block by block; the line cut by a block's end is carried
// to the start of the next.
class BlockReader {
public:
    explicit BlockReader(int in) : in(in) {}

    // Fills `block` with the next whole lines; false at the end of the file.
    bool read(Block &block) {
        if (ended)
            return false;
        if (block.data.size() < readBlock + carry.size())
            block.data.resize(readBlock + carry.size());
        if (!carry.empty())
            std::memcpy(block.data.data(), carry.data(), carry.size());
        size_t size = carry.size();
        carry.clear();
        for (;;) {
            if (size == block.data.size())
                block.data.resize(block.data.size() * 2); // a line longer than a block
            const ssize_t got = ::read(in, block.data.data() + size, block.data.size() - size);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                fail("can't read", "the trace");
            }
            if (got == 0) {
                ended = true;
                break;
            }
            size += size_t(got);
            const void *nl = memrchr(block.data.data(), '\n', size);
            if (nl != nullptr) {
                const size_t whole = size_t(static_cast<const char *>(nl) - block.data.data()) + 1;
                carry.assign(block.data.data() + whole, block.data.data() + size);
                size = whole;
                break;
            }
        }
        block.size = size;
        block.last = ended;
        return size > 0;
    }

    static constexpr size_t readBlock = 1 << 20;

private:
    int in;
    bool ended = false;
    std::vector<char> carry;
};

// Hands the records of the block's lines, in order, to `take`.
template <class Take> void forEachRecord(const Block &block, Take take) {
    const char *base = block.data.data();
    const char *p = base;
    const char *stop = base + block.size;
    while (p < stop) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(stop - p)));
        const char *end = nl != nullptr ? nl + 1 : stop;
        take(lex(base, p, end));
        p = end;
    }
}

void lexBlock(Block &block) {
    block.records.clear();
    forEachRecord(block, [&block](const Record &r) { block.records.push_back(r); });
}

class Floor {
public:
    Floor(std::string prefix, uint64_t limit) : prefix(std::move(prefix)), limit(limit) {
        out.reset(new char[outBlock]);
        threads.push_back({0, {}});
    }

    // One thread: each line is read and applied in turn.
    void run(int in) {
        BlockReader reader(in);
        Block block;
        openPart();
        while (reader.read(block)) {
            const char *base = block.data.data();
            forEachRecord(block, [this, base](const Record &r) { apply(r, base); });
        }
        finish();
    }

    // `lexers` threads read the records of blocks ahead; this thread applies
    // them in the order of the file.
    void runParallel(int in, unsigned lexers) {
        const size_t slots = 2 * size_t(lexers) + 2;
        std::vector<Block> blocks(slots);
        std::vector<int> state(slots, free_); // per slot
        std::vector<uint64_t> sequence(slots, 0);
        uint64_t nextRead = 0;    // sequence number of the next block read
        uint64_t nextApplied = 0; // ... applied
        bool readEnded = false;
        std::mutex mutex;
        std::condition_variable changed;
        BlockReader reader(in);

        // Each lexer reads the next block of the file itself (under the lock,
        // so the blocks come in order) and then reads its records outside it.
        auto lexer = [&]() {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                // The slot of the next block, once its last block is applied.
                changed.wait(lock, [&] { return readEnded || state[nextRead % slots] == free_; });
                if (readEnded)
                    return;
                const size_t slot = size_t(nextRead % slots);
                state[slot] = reading;
                const bool got = reader.read(blocks[slot]);
                if (!got) {
                    state[slot] = free_;
                    readEnded = true;
                    changed.notify_all();
                    return;
                }
                sequence[slot] = nextRead++;
                if (blocks[slot].last)
                    readEnded = true;
                lock.unlock();
                lexBlock(blocks[slot]);
                lock.lock();
                state[slot] = lexed;
                changed.notify_all();
            }
        };
        std::vector<std::thread> pool;
        for (unsigned k = 0; k < lexers; ++k)
            pool.emplace_back(lexer);
        startWriter();

        openPart();
        for (;;) {
            const size_t slot = size_t(nextApplied % slots);
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] {
                    return (state[slot] == lexed && sequence[slot] == nextApplied) ||
                           (readEnded && nextApplied == nextRead);
                });
                if (state[slot] != lexed || sequence[slot] != nextApplied)
                    break;
            }
            const Block &block = blocks[slot];
            for (const Record &r : block.records)
                apply(r, block.data.data());
            {
                std::lock_guard<std::mutex> lock(mutex);
                state[slot] = free_;
                ++nextApplied;
            }
            changed.notify_all();
        }
        for (std::thread &t : pool)
            t.join();
        finish();
    }

private:
    static constexpr size_t outBlock = 1 << 20;
    enum { free_, reading, lexed };

    void finish() {
        closePart();
        stopWriting();
        size_t calls = 0;
        for (const Thread &t : threads)
            calls += t.calls.size();
        std::printf("parts=%u lines=%llu live=%zu open=%zu unknown-receivers=%llu\n", part,
                    (unsigned long long)lines, instances.size(), calls,
                    (unsigned long long)unknownReceivers);
    }

    void apply(const Record &r, const char *base) {
        ++lines;
        switch (r.op) {
        case opcode('T', 'M'):
            time = uint64_t(r.a) << 32 | r.b;
            break;
        case opcode('N', 'I'):
            instances.insert(r.b, r.a);
            break;
        case opcode('D', 'I'):
            instances.erase(r.a);
            break;
        case opcode('M', 'E'):
            if (r.b != 0 && !instances.find(r.b))
                ++unknownReceivers;
            threads[current].calls.push_back({block, r.a, r.b});
            break;
        case opcode('M', 'R'): {
            // The latest open call of the model; one-way messages above it
            // are never answered.
            std::vector<Call> &calls = threads[current].calls;
            for (size_t k = calls.size(); k-- > 0;)
                if (calls[k].model == r.a && calls[k].block == block) {
                    calls.resize(k);
                    break;
                }
            break;
        }
        case opcode('C', 'S'):
            block = r.a;
            break;
        case opcode('T', 'I'):
            // The thread and its state: 1 is the one that runs now.
            if (r.b == 1)
                selectThread(r.a);
            break;
        default:
            break;
        }
        append(base + r.offset, r.length);
        if (partBytes > limit)
            cut();
    }

    void selectThread(uint32_t id) {
        for (size_t k = 0; k < threads.size(); ++k)
            if (threads[k].id == id) {
                current = k;
                return;
            }
        threads.push_back({id, {}});
        current = threads.size() - 1;
    }
    void append(const char *p, size_t n) {
        partBytes += n;
        while (n > 0) {
            const size_t room = outBlock - used;
            const size_t k = n < room ? n : room;
            std::memcpy(out.get() + used, p, k);
            used += k;
            p += k;
            n -= k;
            if (used == outBlock)
                flush();
        }
    }

    static char *decimal(char *p, uint32_t v) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            *p++ = digits[--n];
        return p;
    }

    void appendLine(const char *op, uint32_t a, uint32_t b) {
        char text[32];
        char *p = text;
        *p++ = op[0];
        *p++ = op[1];
        *p++ = ' ';
        p = decimal(p, a);
        *p++ = ' ';
        p = decimal(p, b);
        *p++ = '\n';
        append(text, size_t(p - text));
    }

    void cut() {
        closePart();
        openPart();
        append("NT\n", 3);
        instances.forEach([this](uint32_t dynamicId, uint32_t staticId) {
            appendLine("NI", staticId, dynamicId);
        });
        for (Thread &t : threads) {
            appendLine("TI", t.id, 0);
            // One-way calls are never answered: those whose receiver is gone
            // are dropped here, so that the stacks follow the live context.
            size_t kept = 0;
            for (const Call &c : t.calls) {
                if (c.receiver != 0 && !instances.find(c.receiver))
                    continue;
                t.calls[kept++] = c;
                appendLine("ME", c.model, c.receiver);
            }
            t.calls.resize(kept);
        }
        appendLine("TM", uint32_t(time >> 32), uint32_t(time));
    }

    void openPart() {
        ++part;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%04u.tdf", part);
        const std::string name = prefix + suffix;
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            fail("can't write", name);
        partBytes = 0;
    }

    // Hands the filled buffer to the writing thread, if there is one, and
    // goes on with a free one.
    void flush(bool closeAfter = false) {
        if (!behind) {
            writeAll(fd, out.get(), used, part);
            if (closeAfter && close(fd) != 0)
                fail("can't close part", std::to_string(part));
            used = 0;
            return;
        }
        std::unique_lock<std::mutex> lock(writeMutex);
        jobs.push_back({fd, part, std::move(out), used, closeAfter});
        writeChanged.notify_all();
        writeChanged.wait(lock, [this] { return !spare.empty(); });
        out = std::move(spare.back());
        spare.pop_back();
        used = 0;
    }

    void closePart() { flush(true); }

    static void writeAll(int fd, const char *p, size_t n, unsigned part) {
        while (n > 0) {
            const ssize_t w = write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fail("can't write part", std::to_string(part));
            }
            p += w;
            n -= size_t(w);
        }
    }

    // The writing thread of -j: the kernel's copy of the parts, off the
    // thread that keeps the context, as kelsplit does it.
    void startWriter() {
        behind = true;
        for (int k = 0; k < 2; ++k)
            spare.emplace_back(new char[outBlock]);
        writer = std::thread([this] {
            std::unique_lock<std::mutex> lock(writeMutex);
            for (;;) {
                writeChanged.wait(lock, [this] { return !jobs.empty() || stopWriter; });
                if (jobs.empty())
                    return;
                Job job = std::move(jobs.front());
                jobs.pop_front();
                lock.unlock();
                writeAll(job.fd, job.data.get(), job.size, job.part);
                if (job.closeAfter && close(job.fd) != 0)
                    fail("can't close part", std::to_string(job.part));
                lock.lock();
                spare.push_back(std::move(job.data));
                writeChanged.notify_all();
            }
        });
    }

    void stopWriting() {
        if (!behind)
            return;
        {
            std::lock_guard<std::mutex> lock(writeMutex);
            stopWriter = true;
        }
        writeChanged.notify_all();
        writer.join();
    }

    struct Job {
        int fd;
        unsigned part;
        std::unique_ptr<char[]> data;
        size_t size;
        bool closeAfter;
    };
    bool behind = false;
    std::thread writer;
    std::mutex writeMutex;
    std::condition_variable writeChanged;
    std::deque<Job> jobs;
    std::vector<std::unique_ptr<char[]>> spare;
    bool stopWriter = false;

    std::string prefix;
    uint64_t limit;
    std::unique_ptr<char[]> out;
    size_t used = 0;
    uint64_t partBytes = 0;
    unsigned part = 0;
    int fd = -1;
    uint64_t lines = 0;
    uint64_t time = 0;
    uint32_t block = 0;
    uint64_t unknownReceivers = 0;
    InstanceTable instances;
    std::vector<Thread> threads;
    size_t current = 0; // index: the vector grows
};

} // namespace

int main(int argc, char **argv) {
    unsigned lexers = 0;
    int first = 1;
    if (argc > 2 && !std::strcmp(argv[1], "-j")) {
        lexers = unsigned(std::strtoul(argv[2], nullptr, 10));
        if (lexers == 0 || lexers > 64) {
            std::fputs("kelsplit-floor: -j takes 1 to 64 threads\n", stderr);
            return 2;
        }
        first = 3;
    }
    const int rest = argc - first;
    if (rest < 2 || rest > 3) {
        std::fputs("Usage: kelsplit-floor [-j N] TDF_FILE PREFIX [LIMIT_KB]\n", stderr);
        return 2;
    }
    const uint64_t limitKb = rest == 3 ? std::strtoull(argv[first + 2], nullptr, 10) : 1000;
    if (limitKb == 0) {
        std::fputs("kelsplit-floor: the limit must be a positive number of KB\n", stderr);
        return 2;
    }
    const int in = open(argv[first], O_RDONLY);
    if (in < 0)
        fail("can't open", argv[first]);
    Floor floor(argv[first + 1], limitKb * 1024);
    if (lexers == 0)
        floor.run(in);
    else
        floor.runParallel(in, lexers);
    close(in);
    return 0;
}
