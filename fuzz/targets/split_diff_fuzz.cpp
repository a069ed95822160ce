// The two split engines side by side: one input is split by the reference
// engine (ReferenceSplitter) and by the product's (split::TDFSplitter), each in an
// emptied scratch directory of its own under the same relative names, and
// everything a user could see of the two runs must be the same byte for byte:
// the exit status, standard output, standard error, and every file left in
// the directory (parts, run log). A difference aborts with the first place
// where the two runs part.
//
// Input: two option bytes, then the TDF text.
//   byte 0, bits 0-2: the size limit in bytes, from `limits`; bit 3 the run
//           log in a directory that does not exist;
//   byte 1: bit 0 no times (-nt), bit 1 verbose (-v), bit 2 -remove_last,
//           bit 3 a run log, bit 4 parts in a directory that does not exist,
//           bits 5-6 the definitions: split.tsf, examples/demo.tsf,
//           split-rich.tsf, or the input's own (the text up to a line "%%",
//           then the TDF text), which the seeds of generated traces and of
//           the end-to-end cases use; bit 7 standard output and error into
//           one file, in the order they were written.
// The configuration is the fixed one of the trace targets together with
// fixtures/split-diff.tcf. SPLIT_DIFF_KEEP=DIR keeps what both runs did.

#include "fuzz_support.h"

#include "base/error.h"
#include "reference/splitter.h"
#include "split/tdfsplit.h"
#include "tcf/resource.h"
#include "tcf/tcf.h"
#include "tdf/tdfreader.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const uint64_t limits[8] = {0, 1, 60, 150, 300, 2000, 8000, 30000};
const char *const fixtureNames[3] = {"split.tsf", "demo.tsf", "split-rich.tsf"};

struct Settings {
    uint64_t limit = 0;
    bool noTime = false;
    bool verbose = false;
    bool removeLast = false;
    bool runLog = false;
    bool missingDirectory = false;
    bool mergedOutput = false;
    bool runLogMissing = false;
    int definitions = 0; // index into fixtureNames, 3 for the input's own
};

std::string describe(const Settings &s) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "limit %llu, times %s, verbose %s, -remove_last %s, run log %s, "
                  "prefix %s, definitions %s%s",
                  (unsigned long long)s.limit, s.noTime ? "off" : "on", s.verbose ? "on" : "off",
                  s.removeLast ? "on" : "off",
                  !s.runLog ? "off" : s.runLogMissing ? "missing/run.log" : "run.log",
                  s.missingDirectory ? "missing/part" : "part",
                  s.definitions < 3 ? fixtureNames[s.definitions] : "the input's own",
                  s.mergedOutput ? ", standard output and error merged" : "");
    return text;
}

TCFConfig *configuration() {
    static std::unique_ptr<TCFConfig> config;
    if (!config) {
        const QByteArray text = fuzzReadFile(fuzzExample("demo.tcf")) + "\n" +
                                fuzzReadFile(fuzzFixture("fuzz.tcf")) + "\n" +
                                fuzzReadFile(fuzzFixture("split-diff.tcf"));
        std::unique_ptr<ResourceNode> tree(
            ResourceNode::readText(text, QStringLiteral("split-diff.tcf"), false));
        config = loadTCF(tree.get());
        fuzzCheck(config != nullptr && config->configurations().size() >= 5 && errorCount == 0,
                  "the configuration of the differential target does not load");
    }
    return config.get();
}

// The descriptors 1 and 2 sent to files of their own for one run, or both to
// the first (`merged`), which shows the order of the two streams as a
// terminal would; the text is read back after the run.
class OutputCapture {
public:
    explicit OutputCapture(bool merged) {
        static int files[2] = {-1, -1};
        std::fflush(stdout);
        std::fflush(stderr);
        for (int k = 0; k < 2; ++k) {
            if (files[k] < 0) {
                char name[] = "/tmp/kelsplit-fuzz-output-XXXXXX";
                files[k] = mkstemp(name);
                fuzzCheck(files[k] >= 0, "cannot create an output capture");
                unlink(name);
            }
            fuzzCheck(ftruncate(files[k], 0) == 0 && lseek(files[k], 0, SEEK_SET) == 0,
                      "cannot reset an output capture");
            mFile[k] = files[k];
            mSaved[k] = dup(k + 1);
            fuzzCheck(mSaved[k] >= 0 && dup2(files[merged ? 0 : k], k + 1) == k + 1,
                      "cannot redirect the program's output");
        }
    }
    ~OutputCapture() { release(); }
    // Ends the capture; returns what went to standard output (0) or error (1).
    void finish(std::string &out, std::string &err) {
        release();
        out = fuzzReadCapture(mFile[0]);
        err = fuzzReadCapture(mFile[1]);
    }

private:
    void release() {
        if (mSaved[0] < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        for (int k = 0; k < 2; ++k) {
            dup2(mSaved[k], k + 1);
            ::close(mSaved[k]);
            mSaved[k] = -1;
        }
    }
    int mFile[2] = {-1, -1};
    int mSaved[2] = {-1, -1};
};

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files; // name -> bytes, "/" after a directory
};

