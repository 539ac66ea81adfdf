#include "src/storage/db/activity.h"
#include "src/storage/db/chats.h"
#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/storage/db/messages.h"
#include "src/storage/db/review.h"
#include "src/storage/db/selections.h"
#include "src/base/error/error.h"
#include "src/storage/db/setup_runs.h"

#include "src/storage/db/tests/db_test_support.h"

#include <atomic>
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using klavora::AppError;
using klavora::db::GithubPrFeedbackRecord;
using klavora::db::ReviewComment;
using klavora::db::test_support::error_of;
using klavora::db::test_support::TestDb;
using ::testing::ElementsAre;

GithubPrFeedbackRecord feedback(const std::string& comment, std::optional<std::string> created,
                                const std::string& pr = "pr1", const std::string& body = "b") {
    GithubPrFeedbackRecord r;
    r.workspace_id = "w";
    r.pr_node_id = pr;
    r.kind = "review";
    r.comment_id = comment;
    r.body = body;
    r.created_at = std::move(created);
    return r;
}

TEST(ReviewStore, CommentsMoveBetweenPendingSentAndHidden) {
    TestDb t;
    ReviewComment c;
    c.id = "c1";
    c.workspace_id = "w";
    c.file_path = "/w/a.cpp";
    EXPECT_EQ(error_of([&] { t.db.review().add_review_comment(c); }), "Workspace no longer exists");
    EXPECT_EQ(t.count("SELECT count(*) FROM review_comments"), 0);
    t.exec("INSERT INTO workspaces (id, name, project_id, mode) VALUES ('w', 'W', 'p', 'code')");
    c.file_path = "/w/a.cpp";
    c.rel_path = "a.cpp";
    c.line = 3;
    c.body = "fix";
    t.db.review().add_review_comment(c);
    EXPECT_THAT(error_of([&] { t.db.review().add_review_comment(c); }),
                ::testing::StartsWith("add_review_comment: UNIQUE"));
    t.db.review().mark_review_comments_sent({"c1"});
    t.db.review().update_review_comment("c1", "fix again");
    EXPECT_EQ(t.db.review().list_review_comments("w").at(0).status, "pending");
    t.db.review().delete_review_comment("c1");
    t.db.review().update_review_comment("c1", "resurrect");
    EXPECT_TRUE(t.db.review().list_review_comments("w").empty());
    t.db.review().mark_review_comments_sent({"c1"});
    EXPECT_EQ(t.db.review().list_review_comments("w").at(0).body, "fix again");
    nlohmann::ordered_json j = t.db.review().list_review_comments("w").at(0);
    EXPECT_TRUE(j["endLine"].is_null());
    EXPECT_EQ(j.begin().key(), "id");
}

TEST(ReviewStore, FeedbackReconcilesAsAWholeAndSkipsUnchangedRows) {
    TestDb t;
    t.db.review().reconcile_github_pr_feedback("w", "old", {feedback("x", std::nullopt, "old")});
    t.db.review().reconcile_github_pr_feedback(
        "w", "pr1",
        {feedback("9", "2020"), feedback("10", "2020"), feedback("n", std::nullopt),
         feedback("d", "2019", "pr1", "first"), feedback("d", "2019", "pr1", "second")});
    auto list = t.db.review().list_github_pr_feedback("w", "pr1");
    std::vector<std::string> ids;
    for (const auto& r : list) ids.push_back(r.comment_id);
    EXPECT_THAT(ids, ElementsAre("n", "d", "10", "9"));
    EXPECT_EQ(list[1].body, "second");
    EXPECT_TRUE(t.db.review().list_github_pr_feedback("w", "old").empty());

    // A second identical reconciliation writes no row.
    t.exec("CREATE TABLE writes (n INTEGER); INSERT INTO writes VALUES (0);"
           "CREATE TRIGGER count_writes AFTER UPDATE ON github_pr_feedback BEGIN UPDATE writes SET n = n + 1; END;");
    t.db.review().reconcile_github_pr_feedback("w", "pr1",
                                               {feedback("9", "2020"), feedback("10", "2020"),
                                                feedback("n", std::nullopt), feedback("d", "2019", "pr1", "second")});
    EXPECT_EQ(t.count("SELECT n FROM writes"), 0);

    auto before = t.db.review().list_github_pr_feedback("w", "pr1");
    EXPECT_EQ(error_of([&] {
                  t.db.review().reconcile_github_pr_feedback("w", "pr1",
                                                             {feedback("new", "2021"), feedback("z", "1", "other")});
              }),
              "GitHub feedback reconciliation received a mismatched workspace or PR");
    EXPECT_EQ(t.db.review().list_github_pr_feedback("w", "pr1"), before);
    t.db.review().reconcile_github_pr_feedback("w", "pr1", {});
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM github_pr_feedback"), 0);
}

