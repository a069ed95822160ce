#include "tdf/tdfoutput.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TDFOutputStream::TDFOutputStream() : buffer(new char[bufferSize]) {}

TDFOutputStream::~TDFOutputStream() {
    close();
    delete[] buffer;
}

bool TDFOutputStream::open(const QByteArray &fileName) {
    close();
    name = fileName;
    used = 0;
    flushed = 0;
    hasFailed = false;
    do {
        fd = ::open(fileName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0;
}

bool TDFOutputStream::flush() {
    if (fd < 0) {
        // Nothing can reach a file that is not open.
        used = 0;
        return !hasFailed;
    }
    if (used == 0)
        return !hasFailed;
    const char *p = buffer;
    size_t left = used;
    while (left > 0 && !hasFailed) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            hasFailed = true;
        } else if (n == 0) {
            hasFailed = true;
        } else {
            p += n;
            left -= (size_t)n;
        }
    }
    // The count goes on as if everything was written, so that the size the
    // engine compares with its limit does not depend on a failure it reports.
    flushed += used;
    used = 0;
    return !hasFailed;
}

void TDFOutputStream::writeSlow(const char *data, size_t n) {
    while (n > 0) {
        if (used == bufferSize)
            flush();
        size_t room = bufferSize - used;
        size_t chunk = n < room ? n : room;
        std::memcpy(buffer + used, data, chunk);
        used += chunk;
        data += chunk;
        n -= chunk;
    }
}

bool TDFOutputStream::close() {
    if (fd < 0)
        return !hasFailed;
    flush();
    if (::close(fd) != 0 && errno != EINTR)
        hasFailed = true;
    fd = -1;
    return !hasFailed;
}
