// kelsplit-gentrace: writes a TCF file, TSF files and a TDF trace of a chosen
// size with the shape of real traces, for benchmarks and examples.
//
// The trace keeps its own model of what the reader will know after every line
// (current block, current instance, current thread, the call stack of every
// thread, the live instances), so that every record it writes is valid and
// every return finds its message. It writes only records that the split
// accepts: no loops, no deletion of all instances, no triggers, no glyphs, no
// definition blocks and no new-trace records inside the TDF file.
//
// Output is a pure function of the options and the seed: the random numbers
// come from a generator of our own, never from the standard distributions,
// whose results differ between library implementations.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- random

class Random {
public:
    // Takes four successive splitMix outputs as the state. splitMix maps different counter values
    // to different words, so at most one word can be zero. The generator would stay stuck on an
    // all-zero state, so seed 0 works like any other seed.
    explicit Random(uint64_t seed) {
        uint64_t x = seed;
        for (uint64_t &word : s)
            word = splitMix(x);
    }

    // One step of xoshiro256**. The result comes from s[1] before the state moves, and each xor
    // below uses words that the lines above it have already changed, so these lines can't be
    // reordered without changing every later number and with it the generated files.
    uint64_t next() {
        const uint64_t result = rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }

    // Uniform in [0, n); n > 0.
    uint32_t below(uint32_t n) { return uint32_t(((next() >> 32) * uint64_t(n)) >> 32); }
    // Uniform in [lo, hi].
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    // True with probability permille / 1000.
    bool chance(uint32_t permille) { return below(1000) < permille; }

private:
    // k must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined for a
    // 64-bit value. The callers pass 7 and 45.
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    // Advances x through the reference, so that repeated calls with the same variable give a
    // sequence; the constructor relies on this to get four different words from one seed.
    static uint64_t splitMix(uint64_t &x) {
        uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    uint64_t s[4];
};

// ---------------------------------------------------------------- output

// A large buffer in front of the file: the generator must write gigabytes at
// disk speed, so records are assembled with a few byte copies each.
class Out {
public:
    Out() : buf(new char[capacity]) {}
    // close() has to run before the buffer goes, because it still writes out what the buffer
    // holds. Its result is lost here, so a caller that must know whether the file is complete
    // calls close() itself first.
    ~Out() {
        close();
        delete[] buf;
    }

    bool open(const std::string &path) {
        name = path;
        file = std::fopen(path.c_str(), "wb");
        if (!file)
            std::fprintf(stderr, "kelsplit-gentrace: can't write %s: %s\n", path.c_str(),
                         std::strerror(errno));
        return file != nullptr;
    }

    // May be called again: once the file is closed it returns true at once, so the destructor does
    // not repeat an error message. fclose stands first in the condition so that the file is closed
    // even when an earlier write has failed.
    bool close() {
        if (!file)
            return true;
        flush();
        const bool ok = std::fclose(file) == 0 && !failed;
        file = nullptr;
        if (!ok)
            std::fprintf(stderr, "kelsplit-gentrace: can't write %s\n", name.c_str());
        return ok;
    }

    // Counts the bytes still in the buffer too. Trace::run compares this with the wanted size
    // after every event, and the total alone would lag behind by up to 4 MB.
    uint64_t written() const { return total + used; }

