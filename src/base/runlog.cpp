#include "base/runlog.h"

#include "base/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

uint64_t fileSize(const char *path) {
    FILE *file = std::fopen(path, "r");
    // A directory opens for reading here, but it is no file to measure.
    struct stat info;
    if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        file = nullptr;
    }
    if (file == nullptr) {
        writeLocal8Bit(stderr, fillArgs(translate("Error", "Error: can't open file \"%1\"\n",
                                                  "%1 is a file name"),
                                        path));
        exitProgram(1);
    }
    if (fseeko(file, 0, SEEK_END) != 0) {
        const int err = errno;
        std::fclose(file);
        writeLocal8Bit(
            stderr, fillArgs(translate("Error", "Error: unable to seek at the end of file (%1)\n",
                                       "%1 is a system-dependent message"),
                             std::strerror(err)));
        exitProgram(1);
    }
    const off_t position = ftello(file);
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

void appendRunLog(const char *logFile, const char *kind, const char *fileName) {
    if (logFile == nullptr)
        return;
    passOutputBarrier();
    FILE *file = std::fopen(logFile, "a");
    if (file == nullptr) {
        writeLocal8Bit(stderr, fillArgs(translate("Error", "Error: can't open log file \"%1\"\n",
                                                  "%1 is a file name"),
                                        logFile));
        exitProgram(1);
    }
    // A line that does not reach the disk would make the log lie about the parts.
    const bool written = std::fprintf(file, "%s %s\n", kind, fileName) >= 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        writeLocal8Bit(stderr, fillArgs(translate("Error", "Error: can't write file \"%1\".\n",
                                                  "%1 is a file name"),
                                        logFile));
        exitProgram(1);
    }
}