void readDirectory(const std::string &path, const std::string &prefix,
                   std::map<std::string, std::string> &files) {
    DIR *dir = opendir(path.c_str());
    fuzzCheck(dir != nullptr, "cannot list a scratch directory");
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string name = prefix + entry->d_name;
        const std::string child = path + "/" + entry->d_name;
        struct stat info;
        fuzzCheck(lstat(child.c_str(), &info) == 0, "cannot read a file of a scratch directory");
        if (S_ISDIR(info.st_mode)) {
            files[name + "/"] = std::string();
            readDirectory(child, name + "/", files);
        } else {
            const QByteArray bytes = fuzzReadFile(child);
            files[name] = std::string(bytes.constData(), (size_t)bytes.size());
        }
    }
    closedir(dir);
}

// Loads the definitions; false when the program would stop before the split
// (an error in them, or no block).
bool loadDefinitions(TDFReader &reader, const std::string &path) {
    try {
        reader.load(QString::fromStdString(path));
    } catch (const FuzzExit &) {
        return false;
    }
    return errorCount == 0 && !reader.definitionBlocks.isEmpty();
}

template <class Splitter>
Outcome splitWith(FuzzScratch &dir, const Settings &s, const std::string &definitions,
              const uint8_t *tdf, size_t size) {
    // What one run leaves behind in the process must not reach the other:
    // each engine sums what -remove_last deleted over the whole run.
    fuzzBeginInput();
    referenceRemovedBytes = 0;
    dir.clear();
    dir.write("fuzz.tdf", tdf, size);
    // Each run has blocks of its own: a trace marks the blocks and models it
    // uses.
    TDFReader reader(configuration());
    fuzzCheck(loadDefinitions(reader, definitions), "the definitions do not load");

    Outcome outcome;
    {
        OutputCapture capture(s.mergedOutput);
        dir.runInside([&] {
            try {
                Splitter splitter(configuration(), reader.definitionBlocks, "fuzz.tdf",
                                  s.missingDirectory ? "missing/part" : "part", s.limit,
                                  !s.noTime, s.verbose);
                if (s.runLog)
                    splitter.setRunLog(s.runLogMissing ? "missing/run.log" : "run.log");
                splitter.setRemoveLast(s.removeLast);
                splitter.run();
            } catch (const FuzzExit &exit) {
                outcome.status = exit.status;
            }
        });
        capture.finish(outcome.out, outcome.err);
    }
    readDirectory(dir.path(), std::string(), outcome.files);
    return outcome;
}

std::string printable(const std::string &text, size_t from, size_t to) {
    std::string result;
    for (size_t k = from; k < to && k < text.size(); ++k) {
        const unsigned char c = (unsigned char)text[k];
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            result += (char)c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            result += escape;
        }
    }
    return result;
}

// The line of `text` around byte `at`, at most 200 bytes of it.
std::string lineAround(const std::string &text, size_t at) {
    if (at >= text.size())
        return "(end)";
    const size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t begin = (start == std::string::npos || at == 0) ? 0 : start + 1;
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    return printable(text, begin, std::min(end, begin + 200));
}

// Empty when equal; otherwise where the two texts part, by line.
std::string difference(const std::string &what, const std::string &a, const std::string &b) {
    if (a == b)
        return std::string();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const size_t line = 1 + (size_t)std::count(a.begin(), a.begin() + (long)at, '\n');
    char head[300];
    std::snprintf(head, sizeof head, "%s differs at line %zu (byte %zu; sizes %zu and %zu)",
                  what.c_str(), line, at, a.size(), b.size());
    return std::string(head) + "\n  reference: " + lineAround(a, at) + "\n  engine:    " +
           lineAround(b, at);
}