    void put(char c) {
        if (used == capacity)
            flush();
        buf[used++] = c;
    }
    // A piece is never split over two flushes: if it does not fit in the rest of the buffer, the
    // buffer is emptied first. So n may be at most `capacity`.
    void put(const char *s, size_t n) {
        if (used + n > capacity)
            flush();
        std::memcpy(buf + used, s, n);
        used += n;
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    void put(const std::string &s) { put(s.data(), s.size()); }

    // Plain decimal.
    void dec(uint64_t v) {
        // The digits are made from the last to the first, filling tmp from its end. The largest
        // 64-bit value has 20 digits, so 24 bytes are enough; the do loop runs at least once, so 0
        // is written as "0".
        char tmp[24];
        char *p = tmp + sizeof tmp;
        do {
            *--p = char('0' + v % 10);
            v /= 10;
        } while (v);
        put(p, size_t(tmp + sizeof tmp - p));
    }

    // The notation of trace numbers: decimal below one million, above that
    // hexadecimal with an 'h' suffix and a leading 0 before a letter digit.
    void num(uint32_t v) {
        // 999999 is written as it is, while 1000000 is f4240 in hexadecimal and becomes "0f4240h".
        // 16777216 becomes "1000000h", where the suffix alone tells it from the decimal number.
        if (v < 1000000) {
            dec(v);
            return;
        }
        static const char digits[] = "0123456789abcdef";
        // The longest result has ten characters: a leading 0, eight digits and the suffix.
        char tmp[12];
        char *p = tmp + sizeof tmp;
        *--p = 'h';
        uint32_t x = v;
        do {
            *--p = digits[x & 15];
            x >>= 4;
        } while (x);
        // Keeps the first character of every number a decimal digit.
        if (*p >= 'a')
            *--p = '0';
        put(p, size_t(tmp + sizeof tmp - p));
    }

    // A string token; quotes and backslashes are escaped.
    void str(const char *s) {
        // The text ends at its first zero byte, also for the std::string overload, which passes
        // c_str(). A note such as user "admin" logged in is written with a backslash before each
        // inner quote.
        put('"');
        for (; *s; ++s) {
            if (*s == '"' || *s == '\\')
                put('\\');
            put(*s);
        }
        put('"');
    }
    void str(const std::string &s) { str(s.c_str()); }

private:
    // A failed write is only remembered here and reported by close(). The total grows all the
    // same, so written() goes on rising and the loops in Trace::run that wait for a size still end
    // when the disk is full.
    void flush() {
        if (used && file && std::fwrite(buf, 1, used, file) != used)
            failed = true;
        total += used;
        used = 0;
    }

    static constexpr size_t capacity = size_t(4) << 20;
    char *buf;
    size_t used = 0;
    uint64_t total = 0;
    FILE *file = nullptr;
    bool failed = false;
    std::string name;
};

// ---------------------------------------------------------------- options

struct Options {
    std::string outDir = ".";
    std::string base = "bench";
    // Applies to the TDF file alone; the TCF and TSF files come on top. The default is 5242880
    // bytes.
    uint64_t size = uint64_t(5) << 20;
    uint64_t seed = 1;
    // Must not exceed maxAlive: targets are drawn with between(minAlive, maxAlive), whose range
    // would wrap around otherwise. parseOptions checks it.
    uint32_t minAlive = 200;
    uint32_t maxAlive = 1000;
    uint32_t maxDepth = 200;
    uint32_t threads = 4;
    uint32_t blocks = 6;
    uint32_t tsfFiles = 2;
    uint32_t idLength = 2;
    uint32_t switchRate = 4;
    uint32_t deepShare = 150;
    // At least 1, because 0 stands for "no instance" in the records and in Trace::at. The upper
    // bound of 4026531840 leaves 268435456 identifiers before 32 bits run out.
    uint32_t firstId = 1000;
    bool stats = false;
};

void usage(FILE *to) {
    std::fputs("Usage: kelsplit-gentrace [options]\n"
               "Writes BASE.tcf, BASE_1.tsf .. BASE_N.tsf and BASE.tdf into a directory.\n"
               "  -o, --out DIR        output directory (default .)\n"
               "  -n, --name BASE      base name of the files (default bench)\n"
               "  -s, --size SIZE      size of the TDF file: bytes, or with K, M, G, T\n"
               "                       (powers of 1024), e.g. 5M, 1G, 4G (default 5M)\n"
               "      --seed N         seed of the random choices (default 1)\n"
               "      --min-alive N    fewest live instances once the trace is under way\n"
               "                       (default 200)\n"
               "      --max-alive N    most live instances (default 1000)\n"
               "      --max-depth N    deepest call stack of a thread (default 200)\n"
               "      --threads N      number of threads, 1 to 64 (default 4)\n"
               "      --blocks N       number of definition blocks, 1 to 64 (default 6)\n"
               "      --tsf-files N    number of TSF files the blocks go to (default 2)\n"
               "      --id-length N    identification values per block, 1 to 9 (default 2)\n"
               "      --switch-rate N  thread switches per 1000 events (default 4)\n"
               "      --deep N         per 1000 depth targets of a thread, how many are drawn\n"
               "                       up to --max-depth rather than up to 12 (default 150)\n"
               "      --first-id N     identifier of the first dynamic instance, at most\n"
               "                       4026531840 (default 1000;\n"
               "                       from 1000000 on every identifier is written in\n"
               "                       hexadecimal, as addresses would be)\n"
               "      --stats          print the deepest stack and the most live instances\n"
               "  -h, --help           this text\n",
               to);
}

// Sets `value` only on success, so a default stays in place after a bad argument. "5M" is read as
// 5 with a scale of 1048576 and gives 5242880; "5MB" fails, because one suffix letter must end the
// text.
bool parseNumber(const char *text, uint64_t &value, bool allowSuffix) {
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would make
    // a good number look bad.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || end == text || *text == '-')
        return false;
    uint64_t scale = 1;
    if (allowSuffix && *end) {
        switch (*end) {
        case 'k':
        case 'K':
            scale = uint64_t(1) << 10;
            break;
        case 'm':
        case 'M':
            scale = uint64_t(1) << 20;
            break;
        case 'g':
        case 'G':
            scale = uint64_t(1) << 30;
            break;
        case 't':
        case 'T':
            scale = uint64_t(1) << 40;
            break;
        default:
            return false;
        }
        ++end;
    }
    // Tests for overflow without causing it, with v checked first to avoid a division by zero.
    // "16777216T" would be exactly 2^64: UINT64_MAX / v is 2^40 - 1, less than the scale of 2^40,
    // so it is refused, while "16777215T" still fits.
    if (*end || (v && scale > UINT64_MAX / v))
        return false;
    value = uint64_t(v) * scale;
    return true;
}

// Goes through the arguments once, a later value replacing an earlier one. The checks between two
// options wait until the loop is over, so the order in which the options are given does not
// matter.
bool parseOptions(int argc, char **argv, Options &o) {
    struct Count {
        const char *name;
        // A pointer to the member to set, so that one piece of code serves all the counts. It fits
        // 32-bit members only, which is why the 64-bit size and seed are handled apart from the
        // table.
        uint32_t Options::*field;
        uint32_t lo, hi;
    };
    // A new count needs a row here, a member in Options and a line in usage(). The lower bound
    // matters: several of these values end up as the argument of Random::below, which needs more
    // than 0.
    static const Count counts[] = {
        {"--min-alive", &Options::minAlive, 1, 1000000},
        {"--max-alive", &Options::maxAlive, 1, 1000000},
        {"--max-depth", &Options::maxDepth, 1, 100000},
        {"--threads", &Options::threads, 1, 64},
        {"--blocks", &Options::blocks, 1, 64},
        {"--tsf-files", &Options::tsfFiles, 1, 64},
        {"--id-length", &Options::idLength, 1, 9},
        {"--switch-rate", &Options::switchRate, 0, 1000},
        {"--deep", &Options::deepShare, 0, 1000},
        {"--first-id", &Options::firstId, 1, 0xf0000000u},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            std::exit(0);
        }
        if (a == "--stats") {
            o.stats = true;
            continue;
        }
        // Every option from here on takes a value. An unknown option in last place also ends up
        // here, before its name is looked at, hence the two causes in the message.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kelsplit-gentrace: unknown option or missing value: %s\n",
                         a.c_str());
            return false;
        }
        const char *v = argv[++i];
        if (a == "-o" || a == "--out") {
            o.outDir = v;
            continue;
        }
        if (a == "-n" || a == "--name") {
            o.base = v;
            continue;
        }
        const bool isSize = a == "-s" || a == "--size";
        if (isSize || a == "--seed") {
            if (!parseNumber(v, isSize ? o.size : o.seed, isSize)) {
                std::fprintf(stderr, "kelsplit-gentrace: bad value for %s: %s\n", a.c_str(), v);
                return false;
            }
            continue;
        }
        const Count *c = counts;
        const Count *const last = counts + sizeof counts / sizeof *counts;
        while (c != last && a != c->name)
            ++c;
        if (c == last) {
            std::fprintf(stderr, "kelsplit-gentrace: unknown option: %s\n", a.c_str());
            return false;
        }
        uint64_t n = 0;
        // The range is checked on the 64-bit number, before it is narrowed for the member.
        // 4294967297 would otherwise turn into 1 and pass.
        if (!parseNumber(v, n, false) || n < c->lo || n > c->hi) {
            std::fprintf(stderr, "kelsplit-gentrace: %s needs a number from %u to %u\n", c->name,
                         c->lo, c->hi);
            return false;
        }
        o.*(c->field) = uint32_t(n);
    }
    // Also catches a single option that clashes with a default: --min-alive 2000 alone is refused,
    // since maxAlive is still 1000.
    if (o.minAlive > o.maxAlive) {
        std::fprintf(stderr, "kelsplit-gentrace: --min-alive is above --max-alive\n");
        return false;
    }
    // Blocks are dealt out to the files in turn, so any file beyond the number of blocks would get
    // none.
    if (o.tsfFiles > o.blocks)
        o.tsfFiles = o.blocks;
    return true;
}

