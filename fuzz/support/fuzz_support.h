#ifndef KELSPLIT_FUZZ_SUPPORT_H
#define KELSPLIT_FUZZ_SUPPORT_H

// Shared harness of the fuzz targets. The same target sources are linked
// either with libFuzzer (fuzz/CMakeLists.txt, clang) or with replay_main.cpp
// (tests/robustness, the normal build), which feeds them stored inputs.

#include <cstddef>
#include <cstdint>
#include <string>

// What exitProgram throws instead of ending the process, so that one input's
// fatal error ends only that input.
struct FuzzExit {
    int status;
};

// Installs the throwing exit handler once; call it first in every input.
// Also resets the process-wide state a run leaves behind (the error count,
// -remove_last and the bytes the product's engine removed under it; a target
// that runs the reference engine resets that engine's total itself, so that
// the other targets need none of the reference).
void fuzzBeginInput();

// A scratch directory of this process, emptied by clear(). Inputs that name
// files of their own (option files, parts) see it as their working directory
// while runInside runs, and the fuzzer's own directory afterwards.
class FuzzScratch {
public:
    FuzzScratch();
    const std::string &path() const { return mPath; }
    // Removes everything inside the directory (not the directory itself).
    void clear();
    // Writes `size` bytes to `name` inside the directory.
    void write(const char *name, const uint8_t *data, size_t size);
    // Calls fn() with the scratch directory as working directory.
    template <typename Fn> void runInside(Fn fn) {
        enter();
        try {
            fn();
        } catch (...) {
            leave();
            throw;
        }
        leave();
    }

private:
    void enter();
    void leave();
    std::string mPath;
    std::string mHome;
};

// Collects what the code under test writes on file descriptor 2 during one
// input, when the process has handed its own diagnostics elsewhere (libFuzzer
// with -close_fd_mask=2 or 3, and the replay driver do): then standard error
// is /dev/null outside the inputs. Otherwise nothing is captured and
// `active()` is false.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    bool active() const { return mActive; }
    // Bytes written since construction (empty when not active).
    std::string text();

private:
    bool mActive = false;
    int mSaved = -1;
    int mFile = -1;
};

// Everything written to the file open as `fd` (a capture of output).
std::string fuzzReadCapture(int fd);

class QByteArray;
// The bytes of a file that must exist (a fixture, a part just written).
QByteArray fuzzReadFile(const std::string &path);

class TCFConfig;
// The fixed configuration of the trace targets (examples/demo.tcf and
// fuzz/fixtures/fuzz.tcf),
// loaded once.
TCFConfig *fuzzConfiguration();
// Paths of a file of fuzz/fixtures and of examples/.
std::string fuzzFixture(const char *name);
std::string fuzzExample(const char *name);

// Aborts with a message when `condition` is false: a broken property is a
// finding like a crash.
void fuzzCheck(bool condition, const char *what);

#endif
