#ifndef KELSPLIT_SPLIT_TDFLINES_H
#define KELSPLIT_SPLIT_TDFLINES_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

// A token of a line, read ahead: what the token readers of TDFReader give
// when the cursor stands at `start`.
struct TDFLineToken {
    enum Kind : uint8_t { Number, String, End };
    // Bits of `flags`.
    static constexpr uint8_t decimal = 1;     // Number: read by TDFReader::readDecimal
    static constexpr uint8_t hexadecimal = 2; // Number: read by TDFReader::readHexadecimal
    static constexpr uint8_t ascii = 4;       // String: its text is all ASCII
    // String: its text is the bytes between its quotes in the line itself,
    // so the line's own form is the written form.
    static constexpr uint8_t verbatim = 8;

    uint16_t start; // where the token starts in the line (after the blanks before it)
    uint16_t end;   // where readNumber / readString leave the cursor after it
    Kind kind;
    uint8_t flags;
    uint16_t reserved;
    // Number: `value`, what readNumber gives. String: the text as the part
    // writer writes it between the quotes (UTF-8, a backslash before every
    // '"' and '\\' and no other backslash), at `text` bytes from the line's
    // first byte (in the line, or after it in the batch), `length` bytes.
    // End: the line's NUL; nothing follows.
    union {
        uint32_t value;
        struct {
            uint32_t text;
            uint32_t length;
        } string;
    };
};
static_assert(sizeof(TDFLineToken) == 16, "a token is two words");

struct TDFLine {
    const char *text; // the line, NUL-terminated (the NUL is not counted)
    uint32_t length;  // bytes, as TDFLineReader::next gives them (line feed included if any)
    uint32_t flags;   // TDFLineSource::holdsNul, TDFLineSource::plainTime
    uint64_t time;    // with plainTime: the time of a TM line of the plain form
    const TDFLineToken *tokens;
    uint32_t tokenCount;
    const char *string(const TDFLineToken &t) const { return text + t.string.text; }
};

// The lines of a TDF file as TDFLineReader gives them (the same bytes,
// pieces, NUL flags, end and read error), each with its tokens read ahead
// (TDFLineToken), from the opcode on: blanks skipped, then plain decimal and
// hexadecimal numbers and strings closed on the line, up to the line's end
// (an End token) or to the first token that only the full reading can judge,
// at most maxTokens. A TM line without NUL byte whose time has the plain form
// comes with that time (TDFReader::plainTimeLine).
//
// Threads take turns reading the file, one block at a time cut after a line
// feed (or after whole pieces of a line longer than a block), each into a
// batch of its own, and tokenise their blocks in parallel: per line a header
// and its tokens, then the room of the strings that had to be written anew.
// The lines stay where they were read; the caller takes the batches in file
// order and puts the NUL after each line as it hands it out, so its cost per
// line is a header read. Memory is fixed by the thread count and the block
// size, never by the file: 2 x threads + 2 batches (one without threads),
// each of a block and eight times its size for the entries (at least the
// 257 KB that the largest line may need), touched as they fill.
class TDFLineSource {
public:
    static constexpr uint32_t holdsNul = 1, plainTime = 2;
    // Tokens read ahead per line at most; a line with more (SY lines can
    // hold thousands of numbers) is read on by the full reading.
    static constexpr int maxTokens = 64;
    static constexpr size_t defaultBlockBytes = 128u << 10;
    // Beyond these, more gives nothing but memory (and the offsets of the
    // strings in a batch must fit 32 bits).
    static constexpr int maxThreads = 64;
    static constexpr size_t maxBlockBytes = 16u << 20;

    // threads: the number of tokenising threads (0 to maxThreads); 0 =
    // everything on the caller's thread. Where no thread can be started, it
    // works on the caller's thread, with the same result. blockBytes: the
    // size of the blocks read (1 to maxBlockBytes; tests use small ones to
    // cut lines often).
    explicit TDFLineSource(int threads, size_t blockBytes = defaultBlockBytes);
    ~TDFLineSource();
    TDFLineSource(const TDFLineSource &) = delete;
    TDFLineSource &operator=(const TDFLineSource &) = delete;

