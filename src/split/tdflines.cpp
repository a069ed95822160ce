#include "split/tdflines.h"

#include "tdf/tdfreader.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t maxLine = (size_t)TDFLineReader::maxLine;
// Bytes after the data of a block that the line-feed scan (64 at a time)
// and the copies by 16 bytes may read; zeroed, so that they are defined.
constexpr size_t slack = 64;
// What readString's text can grow to in the written form: a byte of an
// invalid sequence becomes a replacement character of three.
constexpr size_t roomCapacity = 3 * maxLine + slack;

size_t align16(size_t n) {
    return (n + 15) & ~size_t(15);
}

// The most an entry of a line of `length` bytes can take: a token needs a
// byte of the line but the End token, and the room of its strings at most
// three bytes per byte.
size_t worstEntry(size_t length) {
    const size_t tokens = std::min<size_t>(TDFLineSource::maxTokens, length);
    return sizeof(TDFLineSource::Header) + tokens * sizeof(TDFLineToken) + align16(3 * length);
}

// The line feeds of 64 bytes as bits.
inline uint64_t lineFeedMask(const char *p) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        mask |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)) << (16 * k);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= (uint64_t)(p[k] == '\n') << k;
    return mask;
#endif
}

// Finds the line feeds of a block 64 bytes at a time: most lines end in the
// bits already at hand. The positions asked for never go back.
class LineFeeds {
public:
    explicit LineFeeds(const char *base) : base(base) {}
    // The first line feed in [from, limit), or null. Reads up to 63 bytes
    // past `limit`.
    const char *find(size_t from, size_t limit) {
        size_t c = from & ~size_t(63);
        if (c != chunk) {
            chunk = c;
            mask = lineFeedMask(base + c);
        }
        uint64_t m = mask & (~uint64_t(0) << (from & 63));
        while (m == 0) {
            c += 64;
            if (c >= limit)
                return nullptr;
            chunk = c;
            m = mask = lineFeedMask(base + c);
        }
        const size_t at = c + (size_t)__builtin_ctzll(m);
        return at < limit ? base + at : nullptr;
    }

private:
    const char *base;
    size_t chunk = ~size_t(0);
    uint64_t mask = 0;
};

// Drops every carriage return right before a line feed, in place; the new
// size. A block never ends between the two.
size_t dropCarriageReturns(char *data, size_t size) {
    char *end = data + size;
    char *r = static_cast<char *>(std::memchr(data, '\r', size));
    if (r == nullptr)
        return size;
    char *w = r;
    while (r < end) {
        // r stands on a carriage return.
        if (r + 1 < end && r[1] == '\n')
            ++r;
        else
            *w++ = *r++;
        char *next = static_cast<char *>(std::memchr(r, '\r', (size_t)(end - r)));
        if (next == nullptr)
            next = end;
        std::memmove(w, r, (size_t)(next - r));
        w += next - r;
        r = next;
    }
    return (size_t)(w - data);
}

// A thread's room to build an entry in, and the strings of a line that are
// written anew, put together before they go after its tokens.
struct Scratch {
    std::unique_ptr<char[]> entryBuffer;
    std::unique_ptr<char[]> roomBuffer;
    size_t used = 0;
    bool any = false; // a string went to the room (even an empty one)

    char *entry() {
        if (!entryBuffer)
            entryBuffer.reset(new char[worstEntry(maxLine) + 16]);
        // 16-byte aligned, for the stores that pass the caches.
        return reinterpret_cast<char *>(((uintptr_t)entryBuffer.get() + 15) & ~uintptr_t(15));
    }
    char *room() {
        if (!roomBuffer)
            roomBuffer.reset(new char[roomCapacity]);
        return roomBuffer.get() + used;
    }
};

void setToken(TDFLineToken &t, size_t start, size_t end, TDFLineToken::Kind kind, uint8_t flags,
              uint32_t first, uint32_t second) {
    t.start = (uint16_t)start;
    t.end = (uint16_t)end;
    t.kind = kind;
    t.flags = flags;
    t.reserved = 0;
    t.string.text = first;
    t.string.length = second;
}

