#include "src/ui_commands/git_commands/checks.h"

#include <gtest/gtest.h>

namespace klavora::git_commands {
namespace {

using nlohmann::json;

TEST(Checks, ReRunsCollapseIntoTheMostRecent) {
    auto checks = normalize_checks(json::parse(R"([
        {"__typename":"CheckRun","name":"build","workflowName":"CI","conclusion":"FAILURE","completedAt":"2026-01-01T10:00:00Z"},
        {"__typename":"StatusContext","context":"ci/build","state":"PENDING"},
        {"__typename":"CheckRun","name":"build","workflowName":"CI","conclusion":"SUCCESS","completedAt":"2026-01-01T09:00:00Z"},
        {"__typename":"CheckRun","name":"lint","checkSuite":{"workflowRun":{"workflow":{"name":"Lint"}}},"completedAt":"2026-01-01T10:00:00+01:00","conclusion":"NEUTRAL","status":"COMPLETED"},
        {"__typename":"CheckRun","name":"lint","workflowName":"Lint","startedAt":"2026-01-01T09:30:00Z","status":"IN_PROGRESS"},
        {},
        {}
    ])"));
    ASSERT_EQ(checks.size(), 5u);
    EXPECT_EQ(checks[0].conclusion, "FAILURE");  // 10:00 beats the 09:00 re-run
    EXPECT_TRUE(checks[0].is_failing);
    EXPECT_EQ(checks[0].workflow_name, "CI");
    EXPECT_EQ(checks[1].name, "ci/build");
    EXPECT_TRUE(checks[1].is_pending);
    // 09:00Z (10:00+01:00) is older than the 09:30Z start of the re-run.
    EXPECT_EQ(checks[2].status, "IN_PROGRESS");
    EXPECT_TRUE(checks[2].is_pending);
    EXPECT_EQ(checks[3].kind, std::nullopt);  // positions keep nodes without a name apart
    EXPECT_EQ(checks[4].kind, std::nullopt);

    auto tie = normalize_checks(json::parse(R"([
        {"name":"t","conclusion":"FAILURE","completedAt":"2026-01-01T10:00:00Z"},
        {"name":"t","conclusion":"SUCCESS","completedAt":"2026-01-01T10:00:00Z"}])"));
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0].conclusion, "SUCCESS");
}

TEST(Checks, FailingAndPendingSets) {
    struct Case {
        std::string node;
        bool failing, pending;
    } cases[] = {
        {R"({"conclusion":"TIMED_OUT"})", true, false},
        {R"({"conclusion":"STARTUP_FAILURE"})", false, false},
        {R"({"state":"STARTUP_FAILURE"})", true, false},
        {R"({"state":"TIMED_OUT"})", false, false},
        {R"({"conclusion":"SKIPPED","status":"COMPLETED"})", false, false},
        {R"({"status":"QUEUED"})", false, true},
        {R"({"status":"PENDING"})", false, false},
        {R"({"state":"EXPECTED"})", false, true},
    };
    for (const auto& c : cases) {
        auto checks = normalize_checks(json::array({json::parse(c.node)}));
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].is_failing, c.failing) << c.node;
        EXPECT_EQ(checks[0].is_pending, c.pending) << c.node;
    }
    nlohmann::ordered_json j = normalize_checks(json::parse(R"([{"name":"","context":"ctx","state":""}])"))[0];
    EXPECT_EQ(j.dump(), R"({"kind":null,"name":"ctx","workflowName":null,"status":null,"conclusion":null,"state":null,)"
                        R"("detailsUrl":null,"targetUrl":null,"startedAt":null,"completedAt":null,"isFailing":false,)"
                        R"("isPending":false})");
}

TEST(Checks, Deployments) {
    auto active = normalize_deployment(json::parse(
        R"({"environment":"prod","state":"ACTIVE","latestStatus":null,"createdAt":"c","updatedAt":""})"));
    ASSERT_TRUE(active);
    nlohmann::ordered_json j = *active;
    EXPECT_EQ(j.dump(),
              R"({"environment":"prod","state":"SUCCESS","environmentUrl":null,"createdAt":"c","updatedAt":null})");
    auto latest = normalize_deployment(json::parse(
        R"({"environment":"p","state":"DESTROYED","createdAt":"own","updatedAt":"own",
            "latestStatus":{"state":"","environmentUrl":"https://x","createdAt":"","updatedAt":5}})"));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->state, "");
    EXPECT_EQ(latest->environment_url, "https://x");
    EXPECT_EQ(latest->created_at, std::nullopt);  // an empty text in the status does not fall back
    EXPECT_EQ(latest->updated_at, "own");
    EXPECT_EQ(normalize_deployment(json::parse(R"({"environment":"p","state":"ABANDONED"})"))->state, "INACTIVE");
    EXPECT_FALSE(normalize_deployment(json::parse(R"({"environment":"","state":"ACTIVE"})")));
    EXPECT_FALSE(normalize_deployment(json::parse(R"({"environment":"p","state":3})")));
}

TEST(Checks, PreviewAndActionsAddresses) {
    auto rollup = json::parse(R"([
        {"name":"build","detailsUrl":"https://ci.example/1"},
        {"context":"Deploy via VERCEL","targetUrl":"https://preview.example/a"},
        {"name":"other","targetUrl":"https://x.vercel.app"}])");
    EXPECT_EQ(vercel_url_from_rollup(&rollup), "https://preview.example/a");
    auto by_domain = json::parse(R"([{"name":"other","targetUrl":"https://x.vercel.app"}])");
    EXPECT_EQ(vercel_url_from_rollup(&by_domain), "https://x.vercel.app");
    json not_array = json::object();
    EXPECT_EQ(vercel_url_from_rollup(&not_array), std::nullopt);
    EXPECT_EQ(vercel_url_from_rollup(nullptr), std::nullopt);

    std::string job = "https://github.com/owner/repo/actions/runs/123/job/456?pr=9";
    EXPECT_EQ(github_job_from_details_url(job), std::make_tuple(std::string("owner"), std::string("repo"),
                                                                std::string("456")));
    EXPECT_EQ(github_run_from_details_url(job), "123");
    std::string run_only = "https://github.com/owner/repo/actions/runs/123";
    EXPECT_EQ(github_job_from_details_url(run_only), std::nullopt);
    EXPECT_EQ(github_run_from_details_url(run_only), std::nullopt);
    EXPECT_EQ(github_run_from_details_url("https://example.com/a/b/actions/runs/1/job/2"), std::nullopt);
}

TEST(Checks, Rfc3339) {
    EXPECT_EQ(rfc3339_millis("1970-01-01T00:00:01.5Z"), 1500);
    EXPECT_EQ(rfc3339_millis("1970-01-01T01:00:00+01:00"), 0);
    EXPECT_EQ(rfc3339_millis("1970-01-01T00:00:00"), std::nullopt);
    EXPECT_EQ(rfc3339_millis("1970-02-30T00:00:00Z"), std::nullopt);
}

}  // namespace
}  // namespace klavora::git_commands
