#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree_archive/register.h"

#include "src/storage/app_home/app_home.h"
#include "src/workspaces/worktree_archive/tests/archive_test_support.h"
#include "testsupport/durable_steps.h"

#include <gtest/gtest.h>

namespace klavora::worktree_archive {
namespace {

namespace stdfs = std::filesystem;
using test_support::ArchiveTest;
using test_support::read;
using test_support::write;

// A workspace with work of every kind an archive keeps: a changed tracked file, a new file, a
// file checkpoints leave out (parked) and the agent's .context folder.
struct Workspace : ArchiveTest {
    stdfs::path wt;
    Workspace() {
        wt = prepared("w1", "tokyo");
        for (const auto& [name, text] : work()) write(wt / name, text);
    }
    void TestBody() override {}

    static std::vector<std::pair<std::string, std::string>> work() {
        return {{"README", "changed\n"}, {"notes.txt", "notes\n"}, {"media/clip.mov", "movie\n"}, {".context/plan.md", "plan\n"}};
    }
    void expect_work_in_worktree() const {
        for (const auto& [name, text] : work()) EXPECT_EQ(read(wt / name), text) << name;
    }
    // A plain unarchive: a worktree a stopped archive or unarchive left behind is taken up again.
    void unarchive() { workspace_unarchive(t.db, "w1", false, false, account); }
};

TEST(ArchiveCrash, Child) {
    if (!testsupport::stop_after_step_from_environment())
        GTEST_SKIP() << "runs as the child of ArchiveCrash.EveryStepLeavesTheWorkRecoverable";
    // The parent's folders come with its environment; its database is the one in the app data folder.
    db::Db db(db::Db::open_file(app_home::app_data() / "chat.db"));
    Hooks hooks;
    hooks.shell = "/bin/sh";
    workspace_archive(db, "w1", std::nullopt, hooks);
}

// An archive stopped dead after any durable step leaves the workspace either still active with its
// work in place, or archived so that a plain unarchive brings all of its work back.
TEST(ArchiveCrash, EveryStepLeavesTheWorkRecoverable) {
    std::size_t steps = 0;
    for (std::size_t i = 0;; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        Workspace w;
        auto child = testsupport::run_until_step("ArchiveCrash.Child", i);
        if (child.passed()) break;  // past the last step: the archive ran to its end
        ASSERT_TRUE(testsupport::stopped(child)) << child.output.out << child.output.err;
        ++steps;
        if (w.t.db.workspaces().find_workspace("w1").state != "archived") {
            w.expect_work_in_worktree();
            Hooks hooks;
            hooks.shell = "/bin/sh";
            workspace_archive(w.t.db, "w1", std::nullopt, hooks);
        }
        ASSERT_EQ(w.t.db.workspaces().find_workspace("w1").state, "archived");
        w.unarchive();
        w.expect_work_in_worktree();
        EXPECT_NE(w.t.db.workspaces().find_workspace("w1").state, "archived");
    }
    EXPECT_GE(steps, 6u);
}

TEST(UnarchiveCrash, Child) {
    if (!testsupport::stop_after_step_from_environment())
        GTEST_SKIP() << "runs as the child of UnarchiveCrash.EveryStepLeavesTheWorkRecoverable";
    db::Db db(db::Db::open_file(app_home::app_data() / "chat.db"));
    workspace_unarchive(db, "w1", false, false, {});
}

// An unarchive stopped dead after any durable step loses nothing: the next unarchive brings all of
// the work back.
TEST(UnarchiveCrash, EveryStepLeavesTheWorkRecoverable) {
    std::size_t steps = 0;
    for (std::size_t i = 0;; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        Workspace w;
        Hooks hooks;
        hooks.shell = "/bin/sh";
        workspace_archive(w.t.db, "w1", std::nullopt, hooks);
        auto child = testsupport::run_until_step("UnarchiveCrash.Child", i);
        if (child.passed()) break;  // past the last step
        ASSERT_TRUE(testsupport::stopped(child)) << child.output.out << child.output.err;
        ++steps;
        if (w.t.db.workspaces().find_workspace("w1").state == "archived") w.unarchive();
        w.expect_work_in_worktree();
        EXPECT_NE(w.t.db.workspaces().find_workspace("w1").state, "archived");
    }
    EXPECT_GE(steps, 5u);
}

}  // namespace
}  // namespace klavora::worktree_archive
