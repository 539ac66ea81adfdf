// Pull-request feedback: GitHub's answers read through a scripted `gh`, stored as the last
// known-good copy, and the agent review state from reactions.

#include "src/ui_commands/git_commands/pr_feedback.h"

#include "src/base/error/error.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/review.h"
#include "src/storage/db/workspaces.h"

#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace klavora::git_commands {
namespace {

namespace fs = std::filesystem;
using workspace_changes::test_support::GitRepo;

constexpr std::int64_t kNow = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

Json response_with(const Json& node) { return Json{{"data", {{"node", node}}}}; }

Json reaction(const std::string& content, const std::string& at, const std::string& login = "claude",
              const std::string& type = "Bot", int total = 1) {
    return Json{{"content", content},
                {"reactors", {{"totalCount", total}, {"edges", {{{"reactedAt", at}, {"node", {{"__typename", type}, {"login", login}}}}}}}}};
}

Json pr_node(Json groups) {
    return Json{{"reactionGroups", std::move(groups)},
                {"commits", {{"nodes", {{{"commit", {{"oid", "abc"}, {"committedDate", "2023-11-14T20:00:00Z"}}}}}}}}};
}

AgentReview state(Json groups) { return parse_agent_review_state(response_with(pr_node(std::move(groups))), kNow).first; }

Json comment(const std::string& id, const std::string& login, const std::string& created = "2023-11-14T21:00:00Z") {
    return Json{{"id", id},         {"body", "b " + id}, {"author", {{"login", login}, {"avatarUrl", ""}}},
                {"url", "u/" + id}, {"createdAt", created}, {"updatedAt", created}, {"replyTo", nullptr}};
}

}  // namespace

TEST(PrFeedback, AgentReviewStateFromReactions) {
    EXPECT_EQ(state(Json::array({reaction("EYES", "2023-11-14T21:30:00Z")})), AgentReview::Running);
    EXPECT_EQ(state(Json::array({reaction("EYES", "2023-11-14T21:13:20Z")})), AgentReview::Running);  // exactly an hour
    EXPECT_EQ(state(Json::array({reaction("EYES", "2023-11-14T21:13:19Z")})), AgentReview::Unknown);
    EXPECT_EQ(state(Json::array({reaction("EYES", "2023-11-14T20:30:00Z"), reaction("THUMBS_UP", "2023-11-14T20:40:00Z")})),
              AgentReview::Clean);
    EXPECT_EQ(state(Json::array({reaction("THUMBS_UP", "2023-11-14T19:00:00Z")})), AgentReview::Unknown);  // before the head
    EXPECT_EQ(state(Json::array({reaction("THUMBS_UP", "2023-11-14T21:00:00Z", "claude", "User")})), AgentReview::Unknown);
    EXPECT_EQ(state(Json::array({reaction("EYES", "2023-11-14T10:00:00Z", "x", "User", 101),
                                 reaction("THUMBS_UP", "2023-11-14T21:00:00Z")})),
              AgentReview::Unknown);
    EXPECT_EQ(parse_agent_review_state(Json{{"data", {{"node", nullptr}}}}, kNow), (std::pair<AgentReview, OptText>{}));
}

TEST(PrFeedback, PathsRecordsAndSnapshots) {
    EXPECT_EQ(feedback_path_relative_to_workspace("apps/web/src/main.ts", "apps/web/"), "src/main.ts");
    EXPECT_EQ(feedback_path_relative_to_workspace("docs/guide.md", "apps/web/"), "../../docs/guide.md");
    EXPECT_EQ(feedback_path_relative_to_workspace("apps/web", "apps/web/"), ".");
    EXPECT_EQ(feedback_path_relative_to_workspace("a//b/./c", ""), "a/b/c");

    GitPrReviewThread t{"T1", true, false, "src/a.c", 3, std::nullopt, std::nullopt, std::string("RIGHT"),
                        {{"C1", "x", std::string("me"), std::nullopt, std::string("u"), std::string("t1"), std::string("t1"), std::nullopt},
                         {"C2", "y", std::nullopt, std::nullopt, std::string("u2"), std::string("t2"), std::string("t2"), std::string("C1")}}};
    GitPrReviewComment general{"G1", "hello", std::nullopt, std::nullopt, std::string("g"), std::string("t0"), std::string("t0"), std::nullopt};
    auto records = feedback_records("w", "PR", {t}, {general});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].kind, "general");
    EXPECT_FALSE(records[2].thread_id);
    auto back = snapshot_from_feedback_records(records);
    ASSERT_EQ(back.threads.size(), 1u);
    EXPECT_EQ(back.threads[0], t);
    EXPECT_EQ(back.general_comments, std::vector<GitPrReviewComment>{general});
    records[1].file_path.reset();  // a review row without its file is left out
    EXPECT_EQ(snapshot_from_feedback_records(records).threads[0].comments.size(), 1u);

    PrFeedbackSyncCoordinator c;
    auto g1 = c.begin("w"), g2 = c.begin("w");
    EXPECT_FALSE(c.is_latest("w", g1));
    EXPECT_TRUE(c.is_latest("w", g2));
    c.finish("w", g2);
    EXPECT_FALSE(c.is_latest("w", g1));  // an older sync never becomes the one that writes
    c.finish("w", g1);
    EXPECT_FALSE(c.is_latest("w", g2));
    EXPECT_EQ(c.begin("v"), 3u);
}