// Whether UTF-8 decoding gives back exactly these bytes: every sequence
// valid, and no byte order mark in front (decoding drops it).
bool decodesToItself(const unsigned char *s, size_t length) {
    if (length >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return false;
    for (size_t i = 0; i < length;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const int n = TDFReader::utf8CharacterLength(s + i);
        if (n == 1)
            return false;
        i += (size_t)n;
    }
    return true;
}

// The written form of the text of valid UTF-8 `s` with escapes: each
// backslash dropped, then one put back before every quote and backslash.
// (Decoded, a backslash takes the character after it unexamined; valid,
// that character's other bytes are no backslash, so the bytes say the same.)
size_t rewriteEscapes(const char *s, size_t length, char *out) {
    char *o = out;
    const char *end = s + length;
    for (const char *r = s; r < end;) {
        if (*r == '\\') {
            if (r[1] == '"' || r[1] == '\\')
                *o++ = '\\';
            *o++ = r[1];
            r += 2;
        } else {
            *o++ = *r++;
        }
    }
    return (size_t)(o - out);
}

// The same for other bytes, by readString's own decoding; whether the
// result is ASCII.
[[gnu::noinline]] size_t rewriteDecoded(const char *s, size_t length, bool escapes, char *out,
                                        bool &ascii) {
    const QByteArray utf8 = TDFReader::decodeUtf8String(s, (qsizetype)length, escapes).toUtf8();
    char *o = out;
    ascii = true;
    for (const char c : utf8) {
        if (c == '"' || c == '\\')
            *o++ = '\\';
        *o++ = c;
        ascii = ascii && (unsigned char)c < 0x80;
    }
    return (size_t)(o - out);
}

// A string token at `p` (a quote) of `text`: false when it is not closed on
// the line; else the token, with `p` where readString leaves the cursor.
bool readStringToken(const char *text, const char *&p, TDFLineToken &t, Scratch &scratch) {
    // Quote and backslash are never part of a multi-byte sequence, so the
    // closing quote is found on the bytes, as readString finds it.
    const char *s = p + 1;
    const char *q = s;
    bool ascii = true;
    bool escapes = false;
    bool verbatim = true; // only quotes and backslashes escaped
    for (;;) {
        const unsigned char c = (unsigned char)*q;
        if (c == '"')
            break;
        if (c == 0)
            return false;
        if (c == '\\') {
            const unsigned char n = (unsigned char)q[1];
            if (n == 0)
                return false;
            escapes = true;
            verbatim = verbatim && (n == '"' || n == '\\');
            ascii = ascii && n < 0x80;
            q += 2;
            continue;
        }
        ascii = ascii && c < 0x80;
        ++q;
    }
    const size_t length = (size_t)(q - s);
    uint8_t flags = ascii ? TDFLineToken::ascii : 0;
    uint32_t at = (uint32_t)(s - text);
    uint32_t size = (uint32_t)length;
    if (!ascii && !decodesToItself((const unsigned char *)s, length)) {
        bool asciiText = false;
        at = (uint32_t)scratch.used;
        size = (uint32_t)rewriteDecoded(s, length, escapes, scratch.room(), asciiText);
        flags = asciiText ? TDFLineToken::ascii : 0;
        scratch.used += size;
        scratch.any = true;
    } else if (!verbatim) {
        at = (uint32_t)scratch.used;
        size = (uint32_t)rewriteEscapes(s, length, scratch.room());
        scratch.used += size;
        scratch.any = true;
    } else {
        flags |= TDFLineToken::verbatim;
    }
    // Past the closing quote and one separator character.
    ++q;
    if (*q != 0)
        q += TDFReader::utf8CharacterLength((const unsigned char *)q);
    setToken(t, (size_t)(p - text), (size_t)(q - text), TDFLineToken::String, flags, at, size);
    p = q;
    return true;
}

// The tokens of a NUL-terminated line of at least two bytes, from the
// opcode on; their count. Strings written anew go to `scratch`, their
// offsets counted from its start.
size_t tokenise(const char *text, TDFLineToken *tokens, Scratch &scratch) {
    const char *p = text + 2;
    size_t count = 0;
    while (count < (size_t)TDFLineSource::maxTokens) {
        TDFReader::skipSpaces(p);
        const char *start = p;
        TDFLineToken &t = tokens[count];
        quint32 value = 0;
        uint8_t flags;
        if (TDFReader::readDecimal(p, value)) {
            flags = TDFLineToken::decimal;
        } else if (*p == 0) {
            setToken(t, (size_t)(p - text), (size_t)(p - text), TDFLineToken::End, 0, 0, 0);
            ++count;
            break;
        } else if (*p == '"') {
            if (!readStringToken(text, p, t, scratch))
                break;
            ++count;
            continue;
        } else if (TDFReader::readHexadecimal(p, value)) {
            flags = TDFLineToken::hexadecimal;
        } else {
            break;
        }
        setToken(t, (size_t)(start - text), (size_t)(p - text), TDFLineToken::Number, flags, value,
                 0);
        ++count;
    }
    return count;
}

// Writes at `entry` the entry of the NUL-terminated line `text`, for the
// place `at` (where it goes in the batch, which the offsets of its strings
// count from); its size.
size_t writeEntry(char *entry, const char *at, const char *text, size_t length, bool nulInside,
                  Scratch &scratch) {
    auto *tokens = reinterpret_cast<TDFLineToken *>(entry + sizeof(TDFLineSource::Header));
    TDFLineSource::Header header = {(uint16_t)length, 0, 0, 0, 0};
    if (nulInside)
        header.flags = TDFLineSource::holdsNul;
    size_t count = 0;
    scratch.used = 0;
    scratch.any = false;
    // Past the opcode, as parseLine takes it; a shorter line has no tokens.
    if (text[0] != 0 && text[1] != 0) {
        count = tokenise(text, tokens, scratch);
        if (scratch.any) {
            char *room = reinterpret_cast<char *>(tokens + count);
            std::memcpy(room, scratch.roomBuffer.get(), scratch.used);
            const uint32_t roomAt = (uint32_t)(at + (room - entry) - text);
            for (size_t k = 0; k < count; ++k)
                if (tokens[k].kind == TDFLineToken::String &&
                    (tokens[k].flags & TDFLineToken::verbatim) == 0)
                    tokens[k].string.text += roomAt;
        }
        // TDFReader::plainTimeLine from the tokens: a decimal number, then
        // a second one right after its separator, or the line's end there.
        if (!nulInside && text[0] == 'T' && text[1] == 'M' && count > 0 &&
            (tokens[0].flags & TDFLineToken::decimal) != 0) {
            const size_t after = tokens[0].end;
            if (count > 1 && tokens[1].start == after &&
                (tokens[1].flags & TDFLineToken::decimal) != 0) {
                header.flags |= TDFLineSource::plainTime;
                header.time = (uint64_t)tokens[0].value << 32 | tokens[1].value;
            } else if (text[after] == 0) {
                header.flags |= TDFLineSource::plainTime;
                header.time = tokens[0].value;
            }
        }
    }
    header.tokenCount = (uint8_t)count;
    header.size = (uint32_t)(sizeof header + count * sizeof(TDFLineToken) + align16(scratch.used));
    std::memcpy(entry, &header, sizeof header);
    return header.size;
}

// Copies an entry built on a thread to the batch past the caches: the
// caller reads it on another core, and stores into lines that core still
// holds would wait for it to give them up (which doubled the threads' time).
void streamEntry(char *to, const char *from, size_t size) {
#if defined(__SSE2__)
    for (size_t k = 0; k < size; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + k),
                         _mm_load_si128(reinterpret_cast<const __m128i *>(from + k)));
#else
    std::memcpy(to, from, size);
#endif
}

} // namespace