// ---------------------------------------------------------------- vocabulary

const char *const moduleNames[] = {
    "net", "db", "ui", "core", "io", "auth", "cache", "sched", "codec", "store", "http", "log",
};
const char *const classNames[] = {
    "Server", "Client", "Socket", "Session", "Parser",  "Buffer", "Worker",  "Queue",
    "Timer",  "Logger", "Cache",  "Pool",    "Request", "Reply",  "Channel", "Handler",
};
// These words must match the instance_type ids that writeTcf defines, because writeBlock puts them
// in the IN records.
const char *const typeNames[] = {"task", "server", "object", "socket"};
const char *const methodNames[] = {
    "open",  "close",    "read",     "write",  "connect", "accept", "send",     "receive",
    "parse", "flush",    "lookup",   "insert", "remove",  "update", "lock",     "unlock",
    "wait",  "schedule", "run",      "start",  "stop",    "get",    "set",      "init",
    "reset", "handle",   "dispatch", "encode", "decode",  "commit", "rollback", "poll",
};
const char *const textLines[] = {
    "buffer full",   "retrying",  "cache miss", "timeout",     "connection lost", "checksum ok",
    "queue drained", "slow path", "fast path",  "state saved", "lock contention", "end of stream",
};
// The entries are plain text; Out::str adds the escapes when a note is written. The path below,
// for example, holds single backslashes in memory and double ones in the trace.
const char *const noteLines[] = {
    "entering critical section",
    "payload of 512 bytes",
    "user \"admin\" logged in",
    "path C:\\data\\in.bin",
    "state: ready",
    "retry 3 of 5",
    "nothing to do",
    "high water mark reached",
    "fallback to defaults",
    "session restored",
};
const char *const argLines[] = {
    "(fd=3)", "(size=4096)",     "(key=\"id\")",          "(n=17, flags=0x2)",
    "()",     "(timeout=250ms)", "(path=\"/var/spool\")", "(retries=2)",
};
const char *const threadNames[] = {
    "main", "io-worker", "scheduler", "net-rx", "net-tx", "timer", "gc", "ui",
};
// The counts follow the arrays, so a word can be added without touching other code. It does shift
// what the random draws select, so the same seed then gives other files.
const uint32_t nModules = sizeof moduleNames / sizeof *moduleNames;
const uint32_t nClasses = sizeof classNames / sizeof *classNames;
const uint32_t nTypes = sizeof typeNames / sizeof *typeNames;
const uint32_t nMethods = sizeof methodNames / sizeof *methodNames;
const uint32_t nTextLines = sizeof textLines / sizeof *textLines;
const uint32_t nNoteLines = sizeof noteLines / sizeof *noteLines;
const uint32_t nArgLines = sizeof argLines / sizeof *argLines;
const uint32_t nThreadNames = sizeof threadNames / sizeof *threadNames;
// Must equal the number of styles in writeTcf, whose ids run from 1 to 4, because ST records draw
// a style from 1 to nStyles.
const uint32_t nStyles = 4;

// Identifier ranges inside one block (one namespace per block).
const uint32_t firstModelId = 101;
// Has to stay above the model numbers. makeBlocks gives a block at most 30 ordinary models and
// three special ones, so these end at 133.
const uint32_t firstTextId = 201;

// ---------------------------------------------------------------- definitions

struct Block {
    std::vector<uint32_t> ident;  // identification values
    uint32_t staticInstances = 0; // ids 1 .. staticInstances
    uint32_t methods = 0;         // ordinary models firstModelId .. firstModelId + methods - 1
    uint32_t ctorModel = 0;       // "create": creates its receiver
    uint32_t dtorModel = 0;       // "~destroy": precedes the deletion
    uint32_t eventModel = 0;      // "event": one-way, never returned
    uint32_t texts = 0;           // ids firstTextId .. firstTextId + texts - 1
};

// Settles the numbers and ranges of each block before any file is written. The TSF files and the
// trace both work from this one result, and that is what makes an identifier used in the trace
// exist in the definitions.
std::vector<Block> makeBlocks(const Options &o, Random &rnd) {
    std::vector<Block> blocks(o.blocks);
    for (uint32_t b = 0; b < o.blocks; ++b) {
        Block &k = blocks[b];
        // The first value is b + 1, so no two blocks share an identification even with --id-length
        // 1. The later values add length, not uniqueness.
        for (uint32_t v = 0; v < o.idLength; ++v)
            k.ident.push_back(v == 0 ? b + 1 : v == 1 ? 20261218 + 7 * b : rnd.between(1, 999));
        k.staticInstances = rnd.between(8, 16);
        k.methods = rnd.between(16, 30);
        // The three special models follow the ordinary ones directly. With 16 methods the ordinary
        // models are 101 to 116, then come 117, 118 and 119, and a draw from firstModelId +
        // below(methods) can't hit them.
        k.ctorModel = firstModelId + k.methods;
        k.dtorModel = k.ctorModel + 1;
        k.eventModel = k.ctorModel + 2;
        k.texts = rnd.between(6, 12);
    }
    return blocks;
}

