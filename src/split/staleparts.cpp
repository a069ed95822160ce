/*
 * Settles files that a shorter rerun leaves behind its own last part. One scan of the prefix's
 * directory yields the candidates in number order; each is then either kept or, when cleaning is
 * asked for, tested and removed. The outcomes gather in lists that keep that order, and each list
 * becomes one message naming a single file or the first and last of several. No state outlives a
 * call, and the file system is read afresh for each test.
 */
#include "split/staleparts.h"

#include "base/console.h"
#include "base/runlog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The number of a part file name's digits, or 0 when they are not written
// as a part's number is. Numbers too long for 64 bits are no part's.
uint64_t partNumberOf(const char *digits, size_t length) {
    // Each number has one accepted spelling: "0012" gives 12 and "12345" gives itself, but "00012"
    // gives 0. The limit of 19 digits keeps the sum below from overflowing, as 9999999999999999999
    // still fits in 64 bits.
    if (length < 4 || length > 19 || (length > 4 && digits[0] == '0'))
        return 0;
    uint64_t number = 0;
    for (size_t k = 0; k < length; ++k) {
        if (digits[k] < '0' || digits[k] > '9')
            return 0;
        number = number * 10 + (uint64_t)(digits[k] - '0');
    }
    return number;
}

// With `followLinks` a link counts as what it points to, without it as the link itself, hence not
// regular. A failed call, as for a dangling link, gives false.
bool isRegularFile(const QByteArray &name, bool followLinks) {
    struct stat info;
    const int got = followLinks ? stat(name.constData(), &info) : lstat(name.constData(), &info);
    return got == 0 && S_ISREG(info.st_mode);
}

// One file, or how many from which to which: the two forms of each message.
void printRange(FILE *stream, const std::vector<QByteArray> &names, const QString &one,
                const QString &several) {
    if (names.empty())
        return;
    // Front and back are the lowest and highest only because callers fill the list in number
    // order. The range may have gaps: parts 4 and 6 print as 2 files, from 4 to 6.
    const QString first = decodeLocal8Bit(names.front().constData());
    if (names.size() == 1)
        writeLocal8Bit(stream, fillArgs(one, first));
    else
        writeLocal8Bit(stream, fillArgs(several, (unsigned long long)names.size(), first,
                                        decodeLocal8Bit(names.back().constData())));
}

} // namespace

std::vector<StalePart> findStaleParts(const QByteArray &prefix, int32_t lastPart) {
    const qsizetype slash = prefix.lastIndexOf('/');
    const QByteArray directoryPart = prefix.left(slash + 1); // "" or "dir/"
    const QByteArray base = prefix.mid(slash + 1);
    // For "out/run" this opens "out", for "/run" the root, and for "run" the current directory.
    // Names are built from `directoryPart` instead, so "run" gains no "./" in front.
    const QByteArray directory =
        slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : prefix.left(slash);

    std::vector<StalePart> found;
    DIR *dir = opendir(directory.constData());
    // A directory that can't be opened counts as one without stale parts.
    if (dir == nullptr)
        return found;
    while (const dirent *entry = readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        const size_t baseLength = (size_t)base.size();
        // The length test must come first: it leaves room for four digits and ".tdf" after the
        // base, so the subtractions here and below can't wrap around.
        if (length < baseLength + 4 + 4 || std::memcmp(entry->d_name, base.constData(), baseLength) != 0 ||
            std::strcmp(entry->d_name + length - 4, ".tdf") != 0)
            continue;
        const uint64_t number = partNumberOf(entry->d_name + baseLength, length - baseLength - 4);
        // Also drops the 0 of a malformed number, since the bound is never below 0.
        if (number <= (uint64_t)std::max(lastPart, 0))
            continue;
        const QByteArray name = directoryPart + entry->d_name;
        if (isRegularFile(name, true))
            found.push_back({number, name});
    }
    closedir(dir);
    // readdir promises no order. No two entries tie, as a number has only one spelling.
    std::sort(found.begin(), found.end(),
              [](const StalePart &a, const StalePart &b) { return a.number < b.number; });
    return found;
}

bool beginsAsPart(const QByteArray &name) {
    FILE *file = std::fopen(name.constData(), "rb");
    if (file == nullptr)
        return false;
    char head[40];
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    static const char opening[] = "NT \"tdfsplit#";
    const size_t openingLength = sizeof opening - 1;
    if (got < openingLength || std::memcmp(head, opening, openingLength) != 0)
        return false;
    size_t k = openingLength;
    while (k < got && head[k] >= '0' && head[k] <= '9')
        ++k;
    // Needs at least one digit, then the quote and line feed at once. For number 12, `k` stops at
    // 15, so 17 bytes must have been read.
    return k > openingLength && k + 1 < got && head[k] == '"' && head[k + 1] == '\n';
}

void settleStaleParts(const QByteArray &prefix, int32_t lastPart, bool clean) {
    const std::vector<StalePart> stale = findStaleParts(prefix, lastPart);
    std::vector<QByteArray> deleted, left;
    for (const StalePart &part : stale) {
        const char *name = part.name.constData();
        if (!clean) {
            left.push_back(part.name);
        } else if (!isRegularFile(part.name, false) || isGuardedInput(name) ||
                   !beginsAsPart(part.name)) {
            left.push_back(part.name);
        } else if (std::remove(name) == 0) {
            deleted.push_back(part.name);
        } else {
            // A failed removal is reported here alone and joins neither list, so the summaries
            // below don't count it.
            writeLocal8Bit(stderr, fillArgs(translate("Warning", "Warning: can't remove file \"%1\"\n",
                                                      "%1 is a file name"),
                                            name));
        }
    }
    if (!clean) {
        printRange(stderr, left,
                   translate("Warning",
                             "Warning: \"%1\", a part file of an earlier split, follows the last "
                             "part of this run: a viewer would chain it to this run's parts "
                             "(-clean deletes it).\n",
                             "%1 is a file name"),
                   translate("Warning",
                             "Warning: %1 part files of an earlier split follow the last part of "
                             "this run, \"%2\" to \"%3\": a viewer would chain them to this "
                             "run's parts (-clean deletes them).\n",
                             "%1 is a number of files, %2 and %3 file names"));
        return;
    }
    printRange(stdout, deleted,
               translate("Verbose Mode", "Deleted \"%1\", a part file of an earlier split (-clean).\n",
                         "%1 is a file name"),
               translate("Verbose Mode",
                         "Deleted %1 part files of an earlier split, \"%2\" to \"%3\" (-clean).\n",
                         "%1 is a number of files, %2 and %3 file names"));
    printRange(stderr, left,
               translate("Warning",
                         "Warning: \"%1\" follows the last part of this run and was not deleted: "
                         "-clean deletes only regular files that begin as a part written by "
                         "kelsplit and are not inputs.\n",
                         "%1 is a file name"),
               translate("Warning",
                         "Warning: %1 files named like parts follow the last part of this run and "
                         "were not deleted, \"%2\" to \"%3\": -clean deletes only regular files "
                         "that begin as a part written by kelsplit and are not inputs.\n",
                         "%1 is a number of files, %2 and %3 file names"));
}
