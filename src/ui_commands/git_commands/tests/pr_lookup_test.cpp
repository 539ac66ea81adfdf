#include "src/ui_commands/git_commands/pr_lookup.h"

#include "src/ui_commands/git_commands/tests/fake_gh.h"
#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace klavora::git_commands {
namespace {

using workspace_changes::test_support::GitRepo;
using nlohmann::json;
using test_support::FakeGh;

std::vector<json> prs(const std::string& text) {
    auto array = json::parse(text);
    return {array.begin(), array.end()};
}

TEST(PrLookup, ChoiceAndRecency) {
    auto open_and_merged = prs(R"([
        {"number":1,"state":"OPEN","createdAt":"2026-01-01"},
        {"number":2,"state":"MERGED","createdAt":"2026-02-01"}])");
    EXPECT_EQ((*pick_pr_from_list(open_and_merged))["number"], 1);
    EXPECT_FALSE(pick_pr_from_list(prs(R"([{"state":"CLOSED","mergedAt":null}])")));
    EXPECT_EQ((*pick_pr_from_list(prs(R"([{"number":3,"state":"CLOSED","mergedAt":"x"}])")))["number"], 3);

    auto list = prs(R"([
        {"number":1,"createdAt":"2026-01-01"},
        {"number":2,"updatedAt":"2026-03-01"},
        {"number":3,"createdAt":"2026-01-01"},
        {"number":4,"createdAt":null,"updatedAt":"2027"}])");
    sort_prs_by_recency(list);
    std::vector<int> order;
    for (const auto& pr : list) order.push_back(pr["number"]);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 4}));

    EXPECT_TRUE(is_closed_unmerged_pr(json::parse(R"({"state":"CLOSED"})")));
    EXPECT_FALSE(is_closed_unmerged_pr(json::parse(R"({"state":"CLOSED","mergedAt":"x"})")));
}

