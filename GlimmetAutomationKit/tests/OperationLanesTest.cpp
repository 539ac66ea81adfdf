#include "GlimmetAutomationKit/core/OperationLanes.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace glimmet {
namespace {

namespace fs = std::filesystem;
using A = DesktopOperationAccess;
using namespace std::chrono_literals;

struct Lanes {
    testsupport::TempDir tmp;
    fs::path root = tmp / "lanes";
    DesktopOperationLaneCoordinator coordinator{options(15s)};

    DesktopOperationLaneCoordinator::Options options(std::chrono::milliseconds wait) {
        DesktopOperationLaneCoordinator::Options o;
        o.root = root;
        o.lockWait = wait;
        return o;
    }
    // Runs on another thread and holds the lane until `release` is set.
    std::thread hold(const DesktopOperationScope& scope, A access, std::promise<void>& held, std::shared_future<void> release) {
        return std::thread([=, this, &held] {
            coordinator.run(scope, access, [&] {
                held.set_value();
                release.wait();
                return 0;
            });
        });
    }
    // What a run with a short wait answers while another holds its lanes: "ran" or the error.
    std::string tryRun(const DesktopOperationScope& scope, A access) {
        DesktopOperationLaneCoordinator quick(options(150ms));
        try {
            return quick.run(scope, access, [] { return std::string("ran"); });
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

DesktopOperationScope window(std::int64_t id) { return DesktopOperationScope::window({id, 412, 7, std::nullopt, std::nullopt}); }

TEST(OperationLanes, LockFilesAreNamedAfterTheirLaneInDecimal) {
    EXPECT_EQ(DesktopOperationLaneCoordinator::processFileName({412, 7}), "process-412-7.lock");
    EXPECT_EQ(DesktopOperationLaneCoordinator::windowFileName({9, 412, 7, std::nullopt, std::nullopt}), "window-412-7-9.lock");
    EXPECT_FALSE(physicalHomeDirectory().empty());
}

TEST(OperationLanes, ReadersShareWritersExcludeAndWindowsAreTheirOwnLanes) {
    Lanes l;
    std::promise<void> release, held;
    auto holder = l.hold(DesktopOperationScope::global(), A::Read, held, release.get_future().share());
    held.get_future().wait();
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Read), "ran");
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Write),
              "Timed out waiting for the desktop operation lane lock at " + (l.root / "global.lock").string() + ".");
    try {
        DesktopOperationLaneCoordinator quick(l.options(150ms));
        quick.run(DesktopOperationScope::global(), A::Write, [] { return 0; });
        ADD_FAILURE() << "the lane was taken";
    } catch (const DesktopActionFailure& timeout) {  // refused before anything was dispatched
        EXPECT_EQ(timeout.outcome.refusalReason, DesktopActionOutcome::RefusalReason::TargetUnavailable);
        EXPECT_EQ(timeout.standardErrorCode, "timeout");
    }
    release.set_value();
    holder.join();
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Write), "ran");
    struct stat status {};
    ASSERT_EQ(::stat(l.root.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    std::promise<void> release7, held7;
    auto seven = l.hold(window(7), A::Write, held7, release7.get_future().share());
    held7.get_future().wait();
    EXPECT_EQ(l.tryRun(window(8), A::Write), "ran");
    EXPECT_NE(l.tryRun(DesktopOperationScope::process({412, 7}), A::Write).find("process-412-7.lock"), std::string::npos);
    EXPECT_NE(l.tryRun(window(7), A::Read).find("window-412-7-7.lock"), std::string::npos);
    release7.set_value();
    seven.join();
    EXPECT_EQ(l.tryRun(DesktopOperationScope::process({412, 7}), A::Write), "ran");
}

TEST(OperationLanes, ANestedRunIsRefusedAndAFailingOperationReleases) {
    Lanes l;
    std::string nested;
    l.coordinator.run(DesktopOperationScope::global(), A::Read, [&] {
        try {
            l.coordinator.run(window(1), A::Read, [] { return 0; });
        } catch (const DesktopOperationLaneError& e) {
            nested = e.what();
        }
        Lanes other;  // another root is another set of lanes
        return other.coordinator.run(DesktopOperationScope::global(), A::Write, [] { return 1; });
    });
    EXPECT_EQ(nested, "Desktop operation attempted a nested lane acquisition in " + l.root.string() +
                          "; the execution owner must acquire once and call an owned-leaf helper");
    EXPECT_THROW(l.coordinator.run(DesktopOperationScope::global(), A::Write, []() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Write), "ran");
}

TEST(OperationLanes, UnsafeRootsAndLockFilesAreRefused) {
    Lanes l;
    fs::create_directories(l.root);
    ::chmod(l.root.c_str(), 0775);
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Read), "Desktop operation coordination directory is unsafe: " + l.root.string());
    ::chmod(l.root.c_str(), 0755);
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Read), "ran");

    fs::remove(l.root / "global.lock");
    fs::create_symlink(l.tmp / "elsewhere", l.root / "global.lock");
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Read).rfind(
                  "Desktop operation coordination failed during open at " + (l.root / "global.lock").string() + ": ", 0),
              0u);
    fs::remove(l.root / "global.lock");
    std::ofstream(l.tmp / "target").close();
    fs::create_hard_link(l.tmp / "target", l.root / "global.lock");
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Read),
              "Desktop operation coordination lock is not a regular file owned by the current user: " + (l.root / "global.lock").string());
}

TEST(OperationLanes, ACancelledWaitEndsWithoutHoldingAnything) {
    Lanes l;
    std::promise<void> release, held;
    auto holder = l.hold(DesktopOperationScope::global(), A::Write, held, release.get_future().share());
    held.get_future().wait();
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] {
        try {
            l.coordinator.run(DesktopOperationScope::global(), A::Read, [] { return 0; }, stop.get_token());
        } catch (const LaneCancelled&) {
            return true;
        }
        return false;
    });
    stop.request_stop();
    EXPECT_TRUE(waiter.get());
    release.set_value();
    holder.join();
    EXPECT_EQ(l.tryRun(DesktopOperationScope::global(), A::Write), "ran");
}

}  // namespace
}  // namespace glimmet