// Fixed text except for the identification length. The ids of styles, instance types and thread
// states in it are used as constants by writeBlock and Trace, so a change here needs the same
// change there.
bool writeTcf(const Options &o, const std::string &path) {
    Out out;
    if (!out.open(path))
        return false;
    out.put("# Configuration of the traces written by kelsplit-gentrace.\n"
            "tcf {\n"
            "    name = \"bench\"\n"
            "    id_length = ");
    // Must match the number of values that makeBlocks puts into `ident`, since writeIdent writes
    // them all.
    out.dec(o.idLength);
    out.put(
        "\n"
        "    control_flow = NESTED\n"
        "    comment = \"generated benchmark traces\"\n"
        "    public_name = \"Benchmark\"\n"
        "    display_world_actor = true\n"
        "    loop_naming = (\"Loop %1 (x%2)\", LOOP_ID, LOOP_REPEAT)\n"
        "\n"
        "    style {\n"
        "        name = \"plain\"\n"
        "        id = 1\n"
        "        text { color = rgb(0, 0, 0)  font = \"Helvetica\"  size = 10 }\n"
        "        background { color = rgb(255, 255, 255) }\n"
        "        line { color = rgb(0, 0, 0)  style = SOLID_LINE  arrow = PLAIN_ARROW }\n"
        "    }\n"
        "    style {\n"
        "        name = \"call\"\n"
        "        id = 2\n"
        "        text { style = BOLD }\n"
        "        line { color = rgb(0, 0, 255)  arrow = OPEN_ARROW }\n"
        "    }\n"
        "    style {\n"
        "        name = \"return\"\n"
        "        id = 3\n"
        "        line { color = rgb(0, 128, 0)  style = DASH_LINE  arrow = HALF_ARROW }\n"
        "    }\n"
        "    style {\n"
        "        name = \"alert\"\n"
        "        id = 4\n"
        "        text { color = rgb(200, 0, 0)  style = (BOLD, UNDERLINE) }\n"
        "        background { color = rgb(255, 240, 240) }\n"
        "    }\n"
        "\n"
        "    default_style {\n"
        "        world = 1\n"
        "        instance { title = 1  activated = 2  desactivated = 1  delete = 4  note = 1 }\n"
        "        message { body = 2  return = 3  note = 1 }\n"
        "        synchronisation = 4\n"
        "        action = 1\n"
        "        time = 1\n"
        "        loop { start = 1  end = 1 }\n"
        "    }\n"
        "\n"
        "    instance_type { id = task  icon_tag = \"task.png\"  naming = (\"%1#%2\", STATIC_NAME, "
        "D_OCCURENCE) }\n"
        "    instance_type { id = server  style = 2 }\n"
        "    instance_type { id = object  control_flow = FLAT }\n"
        "    instance_type { id = socket  icon_tag = \"socket.png\"  naming = (\"%1@%2\", "
        "STATIC_NAME, D_OCCURENCE) }\n"
        "\n"
        "    thread_state { id = 1  name = \"running\"  is_active_state = true }\n"
        "    thread_state { id = 2  name = \"blocked\" }\n"
        "    thread_state { id = 3  name = \"waiting\" }\n"
        "\n"
        "    glyph { id = 1  name = \"failed call\"  icon_tag = \"fail.png\"  type = CALL_FAILED "
        "}\n"
        "}\n");
    return out.close();
}

// Puts a space before each value, so callers write what precedes the list without a trailing
// space, as in "ID", "SI 1" or "SF 1".
void writeIdent(Out &out, const Block &k) {
    for (uint32_t v : k.ident) {
        out.put(' ');
        out.num(v);
    }
}

// Writes one definition block from DB to ED. SI, ST and LK lines are written ahead of the IN, MS
// or TX line they belong to. It draws from the shared generator, so the order in which blocks are
// written affects the rest of the output.
void writeBlock(Out &out, const std::vector<Block> &blocks, uint32_t b, Random &rnd) {
    const Block &k = blocks[b];
    const char *module = moduleNames[b % nModules];
    out.put("DB \"bench\"\nID");
    writeIdent(out, k);
    out.put("\nSO ");
    out.str(std::string("src/") + module + "/" + module + ".cpp");
    out.put(' ');
    out.dec(1765000000u + 86400u * b);
    out.put(" \"txt\"\n");
    for (uint32_t i = 1; i <= k.staticInstances; ++i) {
        // The parent is drawn from the instances already written, 1 to i - 1, so a reference
        // points backwards and no cycle can arise. The first instance has no earlier one and is
        // handled below.
        if (i > 1 && rnd.chance(150)) {
            // The next instance is part of an earlier one of this block.
            out.put("SI ");
            out.dec(rnd.between(1, i - 1));
            out.put('\n');
        } else if (i == 1 && b > 0) {
            // The first instance of later blocks belongs to the first block's.
            out.put("SI 1");
            writeIdent(out, blocks[0]);
            out.put('\n');
        }
        if (rnd.chance(200)) {
            out.put("ST ");
            out.dec(rnd.between(1, nStyles));
            out.put('\n');
        }
        out.put("IN ");
        out.str(typeNames[(b + i) % nTypes]);
        out.put(' ');
        out.dec(i);
        out.put(' ');
        out.str(std::string(classNames[(b * 5 + i) % nClasses]) + (i > nClasses ? "2" : ""));
        out.put('\n');
    }
    // The three extra rounds give the special models, recognised by their ids. An ordinary name is
    // shifted by three places per block: in block 2, model 101 takes methodNames[6], "send".
    for (uint32_t m = 0; m < k.methods + 3; ++m) {
        const uint32_t id = firstModelId + m;
        if (m < k.methods && rnd.chance(100)) {
            out.put("LK ");
            out.dec(rnd.between(1, 99));
            out.put('\n');
        }
        out.put("MS ");
        out.dec(id);
        out.put(' ');
        if (id == k.ctorModel)
            out.str("create");
        else if (id == k.dtorModel)
            out.str("~destroy");
        else if (id == k.eventModel)
            out.str("event");
        else
            out.str(std::string(methodNames[(m + 3 * b) % nMethods]) + (m >= nMethods ? "2" : ""));
        out.put('\n');
    }
    for (uint32_t t = 0; t < k.texts; ++t) {
        if (t == 0) {
            // A string link stays pending until a text takes it.
            out.put("LK ");
            out.str(std::string("doc/") + module + ".html");
            out.put('\n');
        }
        out.put("TX ");
        out.dec(firstTextId + t);
        out.put(' ');
        out.str(textLines[(t + b) % nTextLines]);
        out.put('\n');
    }
    out.put("ED\n");
}

// ---------------------------------------------------------------- trace

struct Frame {
    uint32_t model;
    // Needed for the return, since every block numbers its models from 101 and the number alone
    // would be ambiguous.
    uint32_t block;
    uint32_t sender; // dynamic id, 0 for none
    uint32_t target;
};

