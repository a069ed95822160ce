// The index of the parts, one row per part, written as each part ends.

#include "split/partindex.h"

#include "base/console.h"

namespace split {

namespace {

QByteArray number(uint64_t n) {
    return QByteArray::number((qulonglong)n);
}

} // namespace

PartIndex::PartIndex(const char *path) : fileName(path) {
    // Closed after the rows that an early end still adds (the engine's own
    // clean-up, registered later, runs first).
    cleanupHandle = addExitCleanup(
        [](void *index) {
            PartIndex *self = static_cast<PartIndex *>(index);
            self->cleanupHandle = 0;
            self->end();
        },
        this);
}

PartIndex::~PartIndex() {
    if (cleanupHandle != 0)
        removeExitCleanup(cleanupHandle);
    if (file != nullptr)
        std::fclose(file);
}

const char *PartIndex::header() {
    return "file\tfirst_line\tlast_line\tfirst_time\tlast_time\ttime_unit\tbytes\tcontext_bytes\t"
           "live_instances\twaiting_messages\n";
}

QByteArray PartIndex::field(const QByteArray &bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

void PartIndex::begin() {
    if (file != nullptr || broken)
        return;
    file = std::fopen(fileName.constData(), "w");
    if (file == nullptr)
        failed();
    std::fputs(header(), file);
    check();
}

void PartIndex::add(const PartRow &row) {
    begin();
    if (file == nullptr)
        return;
    QByteArray line = field(row.file);
    line += '\t';
    if (row.firstLine != 0)
        line += number(row.firstLine) + '\t' + number(row.lastLine);
    else
        line += '\t';
    line += '\t';
    if (row.timed())
        line += number(row.firstTime) + '\t' + number(row.lastTime);
    else
        line += '\t';
    line += '\t' + field(row.unit.toUtf8());
    line += '\t' + number(row.bytes) + '\t' + number(row.contextBytes) + '\t' +
            number(row.instances) + '\t' + number(row.waiting) + '\n';
    std::fwrite(line.constData(), 1, (size_t)line.size(), file);
    check();
}

// Each row on its way at once: a run that ends early keeps whole lines.
void PartIndex::check() {
    if (std::fflush(file) != 0 || std::ferror(file) != 0)
        failed();
}

void PartIndex::end() {
    if (file == nullptr)
        return;
    FILE *closing = file;
    file = nullptr;
    if (std::fclose(closing) != 0)
        failed();
}

void PartIndex::failed() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    // Nothing more is written to it, not even from the clean-ups.
    broken = true;
    writeLocal8Bit(stderr, fillArgs(translate("Error", "Error: can't write file \"%1\".\n",
                                              "%1 is a file name"),
                                    decodeLocal8Bit(fileName.constData())));
    exitProgram(1);
}

} // namespace split
