// The line source on arbitrary bytes against TDFLineReader and the token
// readers (line_oracle.h). The first four bytes choose how it reads:
//   0: threads (low two bits, 0 to 3); bit 2: blocks of 64 KB and more
//   1: the block size (1 to 256 bytes, or 64 KB plus 256 times that)
//   2: 0 for whole reads, else reads of at most that many bytes
//   3: 0 for no read error, else a read error after that share (in 256ths)
//      of the rest
// and the rest is the file. With a read error, the expected lines are those
// of the bytes read before it.

#include "fuzz_support.h"
#include "line_oracle.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzBeginInput();
    static FuzzScratch scratch;
    scratch.clear();
    uint8_t choice[4] = {0, 0, 0, 0};
    const size_t header = std::min<size_t>(size, 4);
    std::copy(data, data + header, choice);
    const uint8_t *content = data + header;
    const size_t length = size - header;

    const int threads = choice[0] & 3;
    const size_t block = (choice[0] & 4) != 0 ? 65536 + 256 * (size_t)choice[1] : 1 + choice[1];
    const size_t readSize = choice[2];
    const size_t failAt = choice[3] == 0 ? ~size_t(0) : length * (size_t)(choice[3] - 1) / 255;

    scratch.write("lines.tdf", content, length);
    scratch.write("read.tdf", content, std::min(length, failAt));
    const QString name = QString::fromStdString(scratch.path() + "/lines.tdf");
    OracleReading expected =
        readWithLineReader(QString::fromStdString(scratch.path() + "/read.tdf"));
    fuzzCheck(expected.opened && !expected.failed, "the line reader cannot read a file");
    expected.failed = failAt != ~size_t(0);

    TDFLineSource source(threads, block);
    if (readSize != 0 || failAt != ~size_t(0)) {
        auto done = std::make_shared<size_t>(0);
        source.setReadFunction([done, readSize, failAt](int fd, char *to, size_t n) -> long {
            if (*done >= failAt)
                return -1;
            if (readSize != 0)
                n = std::min(n, readSize);
            n = std::min(n, failAt - *done);
            const ssize_t got = ::read(fd, to, n);
            if (got > 0)
                *done += (size_t)got;
            return (long)got;
        });
    }
    fuzzCheck(source.open(name), "the line source cannot open a file");
    const std::string fault = compareLineSource(source, expected);
    fuzzCheck(fault.empty(), fault.c_str());
    return 0;
}
