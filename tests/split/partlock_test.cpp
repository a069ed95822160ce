/*
 * Exercises PartLock on real files in a scratch directory. Taking a prefix creates a file of that
 * name with .lock added, and a second lock on the prefix is refused until the first is released.
 * Release deletes the file only if it is an empty regular one, so other files of that name
 * survive. Where no lock file can be created, the take still succeeds.
 */
#include "split/partlock.h"

#include "base/console.h"

#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(PartLock, OneRunPerPrefixAndNoFileLeftBehind) {
    Scratch s;
    const QByteArray prefix = QByteArray::fromStdString(s.at("kel"));
    PartLock first, second, other;
    ASSERT_TRUE(first.take(prefix));
    EXPECT_TRUE(fs::exists(s.at("kel.lock")));
    EXPECT_FALSE(second.take(prefix));
    // Another prefix in the same directory, and the same prefix by another path.
    EXPECT_TRUE(other.take(QByteArray::fromStdString(s.at("kel2"))));
    // The extra "/./" spells the same file differently, so comparing prefixes as text would
    // wrongly let this take succeed.
    EXPECT_FALSE(second.take(QByteArray::fromStdString(s.dir + "/./kel")));
    first.release();
    EXPECT_FALSE(fs::exists(s.at("kel.lock")));
    EXPECT_TRUE(second.take(prefix));
    second.release();
    other.release();
    EXPECT_TRUE(fs::is_empty(s.dir));
}

TEST(PartLock, RemovesOnlyAnEmptyLockFileOfItsOwnName) {
    Scratch s;
    std::ofstream(s.at("stale.lock")); // left by a run that was killed
    std::ofstream(s.at("log.lock")) << "TDF log0001.tdf\n"; // a run log named so
    std::ofstream(s.at("target"));
    ASSERT_EQ(symlink(s.at("target").c_str(), s.at("link.lock").c_str()), 0);
    struct Case {
        const char *prefix;
        bool kept;
    } cases[] = {{"stale", false}, {"log", true}, {"link", true}};
    for (const Case &c : cases) {
        PartLock lock;
        const std::string name = s.at(c.prefix) + ".lock";
        ASSERT_TRUE(lock.take(QByteArray::fromStdString(s.at(c.prefix)))) << c.prefix;
        lock.release();
        // symlink_status looks at the link itself, so the result does not depend on whether its
        // target still exists.
        EXPECT_EQ(fs::exists(fs::symlink_status(name)), c.kept) << c.prefix;
    }
    EXPECT_EQ(contents(s.at("log.lock")), "TDF log0001.tdf\n");
    EXPECT_TRUE(fs::exists(s.at("target")));
}

TEST(PartLock, WithoutADirectoryTheRunGoesOnUnlocked) {
    Scratch s;
    PartLock lock;
    EXPECT_TRUE(lock.take(QByteArray::fromStdString(s.at("nowhere/kel"))));
    EXPECT_FALSE(fs::exists(s.at("nowhere")));
}

TEST(PartLock, AnEarlyEndOfTheProgramRemovesTheLockFile) {
    Scratch s;
    const QByteArray prefix = QByteArray::fromStdString(s.at("kel"));
    // The block runs in a child process, whose file changes the parent can check afterwards.
    // Status 2 would mean the take failed, and "^$" demands an empty standard error.
    EXPECT_EXIT(
        {
            PartLock lock;
            if (!lock.take(prefix))
                std::exit(2);
            exitProgram(1);
        },
        ::testing::ExitedWithCode(1), "^$");
    EXPECT_FALSE(fs::exists(s.at("kel.lock")));
}

} // namespace
