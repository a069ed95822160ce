/*
 * Raises real signals in the child processes of EXPECT_EXIT, because the handling either ends the
 * process or changes how it reacts to signals. Before writing starts a signal ends the program at
 * once; after deferInterrupts it is recorded, and endInterrupted later turns it into the exit
 * status, 128 plus the signal number.
 */
#include "base/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

TEST(Interrupts, BeforeAnythingIsWrittenTheProgramEndsAtOnce) {
    for (int sig : interrupts)
        EXPECT_EXIT(
            {
                installSignalHandling();
                std::raise(sig);
                std::exit(0);
            },
            ::testing::ExitedWithCode(128 + sig),
            "^Error: split interrupted before the first part\\.\n$")
            << sig;
}

// A lost signal would let the child reach std::exit(0), and the status would not match.
TEST(Interrupts, ASignalThatCameWhileTheProgramStartedIsNotLost) {
    EXPECT_EXIT(
        {
            holdInterrupts();
            std::raise(SIGTERM);
            installSignalHandling();
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "before the first part");
}

// Statuses 10 and 11 tell which check failed in the child. The inner loop raises sig a second time
// too, so a repeat must also leave the record alone.
TEST(Interrupts, OnceWritingTheFirstSignalIsRecordedAndLaterOnesChangeNothing) {
    for (int sig : interrupts)
        EXPECT_EXIT(
            {
                installSignalHandling();
                deferInterrupts();
                if (interruptSignal() != 0)
                    std::exit(10);
                std::raise(sig);
                for (int other : interrupts)
                    std::raise(other);
                if (interruptSignal() != sig)
                    std::exit(11);
                endInterrupted(7);
            },
            ::testing::ExitedWithCode(128 + sig), "^Error: split interrupted after part 7\\.\n$")
            << sig;
}

// The recorded signal is the exit status, so 0 shows that nothing was recorded either.
TEST(Interrupts, SignalsThatTheProgramIgnoresStayIgnored) {
    // Started under nohup or as a background job: SIGHUP or SIGINT ignored.
    // SIGPIPE is always ignored, so that a closed pipe is a failed write.
    for (int sig : {SIGHUP, SIGINT, SIGPIPE})
        EXPECT_EXIT(
            {
                if (sig != SIGPIPE)
                    std::signal(sig, SIG_IGN);
                installSignalHandling();
                std::raise(sig);
                std::exit(interruptSignal());
            },
            ::testing::ExitedWithCode(0), "^$")
            << sig;
}

} // namespace