// A block of the file and the entries of its lines. The lines stay where
// they were read, ahead of the entries, so that the offsets of strings
// written anew (in the entries) count forward from their line.
struct TDFLineSource::Batch {
    std::unique_ptr<char[]> data;
    char *raw = nullptr;     // the block, with room for a piece and `slack`
    char *entries = nullptr; // 16-byte aligned
    size_t rawSize = 0;
    size_t entriesSize = 0;
    // The block's lines that the entries are of, [rawFrom, rawDone): a
    // block whose entries do not fit is tokenised on by the caller.
    size_t rawFrom = 0;
    size_t rawDone = 0;
    bool last = false;   // the file ended after this block
    bool failed = false; // ... on a read error
};

struct TDFLineSource::Shared {
    Shared(size_t blockBytes, int threads)
        : blockBytes(blockBytes), rawCapacity(std::max(blockBytes, maxLine + 1)),
          entryBytes(std::max(8 * blockBytes, worstEntry(maxLine))),
          batchCount(threads > 0 ? 2 * (size_t)threads + 2 : 1),
          resumeAt(std::max<size_t>(1, batchCount / 2)), batches(batchCount), ready(batchCount, 0) {
        carry.reset(new char[rawCapacity]);
        // Left untouched, the pages of entries that no block fills take no
        // memory.
        const size_t rawRoom = align16(rawCapacity + slack);
        for (Batch &b : batches) {
            b.data.reset(new char[rawRoom + entryBytes + 16]);
            b.raw = b.data.get();
            b.entries =
                reinterpret_cast<char *>(((uintptr_t)b.raw + rawRoom + 15) & ~uintptr_t(15));
        }
    }