TEST(SetupRunsStore, StartFinishAndReleaseFollowTheRunId) {
    TestDb t;
    t.exec("INSERT INTO workspaces (id, project_id, state) VALUES ('w', 'p', 'initializing'), ('a', 'p', 'archived')");
    t.db.setup_runs().setup_run_start("w", "p", "make", "r1");
    t.db.setup_runs().setup_run_start("w", "p", "make all", "r2");
    EXPECT_EQ(t.text("SELECT state FROM workspaces WHERE id = 'w'"), "setting_up");
    auto run = t.db.setup_runs().find_setup_run("w").value();
    EXPECT_EQ(run.run_id, "r2");
    EXPECT_EQ(run.command, "make all");
    t.db.setup_runs().setup_run_release_unstarted_workspace("w");
    EXPECT_EQ(t.text("SELECT state FROM workspaces WHERE id = 'w'"), "setting_up");
    EXPECT_FALSE(t.db.setup_runs().setup_run_finish("w", "done", 0, "out", "r1"));
    EXPECT_EQ(t.text("SELECT state FROM workspaces WHERE id = 'w'"), "setting_up");
    EXPECT_TRUE(t.db.setup_runs().setup_run_finish("w", "error", 2, "boom", "r2"));
    EXPECT_TRUE(t.db.setup_runs().setup_run_finish("w", "done", 0, "ok", "r2"));
    EXPECT_EQ(t.text("SELECT state FROM workspaces WHERE id = 'w'"), "ready");
    EXPECT_EQ(t.db.setup_runs().find_setup_run("w")->output, "ok");
    t.db.setup_runs().setup_run_start("a", "p", "make", "r3");
    EXPECT_EQ(t.text("SELECT state FROM workspaces WHERE id = 'a'"), "archived");
    t.reopen();
    EXPECT_EQ(t.db.setup_runs().find_setup_run("a")->status, "error");
    EXPECT_TRUE(t.db.setup_runs().find_setup_run("a")->ended_at.has_value());
    t.db.setup_runs().delete_setup_run("w");
    EXPECT_EQ(t.db.setup_runs().find_setup_run("w"), std::nullopt);
}

TEST(ActivityStore, RollupCountsWindowsStreaksAndTokens) {
    TestDb t;
    auto empty = t.db.activity().activity_message_rollup("7d", "all");
    EXPECT_EQ(empty.messages, 0u);
    EXPECT_EQ(empty.current_streak, 0u);
    EXPECT_FALSE(empty.most_active_hour);
    EXPECT_FALSE(t.db.activity().has_activity_messages());

    t.exec("INSERT INTO chats (id, workspace_id, agent_type, model_id) VALUES ('n', 'w', 'claude', NULL),"
           " ('g', 'w', 'grok', NULL), ('a', 'w', 'acp', 'opencode:big-model');");
    auto day = [](int ago, const char* time) {
        return fmt::format("datetime(date('now', 'localtime', '-{} days') || ' {}', 'utc')", ago, time);
    };
    t.exec(fmt::format(
        "INSERT INTO chat_messages (id, chat_id, role, content, created_at) VALUES"
        " ('u1', 'n', 'user', 'x', {0}), ('u2', 'n', 'user', 'x', {1}), ('u3', 'g', 'user', 'x', {2}),"
        " ('u4', 'a', 'user', 'x', {3}), ('u5', 'n', 'user', 'x', {4});",
        day(1, "10:00:00"), day(2, "10:00:00"), day(3, "11:00:00"), day(6, "00:05:00"), day(7, "23:55:00")));
    t.exec(fmt::format(
        "INSERT INTO chat_messages (id, chat_id, role, content, input_tokens, output_tokens, cache_read_tokens,"
        " cache_creation_tokens, step_kind, created_at) VALUES"
        " ('g1', 'g', 'assistant', '{{\"modelId\":\"grok:fast\"}}', 100, 1, 50, 25, 'final', {0}),"
        " ('a1', 'a', 'assistant', 'not json', 100, 1, 50, 25, NULL, {0}),"
        " ('a2', 'a', 'assistant', '[]', 100, 1, 0, 0, 'step', {0});",
        day(1, "12:00:00")));
    auto all = t.db.activity().activity_message_rollup("7d", "all");
    EXPECT_EQ(all.messages, 4u);
    EXPECT_EQ(all.chats, 3u);
    EXPECT_EQ(all.active_days, 4u);
    EXPECT_EQ(all.current_streak, 3u);
    EXPECT_EQ(all.longest_streak, 3u);
    EXPECT_EQ(all.most_active_hour, 10);
    ASSERT_EQ(all.token_days.size(), 2u);
    EXPECT_EQ(all.token_days[0].model_label, "big-model");
    EXPECT_EQ(all.token_days[0].input_tokens, 100u);
    EXPECT_EQ(all.token_days[1].model_label, "fast");
    EXPECT_EQ(all.token_days[1].input_tokens, 175u);
    auto native = t.db.activity().activity_message_rollup("all", "native");
    EXPECT_EQ(native.messages, 4u);
    ASSERT_EQ(native.token_days.size(), 1u);
    EXPECT_EQ(native.token_days[0].provider, "grok");
    EXPECT_EQ(t.db.activity().activity_message_rollup("1d'; DROP TABLE chats; --", "acp").messages, 1u);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chats"), 3);
    EXPECT_TRUE(t.db.activity().has_activity_messages());
    EXPECT_EQ(t.db.activity().latest_chat_activity_ms("none"), std::nullopt);
}

