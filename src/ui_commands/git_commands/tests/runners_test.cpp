#include "src/ui_commands/git_commands/runners.h"

#include "src/storage/db/tests/db_test_support.h"
#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>

namespace klavora::git_commands {
namespace {

using workspace_changes::test_support::GitRepo;

using db::test_support::error_of;

TEST(GitRunners, BranchLookups) {
    GitRepo repo;
    Services s;
    auto root = repo.root.string();
    repo.write("a", "a\n");
    repo.commit_all();
    EXPECT_EQ(current_branch(s, root), "main");
    EXPECT_TRUE(local_branch_exists(s, root, "main"));
    EXPECT_FALSE(local_branch_exists(s, root, "nope"));

    repo.git({"config", "branch.main.remote", "upstream"});
    repo.git({"config", "branch.main.merge", "refs/heads/feature"});
    EXPECT_EQ(upstream_head_branch(s, root, "main"), std::nullopt);
    repo.git({"config", "branch.main.remote", "origin"});
    EXPECT_EQ(upstream_head_branch(s, root, "main"), "feature");
    repo.git({"config", "branch.main.merge", "refs/heads/"});
    EXPECT_EQ(upstream_head_branch(s, root, "main"), std::nullopt);

    EXPECT_EQ(origin_default_branch(s, root), std::nullopt);
    auto first = repo.rev("HEAD");
    repo.write("a", "b\n");
    repo.commit_all();
    repo.write("a", "c\n");
    repo.commit_all();
    repo.git({"update-ref", "refs/remotes/origin/dev", repo.rev("HEAD")});
    repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/dev"});
    EXPECT_EQ(origin_default_branch(s, root), "dev");

    repo.git({"checkout", "-q", first});
    EXPECT_EQ(current_branch(s, root), std::nullopt);  // detached
    EXPECT_EQ(target_behind_count(s, root, std::string(" dev ")), 2u);
    EXPECT_EQ(target_behind_count(s, root, std::string("  ")), 0u);
    EXPECT_EQ(target_behind_count(s, root, std::nullopt), 0u);
    EXPECT_EQ(target_behind_count(s, root, std::string("missing")), 0u);
}

TEST(GitRunners, FailuresAndTexts) {
    GitRepo repo;
    Services no_git{[](const std::filesystem::path&) { return true; }, {}, {}};
    EXPECT_EQ(error_of([&] { git(no_git, repo.root.string(), {"status", "--short"}, std::chrono::seconds(5)); }),
              "git status --short: git is unavailable for this workspace");
    EXPECT_EQ(current_branch(no_git, repo.root.string()), std::nullopt);

    testsupport::TempDir empty_bin;
    repo.env.set("PATH", empty_bin.path().string());
    EXPECT_EQ(error_of([&] { gh(repo.root.string(), {"pr", "view"}, std::chrono::seconds(5)); })
                  .rfind("gh pr view: ", 0),
              0u);

    EXPECT_EQ(out_message(Finished{1, "", "fatal: x\n"}), "fatal: x");
    EXPECT_EQ(out_message(Finished{0, " out \n", " err "}), "out\nerr");
    EXPECT_EQ(out_stdout(Finished{0, "  a\xff  \n", ""}), "a\xEF\xBF\xBD");
    EXPECT_EQ(parse_u32("+5"), 5u);
    EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
    EXPECT_EQ(parse_u32("x"), std::nullopt);
}

TEST(GitRunners, LastLines) {
    std::string five_thousand, nine_hundred;
    for (int i = 1; i <= 5000; ++i) five_thousand += std::to_string(i) + "\n";
    for (int i = 1; i <= 999; ++i) nine_hundred += std::to_string(i) + (i < 999 ? "\n" : "");
    auto tail = last_lines(five_thousand, 1000);
    EXPECT_TRUE(tail.starts_with("4001\n4002\n"));
    EXPECT_TRUE(tail.ends_with("\n5000"));
    EXPECT_EQ(last_lines(nine_hundred, 1000), nine_hundred);
}

}  // namespace
}  // namespace klavora::git_commands
