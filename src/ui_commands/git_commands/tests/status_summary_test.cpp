#include "src/ui_commands/git_commands/status_summary.h"

#include "src/ui_commands/git_commands/tests/fake_gh.h"
#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>

namespace klavora::git_commands {
namespace {

using workspace_changes::test_support::GitRepo;
using test_support::FakeGh;

struct StatusSummary : ::testing::Test {
    GitRepo repo;
    Services services;
    void SetUp() override {
        repo.write("a.txt", "a\n");
        repo.commit_all();
    }
    GitStatusSummary summary(OptText target = std::nullopt, std::optional<std::uint64_t> ttl = std::nullopt) {
        return git_status_summary(services, GitWorkspaceArg{repo.root.string(), std::move(target), ttl});
    }
};

TEST_F(StatusSummary, LocalRepositoryWithoutRemote) {
    repo.write("untracked.txt", "u\n");
    auto s = summary(std::string("  main "));
    EXPECT_EQ(s.branch, "main");
    EXPECT_FALSE(s.has_remote);
    EXPECT_FALSE(s.has_upstream);
    EXPECT_EQ(s.ahead, 0u);
    EXPECT_EQ(s.uncommitted_count, 1u);
    EXPECT_TRUE(s.dirty);
    EXPECT_TRUE(s.pr_probe_succeeded);
    EXPECT_TRUE(s.pr_graphql_succeeded);
    EXPECT_TRUE(s.head_matches_pr);
    EXPECT_EQ(s.target_branch, "main");
    EXPECT_EQ(summary(std::string("   ")).target_branch, std::nullopt);

    nlohmann::ordered_json j = s;
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    ASSERT_EQ(keys.size(), 38u);
    EXPECT_EQ(keys.front(), "branch");
    EXPECT_EQ(keys[15], "prNumber");
    EXPECT_EQ(keys.back(), "mergeQueueEntry");
    EXPECT_TRUE(j["prNumber"].is_null());

    repo.git({"checkout", "-q", "--detach"});
    EXPECT_EQ(summary().branch, std::nullopt);
}

TEST_F(StatusSummary, AheadAndBehindTheUpstream) {
    repo.git({"branch", "base"});
    repo.git({"config", "branch.main.remote", "."});
    repo.git({"config", "branch.main.merge", "refs/heads/base"});
    for (int i = 0; i < 2; ++i) {
        repo.write("a.txt", "main " + std::to_string(i));
        repo.commit_all();
    }
    repo.git({"checkout", "-q", "base"});
    for (int i = 0; i < 3; ++i) {
        repo.write("b.txt", "base " + std::to_string(i));
        repo.commit_all();
    }
    repo.git({"checkout", "-q", "main"});
    auto s = summary();
    EXPECT_TRUE(s.has_upstream);
    EXPECT_EQ(s.ahead, 2u);
    EXPECT_EQ(s.behind, 3u);
    EXPECT_TRUE(s.incompatible_with_remote);
    EXPECT_FALSE(s.dirty);
}

TEST_F(StatusSummary, PullRequestFieldsFromTheGitHubTool) {
    FakeGh gh;
    auto head = repo.rev("HEAD");
    repo.git({"config", "remote.origin.url", "https://github.com/o/" + repo.root.filename().string()});
    gh.answer("list", R"([{"id":"PR_9","number":9,"state":"OPEN","url":"https://github.com/o/r/pull/9",
        "baseRefName":"develop","mergeable":"MERGEABLE","isDraft":true,"headRefOid":")" + head + R"(",
        "title":"T","body":"B","autoMergeRequest":{},"mergeStateStatus":"CLEAN","reviewDecision":null,
        "createdAt":"2026","statusCheckRollup":[
            {"__typename":"CheckRun","name":"build","conclusion":"FAILURE"},
            {"__typename":"StatusContext","context":"Vercel","state":"PENDING","targetUrl":"https://p.example"}]}])");
    gh.answer("graphql", R"({"data":{"node":{"mergeQueueEntry":null,
        "headRef":{"target":{"deployments":{"nodes":[{"environment":"preview","state":"ACTIVE"}]}}}}}})");
    auto s = summary(std::string("main"), 60000);
    EXPECT_TRUE(s.has_remote);
    EXPECT_TRUE(s.pr_probe_succeeded);
    EXPECT_EQ(s.pr_number, 9u);
    EXPECT_EQ(s.pr_node_id, "PR_9");
    EXPECT_EQ(s.pr_state, "OPEN");
    EXPECT_EQ(s.target_branch, "develop");  // the pull request's base wins over the argument
    EXPECT_TRUE(s.is_draft);
    EXPECT_TRUE(s.mergeable);
    EXPECT_TRUE(s.auto_merge_enabled);
    EXPECT_EQ(s.review_decision, std::nullopt);
    EXPECT_TRUE(s.head_matches_pr);
    EXPECT_EQ(s.checks_total, 2u);
    EXPECT_TRUE(s.checks_failing);
    EXPECT_TRUE(s.checks_pending);
    ASSERT_EQ(s.failing_status_check_rollups.size(), 1u);
    EXPECT_EQ(s.vercel_url, "https://p.example");
    ASSERT_EQ(s.deployments.size(), 1u);
    EXPECT_TRUE(s.pr_graphql_succeeded);
    EXPECT_EQ(s.target_behind, 0u);

    // Within the maximum age the cached lookup answers without running the tool again.
    int calls = gh.calls();
    summary(std::string("main"), 60000);
    EXPECT_EQ(gh.calls(), calls);
}

TEST_F(StatusSummary, MergedPullRequestBaseline) {
    FakeGh gh;
    auto merged_head = repo.rev("HEAD");
    repo.write("a.txt", "later\n");
    repo.commit_all();
    repo.git({"config", "remote.origin.url", "https://github.com/o/merged-" + repo.root.filename().string()});
    gh.answer("list", R"([{"id":"PR_1","number":1,"state":"MERGED","headRefOid":")" + merged_head +
                          R"(","createdAt":"2026"}])");
    gh.answer("graphql", "not json", 1);
    auto s = summary(std::nullopt, 60000);
    EXPECT_TRUE(s.is_merged);
    EXPECT_EQ(s.merged_baseline_ref_oid, merged_head);
    EXPECT_FALSE(s.head_matches_pr);
    EXPECT_FALSE(s.pr_graphql_succeeded);

    gh.answer("list", R"([{"state":"CLOSED","createdAt":"2026"}])");
    auto closed = summary(std::nullopt, std::nullopt);
    EXPECT_TRUE(closed.has_closed_unmerged_pr);
    EXPECT_EQ(closed.pr_state, std::nullopt);
}

}  // namespace
}  // namespace klavora::git_commands