TEST(DbContent, PlainTextPreviewsAndCompaction) {
    using namespace klavora::db;
    std::string marker(kUserMessageMarker);
    std::string env = R"({"type":"klavora.user-message","version":1,"text":"hello"})";
    EXPECT_EQ(plain_user_message_content(marker + env), "hello");
    EXPECT_EQ(plain_user_message_content(env), "hello");
    EXPECT_EQ(plain_user_message_content("hello"), "hello");
    EXPECT_EQ(plain_user_message_content(marker + "{broken"), marker + "{broken");
    std::string v2 = R"({"type":"klavora.user-message","version":2,"text":"x"})";
    EXPECT_EQ(plain_user_message_content(v2), v2);
    EXPECT_EQ(compact_user_message_attachment_content(v2), std::nullopt);

    EXPECT_EQ(assistant_text_preview(R"([{"type":"text","text":"Hello"},{"type":"tool"},{"type":"text","text":"World"}])"),
              "Hello\n\nWorld");
    EXPECT_EQ(assistant_text_preview(R"({"type":"x","parts":[{"type":"text","text":" A "}]})"), " A ");
    EXPECT_EQ(assistant_text_preview(R"({"type":"text","parts":[{"type":"text","text":"A"}]})"), "");
    EXPECT_EQ(assistant_text_preview(R"([{"type":"text","text":" \n "}])"), "");
    EXPECT_EQ(assistant_text_preview("\"bare\""), "");
    EXPECT_EQ(assistant_text_preview("not json"), "");

    EXPECT_EQ(compact_attachment_array_content("[]"), std::nullopt);
    EXPECT_EQ(compact_attachment_array_content(R"({"kind":"file"})"), std::nullopt);
    EXPECT_EQ(compact_attachment_array_content(R"([{"content":"c","kind":"paste","path":"/p","size":1}])"),
              R"([{"size":1,"kind":"paste","path":"/p"}])");
    EXPECT_EQ(compact_user_message_attachment_content(
                  R"({"type":"klavora.user-message","version":1,"attachments":[{"kind":"image","path":"/i","base64":"x"}]})"),
              marker + R"({"type":"klavora.user-message","version":1,"attachments":[{"kind":"image","path":"/i"}]})");

    EXPECT_THAT(parse_json_string_array(std::string(R"(["a","b"])")), ElementsAre("a", "b"));
    EXPECT_TRUE(parse_json_string_array(std::string("[1]")).empty());
    EXPECT_EQ(effective_editor_project_link(std::string(""), std::string("/w")), std::nullopt);
    EXPECT_EQ(effective_editor_project_link(std::nullopt, std::string("/w")), "/w");
    EXPECT_EQ(effective_editor_project_link(std::string("/c"), std::string("/w")), "/c");
}

