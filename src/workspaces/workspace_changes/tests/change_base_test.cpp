#include "src/workspaces/workspace_changes/change_base.h"

#include "src/storage/db/tests/db_test_support.h"
#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace klavora::workspace_changes {
namespace {

using test_support::GitRepo;

// main with one commit, then a work branch two commits ahead of it.
struct BranchedRepo : GitRepo {
    std::string fork_point;
    BranchedRepo() {
        write("a.txt", "a\n");
        commit_all();
        fork_point = rev("HEAD");
        git({"checkout", "-q", "-b", "work"});
        write("a.txt", "a\nb\n");
        commit_all();
        write("b.txt", "b\n");
        commit_all();
    }
};

// A stand-in `gh` on PATH that prints `answer` and exits with `code`.
struct FakeGh {
    testsupport::TempDir bin;
    testsupport::EnvGuard env;
    FakeGh(const std::string& answer, int code = 0) {
        auto script = bin / "gh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' '" << answer << "'\nexit " << code << "\n";
        ::chmod(script.c_str(), 0755);
        env.set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    }
};

TEST(ChangeBase, WithoutAnyDefaultBranchTheBaseIsHeadAndNothingIsCached) {
    GitRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all();
    repo.git({"branch", "-m", "trunk"});
    EXPECT_EQ(resolve_change_base(repo.root, std::nullopt), "HEAD");
    repo.git({"branch", "main"});
    EXPECT_EQ(resolve_change_base(repo.root, std::nullopt), repo.rev("HEAD"));  // asked git again
    invalidate_change_base(repo.root);
}

TEST(ChangeBase, DefaultBranchIsCachedUntilInvalidated) {
    BranchedRepo repo;
    EXPECT_EQ(resolve_change_base(repo.root, std::nullopt), repo.fork_point);
    // The remote's default branch appears; the cached "main" still answers.
    repo.git({"update-ref", "refs/remotes/origin/dev", repo.rev("work~1")});
    repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/dev"});
    EXPECT_EQ(resolve_change_base(repo.root, std::nullopt), repo.fork_point);
    invalidate_change_base(repo.root);
    EXPECT_EQ(resolve_change_base(repo.root, std::nullopt), repo.rev("work~1"));
    invalidate_change_base(repo.root);
}

TEST(ChangeBase, WorkspaceTargetBranchPrefersTheRemoteRef) {
    db::test_support::TestDb t;
    BranchedRepo repo;
    t.exec("INSERT INTO projects (id, name, slug, path, source, default_branch) VALUES ('p', 'P', 'p', '/p', "
           "'folder', 'main');"
           "INSERT INTO workspaces (id, name, project_id, mode, intended_target_branch) VALUES ('w', 'W', 'p', "
           "'code', '  main  ');"
           "INSERT INTO workspaces (id, name, project_id, mode) VALUES ('v', 'V', 'p', 'code');"
           "INSERT INTO workspaces (id, name, project_id, mode, intended_target_branch) VALUES ('x', 'X', 'p', "
           "'code', '--output=/tmp/x');");
    EXPECT_EQ(resolve_change_base(repo.root, "w", t.db), repo.fork_point);  // local main
    repo.git({"update-ref", "refs/remotes/origin/main", repo.rev("work~1")});
    EXPECT_EQ(resolve_change_base(repo.root, "w", t.db), repo.rev("work~1"));  // origin/main wins
    EXPECT_EQ(resolve_change_base(repo.root, "v", t.db), repo.rev("work~1"));  // the project's default branch
    // A branch that reads as an option is ignored; the project default answers.
    EXPECT_EQ(resolve_change_base(repo.root, "x", t.db), repo.rev("work~1"));
    EXPECT_EQ(resolve_change_base(repo.root, "unknown", t.db), repo.rev("work~1"));
    invalidate_change_base(repo.root);
}

TEST(ChangeBase, OpenPullRequestBaseWins) {
    BranchedRepo repo;
    repo.git({"update-ref", "refs/remotes/origin/release", repo.rev("work~1")});
    {
        FakeGh gh(R"({"state":"OPEN","baseRefName":"release"})");
        EXPECT_EQ(pr_aware_base_bounded(repo.root, std::nullopt, std::chrono::seconds(5)), repo.rev("work~1"));
    }
    struct Case {
        std::string answer;
        int code;
    } fallbacks[] = {
        {R"({"state":"MERGED","baseRefName":"release"})", 0},
        {R"({"state":"OPEN","baseRefName":"missing"})", 0},
        {R"({"state":"OPEN","baseRefName":""})", 0},
        {R"({"state":"OPEN","baseRefName":"release"})", 1},
        {"not json", 0},
        {"", 0},
    };
    for (const auto& c : fallbacks) {
        FakeGh gh(c.answer, c.code);
        EXPECT_EQ(pr_aware_base_bounded(repo.root, std::nullopt, std::chrono::seconds(5)), repo.fork_point) << c.answer;
    }
    invalidate_change_base(repo.root);
}

TEST(ChangeBase, ChangesAfterAMergedPullRequest) {
    BranchedRepo repo;
    repo.git({"checkout", "-q", "-b", "side", "main"});
    repo.write("s.txt", "s\n");
    repo.commit_all();
    auto side = repo.rev("HEAD");
    repo.git({"checkout", "-q", "work"});
    repo.write("c.txt", "c\n");
    auto names = [](const std::vector<FileChange>& list) {
        std::string out;
        for (const auto& c : list) out += c.path + " ";
        return out;
    };
    auto normal = names(workspace_changes(repo.root, std::nullopt));
    EXPECT_EQ(normal, "a.txt b.txt c.txt ");
    EXPECT_EQ(names(workspace_changes_after_pr_merge(repo.root, repo.rev("work~1"), "work", std::nullopt)),
              "b.txt c.txt ");
    EXPECT_EQ(names(workspace_changes_after_pr_merge(repo.root, std::string("  "), std::nullopt, std::nullopt)),
              "c.txt ");
    EXPECT_EQ(names(workspace_changes_after_pr_merge(repo.root, std::nullopt, "work", std::nullopt)), "c.txt ");
    // Another branch checked out, or a merge commit HEAD does not contain: the normal list.
    EXPECT_EQ(names(workspace_changes_after_pr_merge(repo.root, repo.rev("work~1"), "other", std::nullopt)), normal);
    EXPECT_EQ(names(workspace_changes_after_pr_merge(repo.root, side, std::nullopt, std::nullopt)), normal);
    EXPECT_EQ(names(workspace_changes_after_pr_merge(repo.root, std::string("--cached"), std::nullopt, std::nullopt)),
              normal);
    EXPECT_TRUE(workspace_changes(repo.tmp.path(), std::nullopt).empty());
    invalidate_change_base(repo.root);
}

TEST(ChangeBase, CheckpointSummaryHidesSkippedDeletionsBetweenCheckpoints) {
    GitRepo repo;
    repo.write("big.bin", "big\n");
    repo.write("kept.txt", "k\n");
    repo.write("gone.txt", "g\n");
    repo.commit_all();
    repo.git({"update-ref", "refs/klavora-checkpoints/one", repo.rev("HEAD")});
    repo.git({"rm", "-q", "big.bin", "gone.txt"});
    repo.commit_all();
    repo.git({"update-ref", "refs/klavora-checkpoints/two", repo.rev("HEAD")});

    std::string asked;
    SkippedPaths skipped = [&](const stdfs::path&, const std::string& id) {
        asked = id;
        return std::vector<std::string>{"big.bin"};
    };
    auto between = diff_summary(repo.root, "one", "refs/klavora-checkpoints/two", skipped);
    EXPECT_EQ(asked, "two");
    EXPECT_EQ(between, (std::vector<FileChange>{{"gone.txt", "deleted", 0, 1, false}}));
    // Refs that the checkpoint store cannot read skip nothing.
    EXPECT_EQ(diff_summary(repo.root, "one", "two").size(), 2u);
    auto to_current = diff_summary(repo.root, "one", "current", skipped);
    EXPECT_EQ(to_current.size(), 2u);
    EXPECT_TRUE(diff_summary(repo.root, "missing", "current", skipped).empty());
    EXPECT_TRUE(diff_summary(repo.root, "one", "missing", skipped).empty());
}

TEST(ChangeBase, UnquotesGitPaths) {
    struct Case {
        std::string quoted, plain;
    } cases[] = {
        {R"("a\tb\303\251.txt")", "a\tbé.txt"},
        {R"("q\"uote\\d")", "q\"uote\\d"},
        {R"("\a\b\f\n\r\v")", "\a\b\f\n\r\v"},
        {R"("\4xx\19")", "4xx19"},
        {R"("end\")", "end"},
        {"plain", "plain"},
        {"\"", "\""},
        {R"("\377")", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(unquote_git_path(c.quoted), c.plain) << c.quoted;
}

}  // namespace
}  // namespace klavora::workspace_changes
