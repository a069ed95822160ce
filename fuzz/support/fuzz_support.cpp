/*
 * Isolates fuzz inputs that run in one process. fuzzBeginInput comes first: it makes fatal exits
 * throw FuzzExit and zeroes the counters that an earlier input may have changed. FuzzScratch and
 * StderrCapture then give the input a place for files and a record of its messages, while the file
 * and configuration helpers supply fixed data. Failed checks go through fuzzCheck, which writes to
 * the saved diagnosticFd and aborts, so they are not caught as a FuzzExit.
 */
#include "fuzz_support.h"

#include "base/console.h"
#include "base/error.h"
#include "run/kelsplit.h"
#include "split/tdfsplit.h"
#include "tcf/resource.h"
#include "tcf/tcf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The standard error stream as it was when the process started, before the
// fuzzer or the replay driver silenced descriptor 2: broken properties are
// reported there.
const int diagnosticFd = dup(2);

[[noreturn]] void throwingExit(int status) {
    throw FuzzExit{status};
}

// A single write may take fewer bytes than asked: if 4 of 10 go out, the next round starts at text
// + 4 with 6 left. An error or a zero return ends the loop silently, so callers cannot tell that
// the output is short.
void writeAll(int fd, const char *text, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= (size_t)n;
    }
}

void removeTree(const std::string &path, bool removeSelf) {
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const std::string child = path + "/" + entry->d_name;
            struct stat info;
            // lstat does not follow symbolic links, so a link to a directory is unlinked itself
            // and the tree it points to stays untouched.
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                // A directory left without read, write or search permission could not be listed or
                // emptied; restoring them first lets the recursion work.
                chmod(child.c_str(), 0700);
                removeTree(child, true);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    // rmdir accepts only an empty directory, so it has to follow the loop.
    if (removeSelf)
        rmdir(path.c_str());
}

bool isDevNull(int fd) {
    struct stat a, b;
    // Compares device numbers, since a descriptor carries no path to compare.
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && S_ISCHR(a.st_mode) &&
           a.st_rdev == b.st_rdev;
}

} // namespace

void fuzzBeginInput() {
    static bool installed = false;
    if (!installed) {
        setExitHandler(throwingExit);
        installed = true;
    }
    errorCount = 0;
    removeLast = 0;
    split::removedBytes = 0;
}

void fuzzCheck(bool condition, const char *what) {
    if (condition)
        return;
    const char prefix[] = "kelsplit fuzz: property broken: ";
    // sizeof counts the terminating NUL, hence the minus one.
    writeAll(diagnosticFd, prefix, sizeof prefix - 1);
    writeAll(diagnosticFd, what, std::strlen(what));
    writeAll(diagnosticFd, "\n", 1);
    std::abort();
}

FuzzScratch::FuzzScratch() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelsplit-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fuzzCheck(mkdtemp(buffer.data()) != nullptr, "cannot create a scratch directory");
    mPath = buffer.data();
    // The scratch directory goes with the process; an aborted run leaves it
    // under the temporary directory, which is where it belongs.
    static std::vector<std::string> created;
    // Registered with the first directory only; one handler removes them all. The vector is
    // constructed before this registration, so at exit the handler runs before the vector is
    // destroyed.
    if (created.empty())
        std::atexit([] {
            for (const std::string &path : created)
                removeTree(path, true);
        });
    created.push_back(mPath);
}

void FuzzScratch::clear() {
    removeTree(mPath, false);
}

void FuzzScratch::write(const char *name, const uint8_t *data, size_t size) {
    const std::string file = mPath + "/" + name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    fuzzCheck(fd >= 0, "cannot write into the scratch directory");
    writeAll(fd, reinterpret_cast<const char *>(data), size);
    ::close(fd);
}

void FuzzScratch::enter() {
    char here[4096];
    fuzzCheck(getcwd(here, sizeof here) != nullptr, "cannot read the working directory");
    // getcwd gives an absolute path, so leave() can return even if the callback changed directory
    // again.
    mHome = here;
    fuzzCheck(chdir(mPath.c_str()) == 0, "cannot enter the scratch directory");
}

