#ifndef KELSPLIT_SPLIT_STALEPARTS_H
#define KELSPLIT_SPLIT_STALEPARTS_H

// Part files that an earlier split with the same prefix left after the last
// part of this run. A viewer chains parts by their numbers, so it would show
// them after this run's parts as if they were the rest of the trace.

#include <QByteArray>

#include <cstdint>
#include <vector>

struct StalePart {
    uint64_t number;
    QByteArray name; // as the run names its parts: the prefix, the number, ".tdf"
};

// The files named <prefix><number>.tdf with a number above `lastPart`,
// written as a part's number is ("%04d": four digits with leading zeros,
// more digits without), that are regular files or links to one; in the
// order of their numbers.
std::vector<StalePart> findStaleParts(const QByteArray &prefix, int32_t lastPart);

// Whether the file's first line is the one kelsplit starts a part with,
// NT "tdfsplit#<number>".
bool beginsAsPart(const QByteArray &name);

// Warns, on standard error, about the stale parts after `lastPart`; with
// `clean` deletes instead those that are regular files beginning as parts
// and not inputs of the run, says so on standard output, and warns about the
// others.
void settleStaleParts(const QByteArray &prefix, int32_t lastPart, bool clean);

#endif