struct Thread {
    uint32_t tid;
    uint32_t priority;
    std::string name;
    uint32_t root; // the instance that runs the thread; never deleted
    // The depth that step() lets the stack drift towards; it is redrawn from time to time and is
    // not a limit.
    uint32_t targetDepth = 4;
    std::vector<Frame> stack;
    // The instance that acts now in this thread, and so the sender of its next message: the
    // receiver of the innermost open call, or the thread's own instance when no call is open.
    uint32_t top() const { return stack.empty() ? root : stack.back().target; }
};

struct Instance {
    bool alive = false;
    bool root = false;
    // While it is above 0, destroy() leaves the instance alone. push() raises it and ret() lowers
    // it, once for each end of the call.
    uint32_t refs = 0;     // stack frames that name it as sender or target
    // Lets removeAlive() find the entry without a search; valid only while the instance is alive.
    uint32_t alivePos = 0; // index in Trace::alive
};

// Each event method first writes the selection lines the reader needs, then the time and optional
// attributes, then the record itself, and last brings the reader fields, the stack and the live
// list up to date. A method that writes a record changing the reader's state without updating
// these fields would make selectBlock or selectInstance leave out a line that is needed.
class Trace {
public:
    Trace(const Options &o, const std::vector<Block> &blocks, Random &rnd, Out &out)
        : o(o), blocks(blocks), rnd(rnd), out(out) {
        nextId = o.firstId;
    }

    // Meant to be called once per object: it writes the head of the trace and adds the threads
    // before the first event.
    void run();

    uint32_t deepestStack = 0;
    uint32_t mostAlive = 0;

private:
    // State the reader will be in after the lines written so far.
    uint32_t readerBlock = UINT32_MAX;
    uint32_t readerCurrent = 0;
    uint32_t readerThread = UINT32_MAX;

    // The high half is not zero from the start, so time records have two significant numbers at
    // once; before the first step they would read "TM 3 1000000".
    uint64_t now = (uint64_t(3) << 32) + 1000000;
    uint64_t heap = 1 << 20;
    uint32_t nextId = 1000;
    // Starts at 1 because call() uses 0 for a message without a call number.
    uint32_t nextCall = 1;
    uint32_t lastBlock = 0;
    uint32_t aliveTarget = 0;
    uint32_t current = 0; // index of the running thread

    const Options &o;
    const std::vector<Block> &blocks;
    Random &rnd;
    Out &out;
    // Filled completely in run() before the first switch. The event methods hold references to its
    // elements, which a later push_back could invalidate.
    std::vector<Thread> threads;
    std::vector<Instance> inst;  // by dynamic id - firstId + 1; slot 0 for id 0 (no instance)
    std::vector<uint32_t> alive; // dynamic ids of live instances
    std::vector<uint32_t> freed; // ids whose instance was deleted, for reuse

    // Gives the entry of an identifier and enlarges the table when needed; with firstId 1000, id
    // 1000 has slot 1. Enlarging can move all entries, so a reference obtained here must not be
    // kept across a call for an id that has no slot yet.
    Instance &at(uint32_t id) {
        const size_t k = id >= o.firstId ? size_t(id - o.firstId) + 1 : 0;
        // Grows by half the present size on top of what is needed, so that ids handed out one
        // after the other do not each cause a copy of the table.
        if (k >= inst.size())
            inst.resize(k + 1 + inst.size() / 2);
        return inst[k];
    }

    void line(const char *opcode) { out.put(opcode, 2); }
    void nl() { out.put('\n'); }

    void selectBlock(uint32_t b) {
        if (readerBlock == b)
            return;
        line("CS");
        out.put(' ');
        // The trace counts blocks from 1, in the order of the SF records that run() writes, while
        // the code counts from 0.
        out.dec(b + 1);
        nl();
        readerBlock = b;
    }

    void selectInstance(uint32_t id) {
        if (readerCurrent == id)
            return;
        line("CI");
        out.put(' ');
        out.num(id);
        nl();
        readerCurrent = id;
    }

    // Most events carry their time, in the reader's two-number form.
    void stamp(uint32_t permille = 900) {
        // The clock advances by at least 1 even when no TM line follows, so the next one written
        // includes the time of the events without a stamp. One step in twenty on average is a long
        // pause.
        now += rnd.chance(50) ? rnd.between(10000, 2000000) : rnd.between(1, 3000);
        if (!rnd.chance(permille))
            return;
        line("TM");
        out.put(' ');
        out.dec(now >> 32);
        out.put(' ');
        out.dec(uint32_t(now));
        nl();
    }

    void maybeStyle(uint32_t permille) {
        if (!rnd.chance(permille))
            return;
        line("ST");
        out.put(' ');
        out.dec(rnd.between(1, nStyles));
        nl();
    }

    void maybeLink(uint32_t permille, const char *what) {
        if (!rnd.chance(permille))
            return;
        line("LK");
        out.put(' ');
        out.str(std::string("doc/") + what + ".html#" + std::to_string(rnd.below(100)));
        nl();
    }

    // Stays with the last block in most cases, so that neighbouring events share a block and few
    // CS lines are needed. A new draw may also give the same block again.
    uint32_t pickBlock() {
        if (rnd.chance(120))
            lastBlock = rnd.below(uint32_t(blocks.size()));
        return lastBlock;
    }

    // Needs a live instance. The threads' own instances guarantee one: they are added before the
    // first step and never deleted.
    uint32_t randomAlive() { return alive[rnd.below(uint32_t(alive.size()))]; }

    // Resets the reference count, which may belong to an earlier owner of a reused id. It must
    // therefore come before the push() of the message that creates the instance, as in
    // construct(), or that reference would be lost.
    void addAlive(uint32_t id) {
        Instance &i = at(id);
        i.alive = true;
        i.refs = 0;
        i.alivePos = uint32_t(alive.size());
        alive.push_back(id);
        if (alive.size() > mostAlive)
            mostAlive = uint32_t(alive.size());
    }

    // Fills the gap with the last entry, so the cost does not depend on the number of instances.
    // Removing 7 from 5, 7, 9 leaves 5, 9, and 9 gets position 1. The reference i stays valid over
    // at(last), because a live id already has its slot.
    void removeAlive(uint32_t id) {
        Instance &i = at(id);
        const uint32_t last = alive.back();
        alive[i.alivePos] = last;
        at(last).alivePos = i.alivePos;
        alive.pop_back();
        i.alive = false;
        freed.push_back(id);
    }