void FuzzScratch::leave() {
    fuzzCheck(chdir(mHome.c_str()) == 0, "cannot leave the scratch directory");
}

StderrCapture::StderrCapture() {
    if (!isDevNull(2))
        return;
    // One file serves all captures of the process. Its name is unlinked at once, but the open
    // descriptor keeps the storage alive.
    static int memory = -1;
    if (memory < 0) {
        char name[] = "/tmp/kelsplit-fuzz-stderr-XXXXXX";
        memory = mkstemp(name);
        fuzzCheck(memory >= 0, "cannot create the standard error capture");
        unlink(name);
    }
    // Truncating does not move the offset; without the seek, the next write would land at the old
    // position and leave zero bytes before it.
    fuzzCheck(ftruncate(memory, 0) == 0 && lseek(memory, 0, SEEK_SET) == 0,
              "cannot reset the standard error capture");
    // Text still buffered belongs to the old destination, so it is flushed before descriptor 2
    // changes.
    std::fflush(stderr);
    mSaved = dup(2);
    fuzzCheck(mSaved >= 0 && dup2(memory, 2) == 2, "cannot redirect standard error");
    mFile = memory;
    mActive = true;
}

StderrCapture::~StderrCapture() {
    if (!mActive)
        return;
    std::fflush(stderr);
    // Puts /dev/null back on descriptor 2; otherwise the next capture would fail the isDevNull
    // test and stay inactive.
    dup2(mSaved, 2);
    ::close(mSaved);
}

std::string StderrCapture::text() {
    if (!mActive)
        return std::string();
    std::fflush(stderr);
    return fuzzReadCapture(mFile);
}

std::string fuzzReadCapture(int fd) {
    // Descriptor 2 shares this offset during a capture. Seeking to the end gives the size and
    // leaves later writes appending, and pread below does not move the offset. An empty file or a
    // failed seek yields an empty string.
    const off_t size = lseek(fd, 0, SEEK_END);
    std::string result(size > 0 ? (size_t)size : 0, '\0');
    if (size > 0)
        fuzzCheck(pread(fd, &result[0], (size_t)size, 0) == size, "cannot read a capture file");
    return result;
}

std::string fuzzFixture(const char *name) {
    return std::string(KELSPLIT_SOURCE_DIR) + "/fuzz/fixtures/" + name;
}

QByteArray fuzzReadFile(const std::string &path) {
    QByteArray bytes;
    FILE *file = std::fopen(path.c_str(), "rb");
    fuzzCheck(file != nullptr, "a file the harness needs is missing");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, (qsizetype)n);
    std::fclose(file);
    return bytes;
}

std::string fuzzExample(const char *name) {
    return std::string(KELSPLIT_SOURCE_DIR) + "/examples/" + name;
}

TCFConfig *fuzzConfiguration() {
    static std::unique_ptr<TCFConfig> config;
    if (!config) {
        // The example's configuration, so that the example's definitions and
        // trace are valid seeds, and the one of the reader tests' fixtures.
        const QByteArray text =
            fuzzReadFile(fuzzExample("demo.tcf")) + "\n" + fuzzReadFile(fuzzFixture("fuzz.tcf"));
        // Compared as a difference, so errors the current input has already counted do not make
        // the load look failed.
        const int errorsBefore = errorCount;
        std::unique_ptr<ResourceNode> tree(
            ResourceNode::readText(text, QStringLiteral("fuzz.tcf"), false));
        config = loadTCF(tree.get());
        fuzzCheck(config != nullptr && config->configurations().size() >= 2 &&
                      errorCount == errorsBefore,
                  "the fixed configuration of the fuzz targets does not load");
    }
    // The static pointer keeps ownership; callers share this object across inputs and must not
    // delete it.
    return config.get();
}
