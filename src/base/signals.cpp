/*
 * Turns SIGINT, SIGTERM and SIGHUP into an orderly end of the run. The calls come in the order
 * holdInterrupts, installSignalHandling, then deferInterrupts before the first file is written;
 * from then on interruptSignal has to be polled and endInterrupted called. Handler and ordinary
 * code share recordedSignal and writing, and the handler prints a line encoded in advance.
 */
#include "base/signals.h"

#include "base/console.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler touches: lock-free atomics and a line prepared beforehand.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler uses lock-free atomics only");
std::atomic<int> recordedSignal{0};
std::atomic<bool> writing{false};
char earlyLine[1024];
size_t earlyLength = 0;

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : interrupts)
        sigaddset(&set, sig);
    return set;
}

void onInterrupt(int sig) {
    int none = 0;
    // Succeeds only while the value is 0, so the first signal decides the status: SIGINT (2) gives
    // 130.
    recordedSignal.compare_exchange_strong(none, sig);
    if (!writing.load()) {
        // Only async-signal-safe calls from here on.
        const ssize_t written = ::write(STDERR_FILENO, earlyLine, earlyLength);
        (void)written;
        _exit(128 + recordedSignal.load());
    }
}

QString interruptedLine(int32_t lastPart) {
    if (lastPart <= 0)
        return translate("Error", "Error: split interrupted before the first part.\n");
    return fillArgs(translate("Error", "Error: split interrupted after part %1.\n",
                             "%1 is a part number"),
                   (long long)lastPart);
}

} // namespace

void holdInterrupts() {
    const sigset_t set = interruptSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void installSignalHandling() {
    std::signal(SIGPIPE, SIG_IGN);
    const QByteArray line = encodeLocal8Bit(interruptedLine(0));
    // A longer translation is cut to the buffer; the handler writes by length, so no terminator is
    // needed.
    earlyLength = std::min((size_t)line.size(), sizeof earlyLine);
    std::memcpy(earlyLine, line.constData(), earlyLength);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    // Reads and writes in progress go on: the split stops between lines.
    action.sa_flags = SA_RESTART;
    action.sa_mask = interruptSet();
    for (int sig : interrupts) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
    const sigset_t set = interruptSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void deferInterrupts() {
    // Stored before the check: a signal that comes earlier ends the process in the handler, and
    // one that comes later is recorded and seen here or by interruptSignal.
    writing.store(true);
    if (recordedSignal.load() != 0)
        endInterrupted(0);
}

int interruptSignal() {
    return recordedSignal.load(std::memory_order_relaxed);
}

void endInterrupted(int32_t lastPart) {
    writeLocal8Bit(stderr, interruptedLine(lastPart));
    exitProgram(128 + recordedSignal.load());
}