    // As TDFLineReader::open: false when the file cannot be opened.
    bool open(const QString &fileName, const QByteArray &nativeName = QByteArray());
    // Stops the threads and closes the file, at any point; safe to call
    // twice and from an exit clean-up on the caller's thread (never while
    // another thread is in next()).
    void close();

    // The next line, valid until the next call; null at the end or after a
    // read error.
    const TDFLine *next() {
        const char *entry = pos;
        if (entry < end) {
            Header header;
            std::memcpy(&header, entry, sizeof header);
            char *text = lineAt;
            // Ahead of the hardware's own fetching: the entries and lines
            // come from other cores.
            __builtin_prefetch(text + 384, 1);
            __builtin_prefetch(entry + 1024);
            char *after = text + header.length;
            char *restore = hidden;
            const char restoreByte = hiddenByte;
            pos = entry + header.size;
            lineAt = after;
            hidden = after;
            hiddenByte = *after;
            line.text = text;
            line.length = header.length;
            line.flags = header.flags;
            line.time = header.time;
            line.tokens = reinterpret_cast<const TDFLineToken *>(entry + sizeof header);
            line.tokenCount = header.tokenCount;
            // The bytes last: a store of a char may alias every member.
            // The NUL after the last line hid this line's first byte.
            *restore = restoreByte;
            *after = '\0';
            return &line;
        }
        return nextBatch();
    }
    // Hands `f(text, tokens, tokenCount)` each line of the batch in hand that
    // comes within `bytes` of entries after the line next() gave last, once:
    // a look ahead, for prefetching what those lines will need. The text is
    // not NUL-terminated yet; only its opcode may be read.
    template <class F> void lookAhead(size_t bytes, F &&f) {
        if (aheadPos < pos) {
            aheadPos = pos;
            aheadText = lineAt;
        }
        const char *limit = end - pos > (ptrdiff_t)bytes ? pos + bytes : end;
        while (aheadPos < limit) {
            Header header;
            std::memcpy(&header, aheadPos, sizeof header);
            f(aheadText, reinterpret_cast<const TDFLineToken *>(aheadPos + sizeof header),
              (uint32_t)header.tokenCount);
            aheadPos += header.size;
            aheadText += header.length;
        }
    }

    // Whether the end came from a read error (TDFLineReader::failed).
    bool failed() const { return readError; }

    // Reads up to `size` bytes of the file open as `fd` into `to`: the count,
    // 0 at the end, -1 on an error. By default read(2); tests and the fuzz
    // target give short reads and read errors. Set before open().
    using ReadFunction = std::function<long(int fd, char *to, size_t size)>;
    void setReadFunction(ReadFunction function) { readFunction = std::move(function); }

    // An entry of a batch: this header, the line's tokens, then the room of
    // its strings; `size` covers it all and keeps entries 16-byte aligned.
    struct Header {
        uint16_t length;
        uint8_t flags;
        uint8_t tokenCount;
        uint32_t size;
        uint64_t time;
    };

private:
    struct Batch;
    struct Shared;

    const TDFLine *nextBatch();
    void startEntries();

    int threadCount;
    size_t blockBytes;
    ReadFunction readFunction;
    std::unique_ptr<Shared> shared;
    Batch *current = nullptr;  // the batch in hand
    const char *pos = nullptr; // its next entry
    const char *end = nullptr;
    char *lineAt = nullptr; // its next line
    const char *aheadPos = nullptr; // lookAhead's next entry, in the same batch
    const char *aheadText = nullptr;
    // The byte that the NUL after the last line hides, and where.
    char *hidden = &spare;
    char hiddenByte = 0;
    char spare = 0;
    TDFLine line{};
    bool ended = true;
    bool readError = false;
};

#endif