    uint32_t newId() {
        // Like memory addresses, identifiers of deleted instances come back.
        if (!freed.empty() && rnd.chance(500)) {
            // The order of the freed ids has no meaning, so the last one takes the place of the
            // one drawn.
            const uint32_t k = rnd.below(uint32_t(freed.size()));
            const uint32_t id = freed[k];
            freed[k] = freed.back();
            freed.pop_back();
            return id;
        }
        return nextId++;
    }

    void switchThread(uint32_t t) {
        Thread &old = threads[current];
        // False only before the first switch, when the reader knows of no running thread that
        // could block. States 2 and 3 are the blocked and waiting states defined in writeTcf, and
        // state 1 below is the running one.
        if (readerThread == current && rnd.chance(300)) {
            // The running thread blocks, then another one runs.
            line("TI");
            out.put(' ');
            out.dec(old.tid);
            out.put(rnd.chance(500) ? " 2 " : " 3 ");
            out.dec(old.priority);
            nl();
        }
        current = t;
        Thread &th = threads[t];
        line("TI");
        out.put(' ');
        out.dec(th.tid);
        out.put(" 1 ");
        out.dec(th.priority);
        out.put(' ');
        out.str(th.name);
        nl();
        readerThread = t;
    }

    // Counts both ends separately: an instance that calls itself gets two references, and ret()
    // takes both away again.
    void push(const Frame &f) {
        threads[current].stack.push_back(f);
        if (threads[current].stack.size() > deepestStack)
            deepestStack = uint32_t(threads[current].stack.size());
        ++at(f.sender).refs;
        ++at(f.target).refs;
    }

    void declare(uint32_t id, uint32_t b);
    void call(uint32_t target);
    void construct();
    void ret();
    void destroy();
    void oneWay();
    void worldCall();
    void note();
    void sync();
    void action();
    void heapSize();
    void step();
};

// Writes the record but does not enter the instance in the live list; that is left to the caller.
// construct() does so beforehand, while step() and run() do it afterwards, taking the id from
// readerCurrent, which is set at the end here.
void Trace::declare(uint32_t id, uint32_t b) {
    selectBlock(b);
    stamp();
    maybeStyle(60);
    maybeLink(30, "instance");
    line("NI");
    out.put(' ');
    // Static instances are numbered per block, so this number is only right after the selectBlock
    // above.
    out.dec(rnd.between(1, blocks[b].staticInstances));
    out.put(' ');
    out.num(id);
    if (rnd.chance(150)) {
        out.put(' ');
        out.str(std::string(classNames[rnd.below(nClasses)]) + "-" + std::to_string(id));
    }
    nl();
    readerCurrent = id;
}

// Opens a call from the instance now acting to `target` and leaves it on the stack until a later
// ret(). The target may be any live instance, including the sender or one already on the stack.
void Trace::call(uint32_t target) {
    Thread &th = threads[current];
    const uint32_t sender = th.top();
    const uint32_t b = pickBlock();
    const Block &k = blocks[b];
    const uint32_t model = firstModelId + rnd.below(k.methods);
    selectInstance(sender);
    selectBlock(b);
    stamp();
    maybeStyle(80);
    maybeLink(30, "message");
    if (rnd.chance(30)) {
        line("NO");
        out.put(' ');
        out.str(noteLines[rnd.below(nNoteLines)]);
        nl();
    }
    // With a call number the model and the number appear twice: "MC 7 105" is followed by "ME 105
    // 1003 7". Nothing may be written between the two lines.
    uint32_t callId = 0;
    if (rnd.chance(100)) {
        // An asynchronous call, completed by the message right after it.
        callId = nextCall++;
        line("MC");
        out.put(' ');
        out.dec(callId);
        out.put(' ');
        out.num(model);
        if (rnd.chance(300)) {
            out.put(' ');
            out.num(sender);
        }
        nl();
    }
    line("ME");
    out.put(' ');
    out.num(model);
    out.put(' ');
    out.num(target);
    if (callId) {
        out.put(' ');
        out.dec(callId);
    }
    if (rnd.chance(150)) {
        out.put(' ');
        out.str(argLines[rnd.below(nArgLines)]);
    }
    nl();
    readerCurrent = target;
    push(Frame{model, b, sender, target});
}

void Trace::construct() {
    // The creating message makes the receiver; the declaration completes it.
    Thread &th = threads[current];
    const uint32_t sender = th.top();
    const uint32_t b = pickBlock();
    const uint32_t id = newId();
    selectInstance(sender);
    selectBlock(b);
    stamp();
    line("ME");
    out.put(' ');
    out.num(blocks[b].ctorModel);
    out.put(' ');
    out.num(id);
    nl();
    readerCurrent = id;
    // The instance has to be registered before push() counts its reference. The create call stays
    // open like any other, so the new instance can't be deleted until ret() has closed it.
    addAlive(id);
    push(Frame{blocks[b].ctorModel, b, sender, id});
    declare(id, b);
}

// Closes the innermost call of the running thread. The stack must not be empty: step() makes no
// return at depth 0, and the closing loop of run() tests for it.
void Trace::ret() {
    Thread &th = threads[current];
    // A copy, since the frame is still needed after pop_back().
    const Frame f = th.stack.back();
    th.stack.pop_back();
    --at(f.sender).refs;
    --at(f.target).refs;
    // MR names the model alone, so the block of the call has to be current again; other events may
    // have changed it in the meantime.
    selectBlock(f.block);
    stamp();
    maybeStyle(30);
    line("MR");
    out.put(' ');
    out.num(f.model);
    nl();
    readerCurrent = f.sender;
}

void Trace::destroy() {
    // Only an instance that no stack refers to may go: the deletion takes
    // the messages still waiting to or from it out of the trace.
    uint32_t victim = 0;
    // Eight random tries instead of a search through all instances. If they hit only threads' own
    // instances or ones in open calls, the event is dropped without a line.
    for (int tries = 0; tries < 8 && !victim; ++tries) {
        const uint32_t id = randomAlive();
        const Instance &i = at(id);
        if (!i.root && i.refs == 0)
            victim = id;
    }
    if (!victim)
        return;
    // Seven times in ten a "~destroy" call comes first. It is returned at once and so never enters
    // the stack, and the DI record then names its model as a second number.
    if (rnd.chance(700)) {
        Thread &th = threads[current];
        const uint32_t sender = th.top();
        const uint32_t b = pickBlock();
        const uint32_t model = blocks[b].dtorModel;
        selectInstance(sender);
        selectBlock(b);
        stamp();
        line("ME");
        out.put(' ');
        out.num(model);
        out.put(' ');
        out.num(victim);
        nl();
        stamp();
        line("MR");
        out.put(' ');
        out.num(model);
        nl();
        readerCurrent = sender;
        stamp(500);
        maybeStyle(50);
        line("DI");
        out.put(' ');
        out.num(victim);
        out.put(' ');
        out.dec(model);
        nl();
    } else {
        stamp();
        maybeStyle(50);
        line("DI");
        out.put(' ');
        out.num(victim);
        nl();
    }
    // The reader has no current instance after this deletion. With 0 here the next selectInstance
    // writes a CI line, even if the same id has been given to a new instance by then.
    if (readerCurrent == victim)
        readerCurrent = 0;
    removeAlive(victim);
}

