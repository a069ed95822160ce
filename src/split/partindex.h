#ifndef KELSPLIT_SPLIT_PARTINDEX_H
#define KELSPLIT_SPLIT_PARTINDEX_H

// The index of the parts (-index): a tab-separated file, a header line and
// one row per part, written as each part ends, so that the file is whole
// TSV at any moment, also after an error. Created when the first part
// opens; a run that writes no part leaves none, but for a TDF file left
// whole, whose index holds the header alone.

#include "split/window.h"

#include <QByteArray>

#include <cstdio>

namespace split {

class PartIndex {
public:
    explicit PartIndex(const char *path);
    ~PartIndex();
    PartIndex(const PartIndex &) = delete;
    PartIndex &operator=(const PartIndex &) = delete;

    const QByteArray &path() const { return fileName; }
    // Creates the file with its header, once.
    void begin();
    void add(const PartRow &row);
    // Closes the file; ends the program with status 1 when it could not be
    // written whole.
    void end();

    static const char *header();
    // A field as the index writes it: a backslash before a backslash, and
    // \t, \n, \r for a tab, a line feed and a carriage return.
    static QByteArray field(const QByteArray &bytes);

private:
    void check();
    [[noreturn]] void failed();

    QByteArray fileName;
    FILE *file = nullptr;
    bool broken = false;
    int cleanupHandle = 0;
};

} // namespace split

#endif
