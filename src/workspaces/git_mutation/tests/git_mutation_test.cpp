#include "src/workspaces/git_mutation/git_mutation.h"

#include "platform/process/process.h"
#include "src/base/runtime/runtime.h"
#include "testsupport/env_guard.h"
#include "testsupport/git_repo.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <vector>

namespace klavora::git_mutation {
namespace {

namespace stdfs = std::filesystem;

using testsupport::git;

struct Repo : ::testing::Test {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    stdfs::path root;
    void SetUp() override {
        env.set("HOME", tmp.path().string())
            .set("GIT_CONFIG_NOSYSTEM", "1")
            .set("GIT_AUTHOR_NAME", "T")
            .set("GIT_AUTHOR_EMAIL", "t@example.com")
            .set("GIT_COMMITTER_NAME", "T")
            .set("GIT_COMMITTER_EMAIL", "t@example.com");
        root = stdfs::canonical(tmp.path()) / "repo";
        stdfs::create_directories(root / "sub" / "deeper");
        git(root, {"init", "-q", "-b", "main"});
        git(root, {"commit", "-q", "--allow-empty", "-m", "c"});
    }
};

TEST_F(Repo, EveryNameOfOneWorktreeMeetsOneKey) {
    stdfs::create_directory_symlink(root, tmp / "link");
    EXPECT_EQ(canonical_worktree_key(root.string()), root);
    EXPECT_EQ(canonical_worktree_key((root / "sub" / "deeper").string()), root);
    EXPECT_EQ(canonical_worktree_key((tmp / "link").string()), root);
    EXPECT_EQ(canonical_worktree_key(root.string() + "/"), root);
    auto a = lock_for_key(canonical_worktree_key((tmp / "link" / "sub").string()));
    auto b = lock_for_key(canonical_worktree_key(root.string()));
    EXPECT_EQ(a, b);
}

TEST_F(Repo, WorktreesOfOneRepositoryHaveTheirOwnKeys) {
    git(root, {"worktree", "add", "-q", (tmp / "second").string()});
    auto second = canonical_worktree_key((tmp / "second").string());
    EXPECT_EQ(second, stdfs::canonical(tmp / "second"));
    EXPECT_NE(second, canonical_worktree_key(root.string()));
    auto first_guard = acquire_blocking(root.string());
    auto second_guard = acquire_blocking((tmp / "second").string());  // does not wait for the first
    EXPECT_TRUE(first_guard.owns());
    EXPECT_TRUE(second_guard.owns());
}

TEST_F(Repo, KeysFallBackWithoutGit) {
    EXPECT_EQ(canonical_worktree_key((tmp / "missing" / "x").string()), tmp / "missing" / "x");
    GitUnavailable no_git = [](const stdfs::path&) { return true; };
    EXPECT_EQ(canonical_worktree_key((root / "sub").string(), no_git), root / "sub");
    EXPECT_EQ(fallback_key("relative/not/there"), stdfs::path("relative/not/there"));
}

TEST(WorktreeLock, WaitersAreServedInArrivalOrder) {
    auto lock = std::make_shared<WorktreeLock>();
    std::vector<int> order;
    std::array<Guard, 4> slots;
    slots[0] = lock->lock();
    for (int i = 1; i <= 3; ++i)
        lock->lock_async([&order, &slots, i](Guard g) {
            order.push_back(i);
            slots[i] = std::move(g);
        });
    EXPECT_TRUE(order.empty());
    slots[0].release();
    EXPECT_EQ(order, std::vector<int>{1});
    slots[1].release();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    slots[2].release();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    slots[3].release();
    Guard again = lock->lock();  // free again
    EXPECT_TRUE(again.owns());
}

TEST_F(Repo, SecondMutationStartsAfterTheFirstReleases) {
    runtime::Runtime runtime({2, 4});
    std::promise<void> first_started, let_first_finish;
    auto finish = let_first_finish.get_future().share();
    std::promise<std::string> second_saw;
    std::atomic<bool> first_done{false};
    acquire(
        runtime, root.string(),
        [&](Guard) {
            first_started.set_value();
            finish.wait();
            first_done = true;
        },
        [](const std::string&) {});
    first_started.get_future().wait();
    acquire(
        runtime, (root / "sub").string(),
        [&](Guard) { second_saw.set_value(first_done ? "after" : "overlap"); },
        [&](const std::string& e) { second_saw.set_value(e); });
    auto second = second_saw.get_future();
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    let_first_finish.set_value();
    EXPECT_EQ(second.get(), "after");
    runtime.shutdown();
}

TEST_F(Repo, DeadEntriesArePrunedAtTheNextLookup) {
    auto key = canonical_worktree_key(root.string());
    {
        auto guard = acquire_blocking(root.string());
        EXPECT_NE(lock_for_key(key), nullptr);
    }
    auto before = registered_keys();
    ASSERT_GE(before, 1u);
    auto other = lock_for_key(tmp / "other");  // any lookup prunes
    EXPECT_EQ(registered_keys(), 1u);
    auto fresh = lock_for_key(key);
    EXPECT_EQ(registered_keys(), 2u);
    EXPECT_TRUE(fresh->lock().owns());
}

}  // namespace
}  // namespace klavora::git_mutation
