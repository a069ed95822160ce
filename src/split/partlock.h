#ifndef KELSPLIT_SPLIT_PARTLOCK_H
#define KELSPLIT_SPLIT_PARTLOCK_H

#include <QByteArray>

// One run at a time writes the parts of a prefix. The lock is an advisory
// flock on the file <prefix>.lock beside the parts: no part name ends that
// way, and two prefixes in one directory do not hold each other up. A run
// removes the lock file when it ends, by error or not, so that it leaves only
// its parts; a run killed outright (SIGKILL) leaves it behind, empty, and the
// next run on the prefix takes it over and removes it.
class PartLock {
public:
    PartLock() = default;
    ~PartLock() { release(); }
    PartLock(const PartLock &) = delete;
    PartLock &operator=(const PartLock &) = delete;

    // False when another run holds the lock. Where the lock file cannot be
    // made (the directory does not exist, or may not be written), the run
    // goes on without a lock: its first part meets the same obstacle and
    // reports it.
    bool take(const QByteArray &prefix);
    // Removes the lock file (unless it holds something: then it is not ours)
    // and lets the lock go.
    void release();

    static QByteArray fileName(const QByteArray &prefix) { return prefix + ".lock"; }

private:
    static void exitCleanup(void *lock);

    int fd = -1;
    QByteArray name;
    int cleanupHandle = 0;
};

#endif
