#include "split/partlock.h"

#include "base/console.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameInode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool PartLock::take(const QByteArray &prefix) {
    release();
    const QByteArray path = fileName(prefix);
    // A run that ends removes the file while it still holds the lock: a run
    // that opened the file before then gets the lock of a file that its name
    // no longer leads to, and tries again with the name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Never written: read access is enough for the lock, and a FIFO of
        // that name does not block the open.
        const int f = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                             0666);
        if (f < 0)
            return true;
        if (flock(f, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(f);
            return err != EWOULDBLOCK;
        }
        struct stat held, named;
        if (fstat(f, &held) == 0 && stat(path.constData(), &named) == 0 && sameInode(held, named)) {
            fd = f;
            name = path;
            cleanupHandle = addExitCleanup(&PartLock::exitCleanup, this);
            return true;
        }
        ::close(f);
    }
    return true;
}

void PartLock::release() {
    if (fd < 0)
        return;
    removeExitCleanup(cleanupHandle);
    // The file is removed while it is still locked (see take), and only when
    // it is the empty file that was locked under that very name: not a link
    // to another file, nor a file that holds something (a run log named so).
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_size == 0 &&
        lstat(name.constData(), &named) == 0 && sameInode(held, named))
        ::unlink(name.constData());
    ::close(fd);
    fd = -1;
}

void PartLock::exitCleanup(void *lock) {
    static_cast<PartLock *>(lock)->release();
}