    ~Shared() {
        if (wake[0] >= 0) {
            ::close(wake[0]);
            ::close(wake[1]);
        }
        if (file != nullptr)
            std::fclose(file);
    }

    // ---- The file, read by one thread at a time.

    bool open(const QString &name, const QByteArray &nativeName) {
        file = std::fopen((nativeName.isEmpty() ? QFile::encodeName(name) : nativeName).constData(),
                          "r");
        if (file == nullptr)
            return false;
        fd = fileno(file);
        // A pipe may keep a read waiting for ever; close() must still stop
        // the thread in it.
        struct stat st;
        if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && pipe2(wake, O_CLOEXEC) != 0)
            wake[0] = wake[1] = -1;
        return true;
    }

    // Up to `size` bytes of the file; 0 at its end, -1 on an error, -2 when
    // close() interrupted the wait.
    long readSome(char *to, size_t size) {
        if (readFunction)
            return readFunction(fd, to, size);
        for (;;) {
            if (wake[0] >= 0) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
                if (poll(fds, 2, -1) < 0 && errno == EINTR)
                    continue;
                if (fds[1].revents != 0)
                    return -2;
            }
            const ssize_t got = ::read(fd, to, size);
            if (got < 0 && errno == EINTR)
                continue;
            return (long)got;
        }
    }

    // Fills the block of `batch` with the bytes carried from the last one
    // and what the file gives next, cut after the last line feed, after
    // whole pieces of a line longer than a block, or where the file ends. A
    // read that comes back short (a pipe) ends the block at the lines it
    // completed. False when close() interrupted it.
    bool readBlock(Batch &batch) {
        char *data = batch.raw;
        std::memcpy(data, carry.get(), carrySize);
        size_t have = carrySize;
        size_t searched = carrySize; // the carry holds no line feed
        size_t cut;
        for (;;) {
            if (have > searched) {
                if (const void *lf = memrchr(data + searched, '\n', have - searched)) {
                    cut = (size_t)(static_cast<const char *>(lf) - data) + 1;
                    break;
                }
                searched = have;
            }
            if (atEnd) {
                cut = have;
                break;
            }
            // A line longer than a block goes in whole pieces, counted
            // without a carriage return at the end: its line feed may
            // still come.
            const size_t usable = have - (have > 0 && data[have - 1] == '\r' ? 1 : 0);
            if (usable >= maxLine) {
                cut = usable / maxLine * maxLine;
                break;
            }
            const size_t want =
                have < blockBytes ? blockBytes - have : std::min(blockBytes, rawCapacity - have);
            const long got = readSome(data + have, want);
            if (got > 0) {
                have += (size_t)got;
            } else if (got == -2) {
                carrySize = 0;
                return false;
            } else {
                atEnd = true;
                readError = got < 0;
            }
        }
        carrySize = have - cut;
        std::memcpy(carry.get(), data + cut, carrySize);
        batch.last = atEnd && carrySize == 0;
        batch.failed = batch.last && readError;
        batch.rawSize = dropCarriageReturns(data, cut);
        std::memset(data + batch.rawSize, 0, slack);
        return true;
    }

    // ---- Tokenising.

    // Writes the entries of the lines of the batch's block from `from` on,
    // as many as fit. `streamed`: built in `scratch` and stored past the
    // caches, for another core to read.
    void fill(Batch &batch, size_t from, Scratch &scratch, bool streamed) const {
        char *data = batch.raw;
        const size_t size = batch.rawSize;
        char *out = batch.entries;
        size_t used = 0;
        const char *nul = static_cast<const char *>(std::memchr(data + from, 0, size - from));
        LineFeeds feeds(data);
        size_t pos = from;
        while (pos < size) {
            const size_t available = size - pos;
            const size_t window = available < maxLine ? available : maxLine;
            const char *lf = feeds.find(pos, pos + window);
            const size_t length = lf != nullptr ? (size_t)(lf - data) + 1 - pos : window;
            if (used + worstEntry(length) > entryBytes)
                break;
            char *text = data + pos;
            const bool nulInside = nul != nullptr && nul < text + length;
            // The token readers stop at a NUL: one after the line, for the
            // time it is read.
            const char next = text[length];
            text[length] = '\0';
            if (streamed) {
                char *entry = scratch.entry();
                const size_t n = writeEntry(entry, out + used, text, length, nulInside, scratch);
                streamEntry(out + used, entry, n);
                used += n;
            } else {
                used += writeEntry(out + used, out + used, text, length, nulInside, scratch);
            }
            text[length] = next;
            pos += length;
            if (nulInside)
                nul = static_cast<const char *>(std::memchr(data + pos, 0, size - pos));
        }
#if defined(__SSE2__)
        if (streamed)
            _mm_sfence(); // before the batch is handed over
#endif
        batch.entriesSize = used;
        batch.rawFrom = from;
        batch.rawDone = pos;
    }

    // ---- The threads.

    void work() {
        Scratch scratch;
        for (;;) {
            // The threads read in turn: one block each, in file order.
            std::unique_lock<std::mutex> readTurn(turn);
            uint64_t sequence;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Woken only once half of the batches are free again, not
                // for each: a wake-up costs more than the wait.
                if (!stopping && !readEnded && nextRead == consumed + batchCount) {
                    readerWaiting = true;
                    slotFreed.wait(lock, [this] {
                        return stopping || nextRead + resumeAt <= consumed + batchCount;
                    });
                    readerWaiting = false;
                }
                if (stopping || readEnded)
                    return;
                sequence = nextRead++;
            }
            const size_t slot = (size_t)(sequence % batchCount);
            Batch &batch = batches[slot];
            if (!readBlock(batch))
                return;
            const bool last = batch.last;
            if (last) {
                std::lock_guard<std::mutex> lock(mutex);
                readEnded = true;
            }
            readTurn.unlock();

            fill(batch, 0, scratch, true);
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ready[slot] = sequence + 1;
                wake = consumerWaiting && consumed == sequence;
            }
            if (wake)
                batchReady.notify_one();
            if (last)
                return;
        }
    }

    // The caller's next batch, in file order.
    Batch &take() {
        std::unique_lock<std::mutex> lock(mutex);
        const size_t slot = (size_t)(consumed % batchCount);
        if (ready[slot] != consumed + 1) {
            consumerWaiting = true;
            batchReady.wait(lock, [&] { return ready[slot] == consumed + 1; });
            consumerWaiting = false;
        }
        return batches[slot];
    }

    void release() {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++consumed;
            wake = readerWaiting && nextRead + resumeAt == consumed + batchCount;
        }
        if (wake)
            slotFreed.notify_one();
    }

    void start(int count) {
        for (int k = 0; k < count; ++k) {
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                break;
            }
        }
    }

    void stop() {
        if (threads.empty())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        slotFreed.notify_all();
        if (wake[1] >= 0) {
            const char byte = 0;
            while (::write(wake[1], &byte, 1) < 0 && errno == EINTR) {
            }
        }
        for (std::thread &t : threads)
            t.join();
        threads.clear();
    }

    const size_t blockBytes;
    const size_t rawCapacity; // a block: at least a piece and the byte after it
    const size_t entryBytes;  // the entries of a batch
    const size_t batchCount;
    const size_t resumeAt;

    FILE *file = nullptr;
    int fd = -1;
    int wake[2] = {-1, -1}; // written by close() to end a wait in poll
    ReadFunction readFunction;
    std::unique_ptr<char[]> carry; // read, not yet in a block
    size_t carrySize = 0;
    bool atEnd = false;
    bool readError = false;

    std::vector<Batch> batches;  // the one of block n is n % batchCount
    std::vector<uint64_t> ready; // per batch: its block's number + 1 once filled
    Scratch callerScratch;

    std::mutex turn; // the reading turn
    std::mutex mutex;
    std::condition_variable slotFreed;  // the reading thread waits here
    std::condition_variable batchReady; // the caller waits here
    uint64_t nextRead = 0;              // blocks read (numbered from 0)
    uint64_t consumed = 0;              // blocks the caller is done with
    bool readEnded = false;
    bool stopping = false;
    bool readerWaiting = false;
    bool consumerWaiting = false;
    std::vector<std::thread> threads;
};