// The event message is not pushed, since no return will follow, and it holds no reference, so its
// target can still be deleted. Threads' own instances are left out as targets: they are never
// deleted, so messages waiting there would never be taken out of the trace.
void Trace::oneWay() {
    const uint32_t target = randomAlive();
    if (at(target).root)
        return;
    Thread &th = threads[current];
    const uint32_t b = pickBlock();
    selectInstance(th.top());
    selectBlock(b);
    stamp();
    line("ME");
    out.put(' ');
    out.num(blocks[b].eventModel);
    out.put(' ');
    out.num(target);
    nl();
    readerCurrent = target;
}

// A message to receiver 0, with its return right behind it. As the pair is complete, no frame is
// pushed, and the sender is current again afterwards.
void Trace::worldCall() {
    Thread &th = threads[current];
    const uint32_t b = pickBlock();
    const uint32_t model = firstModelId + rnd.below(blocks[b].methods);
    selectInstance(th.top());
    selectBlock(b);
    stamp();
    line("ME");
    out.put(' ');
    out.num(model);
    out.put(" 0 ");
    out.str(argLines[rnd.below(nArgLines)]);
    nl();
    stamp();
    line("MR");
    out.put(' ');
    out.num(model);
    nl();
    readerCurrent = th.top();
}

void Trace::note() {
    const uint32_t b = pickBlock();
    const uint32_t on = rnd.chance(500) ? threads[current].top() : randomAlive();
    selectBlock(b);
    stamp();
    maybeStyle(50);
    maybeLink(30, "note");
    line("NO");
    out.put(' ');
    // Of 100 notes on average, 60 have text of their own, 20 a text id, 17 an id with a text after
    // it, and 3 an encoded text. The ids belong to the block selected above.
    const uint32_t r = rnd.below(100);
    if (r < 60) {
        out.str(noteLines[rnd.below(nNoteLines)]);
    } else if (r < 80) {
        out.dec(firstTextId + rnd.below(blocks[b].texts));
    } else if (r < 97) {
        out.dec(firstTextId + rnd.below(blocks[b].texts));
        out.put(' ');
        out.str(std::string("at ") + std::to_string(now & 0xffff));
    } else {
        // A note in another text encoding: "caf\xe9 cr\xe8me" in Latin-1.
        out.str("ISO-8859-1");
        out.put(" \"caf\xe9 cr\xe8me\"");
    }
    nl();
    // Written even when this instance is already current. selectInstance would leave the line out
    // then, and the note would not be followed by the instance it is on.
    line("CI");
    out.put(' ');
    out.num(on);
    nl();
    readerCurrent = on;
}

void Trace::sync() {
    const uint32_t b = pickBlock();
    selectBlock(b);
    stamp();
    maybeStyle(100);
    if (rnd.chance(30)) {
        line("SA");
        out.put(' ');
        out.str("checkpoint");
        nl();
        return;
    }
    line("SY");
    out.put(' ');
    if (rnd.chance(500))
        out.dec(firstTextId + rnd.below(blocks[b].texts));
    else
        out.str(textLines[rnd.below(nTextLines)]);
    // The number of draws, not of ids written, as repeated ones are skipped: 1003, 1007, 1003
    // gives two ids. At least one is written, and the upper bound must not exceed the size of
    // `chosen`.
    const uint32_t n = rnd.between(2, 5);
    uint32_t chosen[5];
    uint32_t count = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t id = randomAlive();
        bool seen = false;
        for (uint32_t c = 0; c < count; ++c)
            seen = seen || chosen[c] == id;
        if (seen)
            continue;
        chosen[count++] = id;
        out.put(' ');
        out.num(id);
    }
    nl();
}

void Trace::action() {
    const uint32_t b = pickBlock();
    const uint32_t on = rnd.chance(700) ? threads[current].top() : randomAlive();
    selectBlock(b);
    stamp();
    maybeStyle(50);
    maybeLink(20, "action");
    // Either the id of a text in block b or a literal string; the id form relies on the
    // selectBlock above.
    auto text = [&]() {
        if (rnd.chance(400))
            out.dec(firstTextId + rnd.below(blocks[b].texts));
        else
            out.str(textLines[rnd.below(nTextLines)]);
    };
    if (rnd.chance(800)) {
        line("AC");
        out.put(' ');
        text();
        out.put(' ');
        out.num(on);
        nl();
        return;
    }
    // An action block; the inner one gives the action its text.
    const bool nested = rnd.chance(300);
    line("BA");
    out.put(' ');
    text();
    out.put(' ');
    out.num(on);
    nl();
    // The inner BA and its EA are written together, so the last EA closes the outer block in both
    // cases.
    if (nested) {
        line("BA");
        out.put(' ');
        text();
        out.put(' ');
        out.num(on);
        nl();
        line("EA");
        nl();
    }
    line("EA");
    nl();
}

void Trace::heapSize() {
    // The size falls only while it is above 65536, the largest step down, so the unsigned value
    // can't wrap around. Otherwise it stays the same and is still written.
    if (rnd.chance(500))
        heap += rnd.between(64, 65536);
    else if (heap > 65536)
        heap -= rnd.between(64, 65536);
    line("HS");
    out.put(' ');
    // The high half is written only when it is not 0: 1048576 gives "HS 1048576", and 2^32 + 5
    // gives "HS 1 5".
    if (heap >> 32) {
        out.dec(heap >> 32);
        out.put(' ');
    }
    out.dec(uint32_t(heap));
    nl();
}

