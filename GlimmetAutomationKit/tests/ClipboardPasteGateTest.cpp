#include "GlimmetAutomationKit/clipboard/ClipboardPasteTransactionGate.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmet {
namespace {

namespace fs = std::filesystem;
using Gate = ClipboardPasteTransactionGate;

struct GateFixture {
    testsupport::TempDir tmp;
    Gate::Clock::time_point clock = Gate::Clock::now();
    fs::path lock = tmp / "support" / "Glimmet" / "clipboard-paste-transaction.lock";
    Gate::Options options(int waitMs) {
        Gate::Options o;
        o.lockPath = lock.string();
        o.lockWait = std::chrono::milliseconds(waitMs);
        o.now = [this] { return clock; };
        return o;
    }
    // Each pause moves the virtual clock on by 10 ms.
    std::function<void()> tick() {
        return [this] { clock += std::chrono::milliseconds(10); };
    }
};

template <class Fn>
std::string failure(Fn fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(ClipboardPasteGate, RunsOneTransactionAtATime) {
    GateFixture f;
    // No wait at all: timed out before anything is created.
    try {
        Gate::withExclusiveTransaction([] { return 0; }, f.options(0), f.tick());
        FAIL();
    } catch (const DesktopActionFailure& e) {
        EXPECT_EQ(e.message, "Timed out waiting for the exclusive clipboard paste transaction lock at " + f.lock.string() + ".");
        EXPECT_EQ(e.outcome.refusalReason, DesktopActionOutcome::RefusalReason::TargetUnavailable);
        EXPECT_EQ(e.standardErrorCode, "timeout");
    }
    EXPECT_FALSE(fs::exists(f.lock.parent_path()));

    EXPECT_EQ(Gate::withExclusiveTransaction([] { return 7; }, f.options(1000), f.tick()), 7);
    struct stat folder {};
    ASSERT_EQ(::stat(f.lock.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A second call of this process waits on the first and gives up at its deadline.
    Gate::withExclusiveTransaction(
        [&] {
            EXPECT_TRUE(Gate::isActive());
            EXPECT_NE(failure([&] { Gate::withExclusiveTransaction([] { return 0; }, f.options(50), f.tick()); }).find("Timed out"),
                      std::string::npos);
            return 0;
        },
        f.options(1000), f.tick());
    EXPECT_FALSE(Gate::isActive());

    // An operation that throws releases the gate; the next call gets it at once.
    EXPECT_EQ(failure([&] { Gate::withExclusiveTransaction([]() -> int { throw std::runtime_error("paste failed"); }, f.options(1000), f.tick()); }),
              "paste failed");
    EXPECT_EQ(Gate::withExclusiveTransaction([] { return 1; }, f.options(0 + 10), f.tick()), 1);
}

TEST(ClipboardPasteGate, WaitsForAnotherHolderOfTheLockFile) {
    GateFixture f;
    Gate::withExclusiveTransaction([] { return 0; }, f.options(1000), f.tick());
    int other = ::open(f.lock.c_str(), O_RDWR | O_CLOEXEC);  // another holder: its own open file
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    int pauses = 0;
    auto release = [&] {
        f.clock += std::chrono::milliseconds(10);
        if (++pauses == 3) ::flock(other, LOCK_UN);
    };
    EXPECT_EQ(Gate::withExclusiveTransaction([] { return 2; }, f.options(1000), release), 2);
    EXPECT_EQ(pauses, 3);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(failure([&] { Gate::withExclusiveTransaction([] { return 0; }, f.options(100), f.tick()); }),
              "Timed out waiting for the exclusive clipboard paste transaction lock at " + f.lock.string() + ".");
    EXPECT_FALSE(Gate::isActive());
    ::close(other);
}

TEST(ClipboardPasteGate, RefusesUnsafeLockFilesAndFolders) {
    GateFixture f;
    fs::create_directories(f.lock.parent_path());
    fs::create_symlink(f.tmp / "elsewhere", f.lock);
    EXPECT_EQ(failure([&] { Gate::withExclusiveTransaction([] { return 0; }, f.options(1000), f.tick()); }),
              "Clipboard paste transaction lock failed during open at " + f.lock.string() + ": " + std::strerror(ELOOP));
    EXPECT_FALSE(fs::exists(f.tmp / "elsewhere"));
    ::chmod(f.lock.parent_path().c_str(), 0770);
    EXPECT_EQ(failure([&] { Gate::withExclusiveTransaction([] { return 0; }, f.options(1000), f.tick()); }),
              "Clipboard paste transaction lock directory is unsafe: " + f.lock.parent_path().string());
    EXPECT_FALSE(Gate::isActive());
}

TEST(ClipboardPasteGate, DelaysAndOutcomeTexts) {
    EXPECT_EQ(Gate::cappedRestoreDelayMilliseconds(-1), 0);
    EXPECT_EQ(Gate::cappedRestoreDelayMilliseconds(12000), 10000);
    EXPECT_EQ(Gate::cappedRestoreDelayMilliseconds(250), 250);
    EXPECT_FALSE(Gate::processStartIdentity(0));
    EXPECT_TRUE(Gate::processStartIdentity(::getpid()));

    using K = ClipboardPasteOutcomeError::Kind;
    ClipboardPasteOutcomeError restored(K::Indeterminate, std::nullopt, true, std::nullopt, 42, ClipboardTemporaryCleanupStatus::Restored);
    EXPECT_STREQ(restored.what(),
                 "Paste outcome is indeterminate: Ctrl+V may have pasted; do not retry this paste. The prior clipboard state was "
                 "restored before the transaction lock was released. Observe the target before taking another action.");
    EXPECT_EQ(restored.clipboardRestoreSucceeded(), true);
    ClipboardPasteOutcomeError failed(K::Unverified, "no ack", true, "denied", std::nullopt, ClipboardTemporaryCleanupStatus::NotNeeded);
    EXPECT_STREQ(failed.what(),
                 "Background paste delivery could not be verified: Ctrl+V may have pasted; do not retry this paste. Delivery detail: "
                 "no ack Clipboard restoration failed: denied Observe the target before taking another action.");
    EXPECT_EQ(failed.clipboardRestoreSucceeded(), false);
    EXPECT_EQ(ClipboardPasteOutcomeError(K::Unverified, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt).clipboardRestoreSucceeded(),
              std::nullopt);
    EXPECT_EQ(ClipboardPasteOutcomeError::kindFrom("unverified"), K::Unverified);
    EXPECT_FALSE(ClipboardPasteOutcomeError::kindFrom("other"));
}

}  // namespace
}  // namespace glimmet
