/*
 * Measures files, keeps the run from overwriting its own inputs, and appends lines to the run log.
 * guardInput stores the device and inode of an existing input in one process-wide list;
 * refuseOverwrite checks a path against that list and, if asked, against the run log. Inputs
 * therefore have to be guarded before the first check that should know them. A refusal, or a file
 * that can't be measured or logged to, is printed and ends in exitProgram(1).
 */
#include "base/runlog.h"

#include "base/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

uint64_t fileSize(const char *path) {
    FILE *file = std::fopen(path, "r");
    // A directory opens for reading here, but it is no file to measure.
    struct stat info;
    if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        // Null sends a directory down the same path as a file that could not be opened.
        file = nullptr;
    }
    if (file == nullptr) {
        writeLocal8Bit(stderr, fillArgs(translate("Error", "Error: can't open file \"%1\"\n",
                                                  "%1 is a file name"),
                                        path));
        exitProgram(1);
    }
    if (fseeko(file, 0, SEEK_END) != 0) {
        // Saved first, since fclose may change errno before the message is built.
        const int err = errno;
        std::fclose(file);
        writeLocal8Bit(
            stderr, fillArgs(translate("Error", "Error: unable to seek at the end of file (%1)\n",
                                       "%1 is a system-dependent message"),
                             std::strerror(err)));
        exitProgram(1);
    }
    const off_t position = ftello(file);
    // Read before fclose for the same reason; it means something only when position is negative.
    const int err = errno;
    std::fclose(file);
    if (position < 0) {
        writeLocal8Bit(
            stderr, fillArgs(translate("Error", "Error: unable to get current file position (%1)\n",
                                       "%1 is a system-dependent message"),
                             std::strerror(err)));
        exitProgram(1);
    }
    return (uint64_t)position;
}

namespace {

struct FileId {
    dev_t device;
    ino_t inode;
};

std::vector<FileId> &guardedInputs() {
    static std::vector<FileId> inputs;
    return inputs;
}

bool identify(const char *path, FileId &id) {
    struct stat info;
    // stat follows symbolic links, so a link is identified as its target, and a dangling link
    // fails like a missing file.
    if (stat(path, &info) != 0)
        return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

bool operator==(const FileId &a, const FileId &b) {
    return a.device == b.device && a.inode == b.inode;
}

// The directory and the last component of a path.
std::string directoryOf(const std::string &path) {
    // Gives a name that stat can take in each case: "out" for "out/a.tdf", "/" for "/a.tdf" and
    // "." for "a.tdf".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether two paths lead to one file; while neither exists, whether they
// name one entry of one directory (a part that the run log will be).
bool sameFile(const char *a, const char *b) {
    FileId ia, ib;
    const bool hasA = identify(a, ia);
    const bool hasB = identify(b, ib);
    // An existing path and a missing one can't be the same file, so only two missing paths go on
    // to the comparison by name.
    if (hasA || hasB)
        return hasA && hasB && ia == ib;
    FileId da, db;
    // The directories are compared by identity, so "a.tdf" and "./a.tdf" match. If either
    // directory can't be found, the answer is false.
    return lastComponent(a) == lastComponent(b) && identify(directoryOf(a).c_str(), da) &&
           identify(directoryOf(b).c_str(), db) && da == db;
}

[[noreturn]] void refuse(const char *path, const QString &message) {
    writeLocal8Bit(stderr, fillArgs(message, path));
    exitProgram(1);
}

} // namespace

bool isSameFile(const char *a, const char *b) {
    return sameFile(a, b);
}

void guardInput(const char *path) {
    FileId id;
    // A file guarded twice is stored twice, which is harmless because the search stops at the
    // first match.
    if (path != nullptr && identify(path, id))
        guardedInputs().push_back(id);
}

bool isGuardedInput(const char *path) {
    FileId id;
    if (!identify(path, id))
        return false;
    for (const FileId &input : guardedInputs())
        if (input == id)
            return true;
    return false;
}

void refuseOverwrite(const char *path, const char *runLog) {
    if (isGuardedInput(path))
        refuse(path, translate("Error",
                               "Error: can't write file \"%1\": it is one of the input "
                               "files.\n",
                               "%1 is a file name"));
    if (runLog != nullptr && sameFile(path, runLog))
        refuse(path, translate("Error", "Error: can't write file \"%1\": it is the run log.\n",
                               "%1 is a file name"));
}

void appendRunLog(const char *logFile, const char *kind, const char *fileName) {
    if (logFile == nullptr)
        return;
    passOutputBarrier();
    // Only the guarded inputs are checked here. Passing logFile as the run log too would compare
    // it with itself and refuse it.
    refuseOverwrite(logFile);
    FILE *file = std::fopen(logFile, "a");
    if (file == nullptr) {
        writeLocal8Bit(stderr, fillArgs(translate("Error", "Error: can't open log file \"%1\"\n",
                                                  "%1 is a file name"),
                                        logFile));
        exitProgram(1);
    }
    // A line that does not reach the disk would make the log lie about the parts.
    const bool written = std::fprintf(file, "%s %s\n", kind, fileName) >= 0;
    // fprintf may do no more than fill the buffer, so a full disk can show first at fclose. The
    // file is closed whether or not the write succeeded.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        writeLocal8Bit(stderr, fillArgs(translate("Error", "Error: can't write file \"%1\".\n",
                                                  "%1 is a file name"),
                                        logFile));
        exitProgram(1);
    }
}