void Trace::step() {
    // Adds 1 to threads - 1 to the index, so the thread drawn is never the running one. With four
    // threads and thread 2 running, the candidates are 3, 0 and 1.
    if (threads.size() > 1 && rnd.chance(o.switchRate))
        switchThread((current + 1 + rnd.below(uint32_t(threads.size()) - 1)) %
                     uint32_t(threads.size()));
    Thread &th = threads[current];
    if (rnd.chance(2))
        th.targetDepth = rnd.chance(o.deepShare)
                             ? rnd.between(1, o.maxDepth)
                             : rnd.between(1, o.maxDepth < 12 ? o.maxDepth : 12);
    if (rnd.chance(1))
        aliveTarget = rnd.between(o.minAlive, o.maxAlive);

    const uint32_t depth = uint32_t(th.stack.size());
    const bool growing = alive.size() < aliveTarget;
    // One draw selects the kind of event, each limit below including the shares before it: 70%
    // calls and returns, 13% creations, deletions or events steered by the live target, 3% one-way
    // messages, 1% world calls, 4% notes, 2.5% synchronisations, 2.5% actions and 4% heap sizes.
    const uint32_t r = rnd.below(1000);
    if (r < 700) {
        // Calls and returns drift towards the thread's target depth.
        const uint32_t callShare = depth >= o.maxDepth      ? 0
                                   : depth == 0             ? 1000
                                   : depth < th.targetDepth ? 650
                                                            : 350;
        // The two outer shares are hard rules. 0 at the maximum depth keeps the stack from growing
        // past it, and 1000 at depth 0 means that ret() is never called on an empty stack. Between
        // them, 650 against 350 pulls the depth towards the target.
        if (rnd.chance(callShare)) {
            if (rnd.chance(growing ? 120 : 40) && depth + 1 < o.maxDepth)
                construct();
            else
                call(randomAlive());
        } else {
            ret();
        }
    } else if (r < 790) {
        if (growing)
            declare(newId(), pickBlock()), addAlive(readerCurrent);
        else
            destroy();
    } else if (r < 830) {
        if (!growing)
            destroy();
        else
            oneWay();
    } else if (r < 860) {
        oneWay();
    } else if (r < 870) {
        worldCall();
    } else if (r < 910) {
        note();
    } else if (r < 935) {
        sync();
    } else if (r < 960) {
        action();
    } else {
        heapSize();
    }
}

// The order is fixed by what each part needs: the blocks are announced before records use their
// ids, the threads get their instances before any event asks for a sender or a live instance, and
// the open calls are closed last.
void Trace::run() {
    line("TU");
    out.put(" \"ns\"\n");
    out.put("TS 1\n");
    for (uint32_t b = 0; b < blocks.size(); ++b) {
        line("SF");
        out.put(' ');
        out.dec(b + 1);
        writeIdent(out, blocks[b]);
        nl();
    }
    // After the SF records the last block listed is the current one. With several blocks the first
    // selectBlock(0) therefore writes a CS line, and with a single block it writes none.
    readerBlock = uint32_t(blocks.size()) - 1;
    heapSize();

    // Every thread runs in an instance of its own, declared by the thread.
    for (uint32_t t = 0; t < o.threads; ++t) {
        // Gives thread ids 1, 8, 15 and so on, and priorities 5, 10, 15, 20 in rotation. From the
        // ninth thread on the names repeat with the index added, as in "main-8".
        Thread th;
        th.tid = 1 + t * 7;
        th.priority = 5 + t % 4 * 5;
        th.name = threadNames[t % nThreadNames];
        if (t >= nThreadNames)
            th.name += "-" + std::to_string(t);
        threads.push_back(th);
    }
    for (uint32_t t = 0; t < o.threads; ++t) {
        switchThread(t);
        const uint32_t id = nextId++;
        selectBlock(0);
        stamp(1000);
        line("NI");
        out.put(" 1 ");
        out.num(id);
        out.put(' ');
        out.str(threads[t].name);
        nl();
        readerCurrent = id;
        addAlive(id);
        // Set after addAlive() and never cleared: it keeps destroy() from choosing the instance,
        // so `root` in the thread always names a live one.
        at(id).root = true;
        threads[t].root = id;
    }
    switchThread(0);

    // The program starts by setting up its first objects.
    while (alive.size() < o.minAlive && out.written() < o.size)
        declare(nextId++, pickBlock()), addAlive(readerCurrent);
    // Until this first draw the target is 0; from here on step() compares the number of live
    // instances with it.
    aliveTarget = rnd.between(o.minAlive, o.maxAlive);

    // The size is tested between events, so the file ends somewhat above it: by the rest of the
    // last event and by the returns written below.
    while (out.written() < o.size)
        step();

    // The trace ends with every call returned.
    for (uint32_t t = 0; t < threads.size(); ++t) {
        if (threads[t].stack.empty())
            continue;
        // ret() works on the running thread, so the thread has to be switched in before its calls
        // are closed.
        switchThread(t);
        while (!threads[t].stack.empty())
            ret();
    }
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fputs("kelsplit-gentrace: see kelsplit-gentrace --help\n", stderr);
        return 2;
    }
    // One generator serves the blocks, the TSF files and the trace, in this order. A draw added or
    // removed at any point changes everything that is generated after it.
    Random rnd(o.seed);
    const std::vector<Block> blocks = makeBlocks(o, rnd);
    // The directory must exist already, since fopen does not create it.
    const std::string prefix = o.outDir + "/" + o.base;

    if (!writeTcf(o, prefix + ".tcf"))
        return 1;
    for (uint32_t f = 0; f < o.tsfFiles; ++f) {
        Out out;
        if (!out.open(prefix + "_" + std::to_string(f + 1) + ".tsf"))
            return 1;
        // Deals the blocks out in turn: with 6 blocks and 2 files the first gets blocks 0, 2 and
        // 4, the second 1, 3 and 5. As writeBlock draws random numbers, another --tsf-files value
        // also changes the contents of the blocks and the trace.
        for (uint32_t b = f; b < o.blocks; b += o.tsfFiles)
            writeBlock(out, blocks, b, rnd);
        if (!out.close())
            return 1;
    }
    Out out;
    if (!out.open(prefix + ".tdf"))
        return 1;
    Trace trace(o, blocks, rnd, out);
    trace.run();
    if (o.stats)
        std::fprintf(stderr,
                     "kelsplit-gentrace: %" PRIu64
                     " bytes, deepest stack %u, at most %u live instances\n",
                     out.written(), trace.deepestStack, trace.mostAlive);
    // Writes out the last part of the buffer, so a full disk may show only here; the exit code has
    // to come from this result.
    return out.close() ? 0 : 1;
}