std::string firstDifference(const Outcome &a, const Outcome &b) {
    std::string d;
    if (a.status != b.status)
        d = "exit status: reference " + std::to_string(a.status) + ", engine " +
            std::to_string(b.status);
    if (d.empty())
        d = difference("standard output", a.out, b.out);
    if (d.empty())
        d = difference("standard error", a.err, b.err);
    for (auto ia = a.files.begin(), ib = b.files.begin();
         d.empty() && (ia != a.files.end() || ib != b.files.end());) {
        if (ib == b.files.end() || (ia != a.files.end() && ia->first < ib->first)) {
            d = "file " + ia->first + " written by the reference engine only";
        } else if (ia == a.files.end() || ib->first < ia->first) {
            d = "file " + ib->first + " written by the product's engine only";
        } else {
            d = difference("file " + ia->first, ia->second, ib->second);
            ++ia;
            ++ib;
        }
    }
    if (d.empty())
        return d;
    // The end of standard error often says why.
    if (a.err != b.err || a.status != b.status)
        d += "\n  reference standard error ends: " +
             lineAround(a.err, a.err.empty() ? 0 : a.err.size() - 1) +
             "\n  engine standard error ends:    " +
             lineAround(b.err, b.err.empty() ? 0 : b.err.size() - 1);
    return d;
}

// With SPLIT_DIFF_KEEP=DIR, what each engine did is written to DIR/reference
// and DIR/engine (the files, and status, stdout, stderr), to study a
// difference.
void keep(const Outcome &outcome, const char *engineName) {
    const char *root = std::getenv("SPLIT_DIFF_KEEP");
    if (root == nullptr)
        return;
    const std::string dir = std::string(root) + "/" + engineName;
    mkdir(root, 0777);
    mkdir(dir.c_str(), 0777);
    auto put = [&](const std::string &name, const std::string &bytes) {
        if (FILE *file = std::fopen((dir + "/" + name).c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    };
    put("status", std::to_string(outcome.status) + "\n");
    put("stdout", outcome.out);
    put("stderr", outcome.err);
    for (const auto &file : outcome.files) {
        if (file.first.back() == '/')
            mkdir((dir + "/" + file.first).c_str(), 0777);
        else
            put(file.first, file.second);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    Settings s;
    s.limit = limits[data[0] & 7];
    s.noTime = (data[1] & 1) != 0;
    s.verbose = (data[1] & 2) != 0;
    s.removeLast = (data[1] & 4) != 0;
    s.runLog = (data[1] & 8) != 0;
    s.missingDirectory = (data[1] & 16) != 0;
    s.definitions = (data[1] >> 5) & 3;
    s.mergedOutput = (data[1] & 128) != 0;
    s.runLogMissing = (data[0] & 8) != 0;
    data += 2;
    size -= 2;

    fuzzBeginInput();
    static FuzzScratch reference;
    static FuzzScratch product;
    static FuzzScratch own;
    std::string definitions;
    if (s.definitions < 3) {
        definitions = s.definitions == 1 ? fuzzExample("demo.tsf")
                                         : fuzzFixture(fixtureNames[s.definitions]);
    } else {
        // The input's own definitions, up to a line "%%".
        const uint8_t *end = data;
        const uint8_t *last = data + size;
        while (end < last && !(last - end >= 3 && std::memcmp(end, "%%\n", 3) == 0 &&
                               (end == data || end[-1] == '\n')))
            ++end;
        if (end == last)
            return 0;
        own.clear();
        own.write("own.tsf", data, (size_t)(end - data));
        definitions = own.path() + "/own.tsf";
        size -= (size_t)(end + 3 - data);
        data = end + 3;
        StderrCapture quiet; // their messages are not what is compared
        TDFReader reader(configuration());
        if (!loadDefinitions(reader, definitions))
            return 0; // the program would stop before splitting
    }

    const Outcome a = splitWith<ReferenceSplitter>(reference, s, definitions, data, size);
    const Outcome b = splitWith<split::TDFSplitter>(product, s, definitions, data, size);
    keep(a, "reference");
    keep(b, "engine");
    const std::string d = firstDifference(a, b);
    if (!d.empty())
        fuzzCheck(false, ("the two engines differ (" + describe(s) + ")\n" + d).c_str());
    return 0;
}
