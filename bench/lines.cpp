// kelsplit-lines: how fast the lines of a TDF file reach the thread that
// takes them, with their tokens read ahead.
//
//   kelsplit-lines [-j N] [--block BYTES] [--readahead | --linereader] FILE
//
// By default the line source (src/split/tdflines.h) with N tokenising
// threads (default 0: all on this thread) and blocks of BYTES; the thread
// takes every line and adds up its tokens (the values of the numbers, the
// lengths of the strings), so that nothing can be left out. --readahead
// takes the lines of the reference engine's read-ahead instead (one thread,
// the plain numbers of each line), --linereader those of TDFLineReader (no
// tokens).
//
// One line goes to standard output:
//   lines=N bytes=N tokens=N sum=N seconds=S MBps=R
// bytes counts the lines' bytes (a CR dropped before a LF is not counted),
// MBps = the file's size / 10^6 / seconds, the time from open to the end.

#include "reference/readahead.h"
#include "split/tdflines.h"
#include "tdf/tdfreader.h"

#include <QFileInfo>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

struct Totals {
    unsigned long long lines = 0, bytes = 0, tokens = 0, sum = 0;
};

bool readSource(const QString &name, int threads, size_t block, Totals &t) {
    TDFLineSource source(threads, block);
    if (!source.open(name))
        return false;
    while (const TDFLine *l = source.next()) {
        ++t.lines;
        t.bytes += l->length;
        t.tokens += l->tokenCount;
        for (uint32_t k = 0; k < l->tokenCount; ++k) {
            const TDFLineToken &token = l->tokens[k];
            t.sum += token.kind == TDFLineToken::String ? token.string.length : token.value;
        }
    }
    return !source.failed();
}

// The lines of ReferenceReadAhead (with the numbers it read ahead) or of
// TDFLineReader.
template <class Reader> bool readLines(const QString &name, Totals &t) {
    Reader reader;
    if (!reader.open(name))
        return false;
    qsizetype length = 0;
    while (reader.next(length) != nullptr) {
        ++t.lines;
        t.bytes += (unsigned long long)length;
        if constexpr (std::is_same_v<Reader, ReferenceReadAhead>) {
            const int count = reader.numbersRead();
            t.tokens += (unsigned long long)count;
            for (int k = 0; k < count; ++k)
                t.sum += reader.numbers()[k].value;
            quint64 time;
            if (reader.plainTime(time))
                t.sum += time;
        }
    }
    return !reader.failed();
}

[[noreturn]] void usage() {
    std::fputs("Usage: kelsplit-lines [-j N] [--block BYTES] [--readahead | --linereader] FILE\n",
               stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
    int threads = 0;
    size_t block = TDFLineSource::defaultBlockBytes;
    enum { source, readahead, linereader } mode = source;
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-j") && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
            if (threads < 0 || threads > 64)
                usage();
        } else if (!std::strcmp(argv[i], "--block") && i + 1 < argc) {
            block = (size_t)std::strtoull(argv[++i], nullptr, 10);
            if (block == 0)
                usage();
        } else if (!std::strcmp(argv[i], "--readahead")) {
            mode = readahead;
        } else if (!std::strcmp(argv[i], "--linereader")) {
            mode = linereader;
        } else if (file == nullptr && argv[i][0] != '-') {
            file = argv[i];
        } else {
            usage();
        }
    }
    if (file == nullptr)
        usage();
    const QString name = QString::fromLocal8Bit(file);
    Totals t;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = mode == source      ? readSource(name, threads, block, t)
                    : mode == readahead ? readLines<ReferenceReadAhead>(name, t)
                                        : readLines<TDFLineReader>(name, t);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "kelsplit-lines: can't read %s\n", file);
        return 1;
    }
    const double size = (double)QFileInfo(name).size();
    std::printf("lines=%llu bytes=%llu tokens=%llu sum=%llu seconds=%.3f MBps=%.0f\n", t.lines,
                t.bytes, t.tokens, t.sum, seconds, seconds > 0 ? size / 1e6 / seconds : 0.0);
    return 0;
}