TEST(PrFeedback, SyncStoresAndFallsBackToTheCache) {
    GitRepo repo;
    repo.write("apps/web/x", "x");
    repo.commit_all();
    auto fixtures = repo.tmp / "gh";
    fs::create_directories(fixtures);
    fs::create_directories(repo.tmp / "data" / "bin");
    repo.env.set("KLAVORA_APP_DATA", (repo.tmp / "data").string()).set("GH_FIXTURES", fixtures.string());
    auto gh = repo.tmp / "data" / "bin" / "gh";
    std::ofstream(gh) << "#!/bin/sh\n"
                         "case \"$*\" in *reviewThreads*) f=threads ;; *) f=general ;; esac\n"
                         "if [ -e \"$GH_FIXTURES/$f.fail\" ]; then echo 'API rate limit' >&2; exit 1; fi\n"
                         "cat \"$GH_FIXTURES/$f.json\"\n";
    ::chmod(gh.c_str(), 0755);
    Json threads = response_with(pr_node(Json::array({reaction("EYES", "2020-01-01T00:00:00Z")})));
    threads["data"]["node"]["reviewThreads"] = {
        {"nodes", {{{"id", "T1"}, {"isResolved", false}, {"isOutdated", false}, {"path", "apps/web/src/a.ts"}, {"line", 3.5},
                    {"startLine", -2}, {"diffSide", "RIGHT"},
                    {"comments", {{"nodes", {comment("C1", "reviewer"), nullptr}}, {"pageInfo", {{"hasNextPage", false}}}}}}}},
        {"pageInfo", {{"hasNextPage", false}, {"endCursor", nullptr}}}};
    std::ofstream(fixtures / "threads.json") << threads.dump();
    std::ofstream(fixtures / "general.json")
        << response_with({{"comments", {{"nodes", {comment("G1", "someone")}}, {"pageInfo", {{"hasNextPage", false}}}}}}).dump();

    db::Db db(db::Db::open_file(repo.tmp / "chat.db"));
    db.projects().create_project_with_automatic_title(
        db::NewProject{"p", "P", "p", repo.root.string(), "git", {}, {}, {}, {}, {}}, false);
    db::CreateWorkspace w;
    w.id = "w";
    w.name = "W";
    w.project_id = "p";
    w.mode = "code";
    db.workspaces().create_workspace(w);
    Services s;
    const auto folder = (repo.root / "apps" / "web").string();
    auto sync = [&] {
        auto [c, m] = pr_feedback_sync_coordinator();
        std::uint64_t g;
        {
            std::lock_guard lock(m);
            g = c.begin("w");
        }
        return git_pr_feedback_sync(s, db, folder, "w", "PR_1", g);
    };
    auto first = sync();
    ASSERT_EQ(first.threads.size(), 1u);
    EXPECT_EQ(first.threads[0].path, "src/a.ts");
    EXPECT_FALSE(first.threads[0].line);
    EXPECT_EQ(first.threads[0].start_line, -2);
    EXPECT_EQ(first.general_comments.size(), 1u);
    EXPECT_EQ(db.review().list_github_pr_feedback("w", "PR_1")[0].file_path,
              "apps/web/src/a.ts");  // stored as GitHub gives it

    std::ofstream(fixtures / "general.json") << response_with({{"comments", {{"nodes", Json::array()}, {"pageInfo", {{"hasNextPage", false}}}}}}).dump();
    std::ofstream(fixtures / "general.fail") << "";
    auto second = sync();
    ASSERT_EQ(second.general_comments.size(), 1u);  // from the cache
    EXPECT_EQ(second.general_comments[0].id, "G1");
    EXPECT_EQ(git_pr_feedback_list(s, db, folder, "w", "PR_1").threads[0].path, "src/a.ts");

    std::ofstream(fixtures / "threads.fail") << "";
    try {
        sync();
        FAIL() << "the thread fetch failed";
    } catch (const AppError& e) {
        EXPECT_EQ(e.text(), "API rate limit");
    }
    EXPECT_EQ(db.review().list_github_pr_feedback("w", "PR_1").size(), 2u);  // the cache survives
}

}  // namespace klavora::git_commands
