#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

using platform::fs::LockFile;
using namespace std::chrono_literals;
namespace proc = platform::process;
using testsupport::TempDir;

namespace {

// Another process that holds the lock (through flock(1)) until its standard input closes.
proc::Child start_holder(const std::filesystem::path& lock) {
    proc::SpawnOptions options;
    options.argv = {"flock", lock.string(), "sh", "-c", "echo locked; cat >/dev/null"};
    options.stdin_mode = proc::Stdio::Pipe;
    options.stdout_mode = proc::Stdio::Pipe;
    proc::Child child = proc::spawn(options);
    std::string line;
    char c;
    while (::read(child.stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
    EXPECT_EQ(line, "locked");
    return child;
}

int flock_probe(const std::filesystem::path& lock) {
    return proc::run({.argv = {"flock", "-n", lock.string(), "true"}}).status.code;
}

}  // namespace

TEST(LockFile, HeldByAnotherProcessBlocksUntilItExits) {
    TempDir tmp;
    const auto path = tmp / "state.lock";
    proc::Child holder = start_holder(path);

    EXPECT_FALSE(LockFile::try_acquire(path).has_value());
    EXPECT_FALSE(LockFile::acquire_for(path, 150ms).has_value());
    EXPECT_FALSE(holder.try_wait().has_value());

    holder.close_stdin();
    auto lock = LockFile::acquire_for(path, 60s);
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(lock->path(), path);
    EXPECT_TRUE(holder.wait().success());
}

TEST(LockFile, AcquireWaitsForTheOtherHolder) {
    TempDir tmp;
    const auto path = tmp / "state.lock";
    proc::Child holder = start_holder(path);
    holder.close_stdin();
    LockFile lock = LockFile::acquire(path);
    EXPECT_TRUE(lock.held());
    // flock(1) in another process sees our lock: the kinds match.
    EXPECT_EQ(flock_probe(path), 1);
    EXPECT_TRUE(holder.wait().success());
}

TEST(LockFile, CreatedPrivateAndReleasedByMoveAndRelease) {
    TempDir tmp;
    const auto path = tmp / "a.lock";
    auto first = LockFile::try_acquire(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(platform::fs::mode_of(path), 0600u);
    // A second open file in the same process conflicts too.
    EXPECT_FALSE(LockFile::try_acquire(path).has_value());
    EXPECT_EQ(flock_probe(path), 1);

    LockFile moved = std::move(*first);
    EXPECT_FALSE(first->held());
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(LockFile::try_acquire(path).has_value());

    moved.release();
    EXPECT_FALSE(moved.held());
    EXPECT_EQ(flock_probe(path), 0);
    {
        auto again = LockFile::try_acquire(path);
        ASSERT_TRUE(again.has_value());
        moved = std::move(*again);
    }
    EXPECT_EQ(flock_probe(path), 1);
    moved = LockFile();  // assigning over a held lock releases it
    EXPECT_EQ(flock_probe(path), 0);
}

TEST(LockFile, MissingFolderThrowsNamingThePath) {
    TempDir tmp;
    const auto path = tmp / "missing/x.lock";
    try {
        LockFile::acquire(path);
        FAIL() << "expected an error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
    EXPECT_THROW(LockFile::acquire_for(path, 10ms), std::system_error);
}