TDFLineSource::TDFLineSource(int threads, size_t blockBytes)
    : threadCount(std::clamp(threads, 0, maxThreads)),
      blockBytes(std::clamp<size_t>(blockBytes, 1, maxBlockBytes)) {}

TDFLineSource::~TDFLineSource() {
    close();
}

bool TDFLineSource::open(const QString &fileName, const QByteArray &nativeName) {
    close();
    auto s = std::make_unique<Shared>(blockBytes, threadCount);
    if (!s->open(fileName, nativeName))
        return false;
    s->readFunction = readFunction;
    shared = std::move(s);
    ended = readError = false;
    shared->start(threadCount);
    return true;
}

void TDFLineSource::close() {
    if (!shared)
        return;
    shared->stop();
    shared.reset();
    current = nullptr;
    pos = end = nullptr;
    lineAt = nullptr;
    hidden = &spare;
    ended = true;
}

void TDFLineSource::startEntries() {
    pos = current->entries;
    end = pos + current->entriesSize;
    lineAt = current->raw + current->rawFrom;
    aheadPos = pos;
    aheadText = lineAt;
}

const TDFLine *TDFLineSource::nextBatch() {
    // The block may be tokenised on or read again: its bytes as they were.
    *hidden = hiddenByte;
    hidden = &spare;
    for (;;) {
        if (ended)
            return nullptr;
        Shared &s = *shared;
        const bool threaded = !s.threads.empty();
        if (current != nullptr) {
            Batch &b = *current;
            if (b.rawDone < b.rawSize) {
                s.fill(b, b.rawDone, s.callerScratch, false);
                startEntries();
                return next();
            }
            if (b.last) {
                ended = true;
                readError = b.failed;
                pos = end = nullptr;
                return nullptr;
            }
            if (threaded)
                s.release();
            current = nullptr;
        }
        if (threaded) {
            current = &s.take();
        } else {
            if (!s.readBlock(s.batches[0]))
                return nullptr;
            current = &s.batches[0];
            s.fill(*current, 0, s.callerScratch, false);
        }
        startEntries();
        if (pos < end)
            return next();
    }
}