TEST(DbSelections, ReductionsOfProjectAndWorkspaceLists) {
    using namespace klavora::db;
    auto project = [](std::string id, std::string source, std::string scope = "both") {
        Project p;
        p.id = id;
        p.slug = id;
        p.path = "/same";
        p.source = std::move(source);
        p.mode_scope = std::move(scope);
        return p;
    };
    std::vector<Project> projects{project("folder", "folder"), project("git", "local_git", "klavora")};
    auto same = [](const std::string& a, const std::string& b) { return a == b; };
    EXPECT_EQ(selections::find_repository_project_at(projects, "/same", same)->id, "git");
    EXPECT_EQ(selections::find_folder_project_at(projects, "/same", same)->id, "folder");
    EXPECT_FALSE(selections::find_folder_project_at({}, "/same", same));
    EXPECT_THAT(selections::project_paths(projects), ElementsAre("/same", "/same"));
    auto scopes = selections::git_scopes(projects, std::nullopt, nullptr);
    EXPECT_FALSE(scopes[0].git_unavailable);
    EXPECT_TRUE(scopes[1].git_unavailable);

    auto workspace = [](std::string id, std::string state, std::optional<std::string> dir) {
        Workspace w;
        w.id = std::move(id);
        w.state = std::move(state);
        w.directory_name = std::move(dir);
        return w;
    };
    std::vector<Workspace> ws{workspace("a", "archived", "oslo"), workspace("b", "Archived", "rome"),
                              workspace("c", "ready", std::nullopt)};
    EXPECT_THAT(selections::directory_names(ws), ElementsAre("oslo", "rome"));
    EXPECT_THAT(selections::active_directory_names(ws), ElementsAre("rome"));
    EXPECT_EQ(selections::unnamed_active_workspaces(ws).count("c"), 1u);
}

// The web view reads these objects by key order and absent values as null.
TEST(DbRecordsJson, CompactBodiesKeepTheirKeyOrder) {
    using namespace klavora::db;
    Project p{"p", "Name", "slug", "/p", std::nullopt, std::string("npm start"), "scratch", std::nullopt, std::nullopt,
              std::nullopt, std::nullopt, std::nullopt, "both", "2024-01-01 00:00:00", "2024-01-02 00:00:00"};
    EXPECT_EQ(nlohmann::ordered_json(p).dump(),
              R"({"id":"p","name":"Name","slug":"slug","path":"/p","setupScript":null,"runScript":"npm start",)"
              R"("source":"scratch","remoteUrl":null,"defaultBranch":null,"githubOwner":null,"githubName":null,)"
              R"("icon":null,"modeScope":"both","createdAt":"2024-01-01 00:00:00","updatedAt":"2024-01-02 00:00:00"})");
    ScheduledTaskRun r;
    r.id = "r";
    r.task_id = "t";
    r.started_at = 5;
    r.created_at = "c";
    EXPECT_EQ(nlohmann::ordered_json(r).dump(),
              R"({"id":"r","taskId":"t","workspaceId":null,"chatId":null,"turnId":null,"status":"running",)"
              R"("skipReason":null,"triggerKind":"scheduled","error":null,"startedAt":5,"finishedAt":null,)"
              R"("seenAt":null,"workspaceOwned":true,"createdAt":"c"})");
    EXPECT_EQ(nlohmann::ordered_json(ChatRemoteSyncBaseline{}).dump(), R"({"latestActivityMs":null,"providerMessageIds":[]})");
    EXPECT_EQ(nlohmann::ordered_json(std::vector<Project>{}).dump(), "[]");
}

// Writers and readers at once: transactions never interleave and no update is lost.
TEST(DbConcurrency, WritersAndReadersShareTheFileSafely) {
    TestDb t;
    t.exec("INSERT INTO chats (id, workspace_id) VALUES ('c', 'w')");
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            try {
                for (int n = 0; n < kPerThread; ++n) {
                    klavora::db::AppendMessage m;
                    m.id = fmt::format("m-{}-{}", i, n);
                    m.chat_id = "c";
                    m.role = "user";
                    m.content = m.id;
                    t.db.messages().append_message(m);
                    // A read-modify-write that would lose updates if two writers interleaved.
                    auto c = t.db.write();
                    klavora::sqlite::Tx tx(*c, "begin");
                    auto s = c->prepare("SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'computer_use_revision'");
                    s.step();
                    auto value = s.i64(0);
                    s.reset();
                    c->prepare("UPDATE settings SET value = ?1 WHERE key = 'computer_use_revision'")
                        .bind_all(std::to_string(value + 1))
                        .run();
                    tx.commit("commit");
                    auto chats = t.db.chats().list_chats(std::nullopt);
                    if (chats.empty()) failed = true;
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                failed = true;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(t.count("SELECT message_count FROM chats"), kThreads * kPerThread);
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'computer_use_revision'"),
              std::to_string(kThreads * kPerThread));
}

}  // namespace