TEST(PrLookup, GraphqlDetails) {
    auto pr = json::parse(R"({"id":"PR_1","url":"https://github.com/o/r/pull/7/","baseRefName":"main"})");
    auto response = json::parse(R"({"errors":[],"data":{"node":{
        "mergeQueueEntry":{"state":"QUEUED","position":4294967296,"enqueuedAt":"","estimatedTimeToMerge":60,
          "headCommit":{"statusCheckRollup":{"contexts":{"nodes":[{"__typename":"CheckRun","name":"q"}]}}}},
        "headRef":{"target":{"deployments":{"nodes":[null,{"environment":"prod","state":"ACTIVE"},{"environment":""}]}}}}}})");
    auto info = parse_pr_graphql_info(response, pr);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->merge_queue_entry);
    nlohmann::ordered_json entry = *info->merge_queue_entry;
    EXPECT_EQ(entry.dump(), R"({"state":"QUEUED","position":null,"enqueuedAt":null,"estimatedTimeToMerge":60,)"
                            R"("url":"https://github.com/o/r/queue/main","checks":[{"kind":"CheckRun","name":"q",)"
                            R"("workflowName":null,"status":null,"conclusion":null,"state":null,"detailsUrl":null,)"
                            R"("targetUrl":null,"startedAt":null,"completedAt":null,"isFailing":false,"isPending":false}]})");
    ASSERT_EQ(info->deployments.size(), 1u);
    EXPECT_EQ(info->deployments[0].state, "SUCCESS");

    auto with_error = response;
    with_error["errors"] = json::array({{{"message", "x"}}});
    EXPECT_FALSE(parse_pr_graphql_info(with_error, pr));
    EXPECT_FALSE(parse_pr_graphql_info(json::parse(R"({"data":{"node":{"headRef":null}}})"), pr));
    auto no_queue = parse_pr_graphql_info(json::parse(R"({"data":{"node":{"mergeQueueEntry":null,"headRef":null}}})"),
                                          json::parse(R"({"url":"https://github.com/o/r"})"));
    ASSERT_TRUE(no_queue);
    EXPECT_FALSE(no_queue->merge_queue_entry);
    EXPECT_TRUE(no_queue->deployments.empty());
}

TEST(PrLookup, CachedLookupRunsOneProbePerAge) {
    GitRepo repo;
    FakeGh gh;
    Services s;
    auto root = repo.root.string();
    auto key = root + "#cache";
    gh.answer("list", R"([{"number":5,"state":"OPEN","id":"PR_5","createdAt":"2026"}])");

    auto none = pr_for_current_branch_cached(s, root, key, std::nullopt, std::chrono::seconds(60));
    EXPECT_TRUE(none.fresh);
    EXPECT_FALSE(none.picked);
    EXPECT_EQ(gh.calls(), 0);

    auto first = pr_for_current_branch_cached(s, root, key, std::string("feat"), std::chrono::seconds(60));
    ASSERT_TRUE(first.picked);
    EXPECT_EQ((*first.picked)["number"], 5);
    EXPECT_TRUE(first.fresh);
    EXPECT_EQ(gh.last_call().rfind("pr list --head=feat --state all --limit 20 --json id,number,", 0), 0u);
    auto cached = pr_for_current_branch_cached(s, root, key, std::string("feat"), std::chrono::seconds(60));
    EXPECT_TRUE(cached.fresh);
    EXPECT_EQ(gh.calls(), 1);

    // A failing forced probe keeps the stored answer as fallback, and right after it nothing runs.
    gh.answer("list", "boom", 1);
    auto failed = pr_for_current_branch_cached(s, root, key, std::string("feat"), std::nullopt);
    EXPECT_FALSE(failed.fresh);
    ASSERT_TRUE(failed.picked);
    EXPECT_EQ(gh.calls(), 2);
    auto paused = pr_for_current_branch_cached(s, root, key, std::string("feat"), std::chrono::seconds(60));
    EXPECT_FALSE(paused.fresh);
    EXPECT_EQ(gh.calls(), 2);

    auto no_id = pr_graphql_info_cached(root, key, json::parse(R"({"number":1})"), std::chrono::seconds(60));
    EXPECT_FALSE(no_id.second);
    EXPECT_EQ(gh.calls(), 2);

    gh.answer("graphql", R"({"data":{"node":{"mergeQueueEntry":null,"headRef":null}}})");
    auto pr = json::parse(R"({"id":"PR_5"})");
    EXPECT_TRUE(pr_graphql_info_cached(root, key, pr, std::chrono::seconds(60)).second);
    EXPECT_NE(gh.all_calls().find("api graphql -f id=PR_5 -f query=" + std::string(kPrGraphqlQuery) + "\n"),
              std::string::npos);
    EXPECT_FALSE(pr_graphql_info_stale(key, pr).second);
}

TEST(PrLookup, ConcurrentRefreshesShareOneProbe) {
    GitRepo repo;
    FakeGh gh;
    auto root = repo.root.string();
    gh.answer("list", R"([{"number":8,"state":"OPEN","createdAt":"2026"}])");
    gh.hold();
    PrLookup a, b;
    std::thread first([&] { a = pr_for_current_branch_cached({}, root, root, std::string("x"), std::chrono::minutes(1)); });
    for (int i = 0; i < 500 && gh.calls() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(gh.calls(), 1);
    std::thread second([&] { b = pr_for_current_branch_cached({}, root, root, std::string("x"), std::chrono::minutes(1)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the second caller waits for the running probe
    gh.release();
    first.join();
    second.join();
    EXPECT_EQ(gh.calls(), 1);
    EXPECT_TRUE(b.fresh);
    ASSERT_TRUE(b.picked);
    EXPECT_EQ((*b.picked)["number"], 8);
}

TEST(PrLookup, NewestMergedHeadContainedInHead) {
    GitRepo repo;
    repo.write("a", "1\n");
    repo.commit_all();
    auto old_head = repo.rev("HEAD");
    repo.git({"checkout", "-q", "-b", "rewritten"});
    repo.write("a", "x\n");
    repo.commit_all();
    auto rewritten = repo.rev("HEAD");
    repo.git({"checkout", "-q", "main"});
    repo.write("a", "2\n");
    repo.commit_all();
    auto list = prs(R"([{"state":"MERGED","headRefOid":")" + rewritten + R"("},
                        {"state":"OPEN","headRefOid":")" + old_head + R"("},
                        {"state":"MERGED","headRefOid":")" + old_head + R"("}])");
    EXPECT_EQ(newest_merged_pr_head_ref_oid(Services{}, repo.root.string(), list), old_head);
    EXPECT_EQ(newest_merged_pr_head_ref_oid(Services{}, repo.root.string(), {}), std::nullopt);
}

}  // namespace
}  // namespace klavora::git_commands
