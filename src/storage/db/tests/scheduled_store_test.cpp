#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/storage/db/scheduled.h"

#include "src/storage/db/tests/db_test_support.h"

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using klavora::AppError;
using klavora::db::LiveOwners;
using klavora::db::OwnerIdentity;
using klavora::db::RunChat;
using klavora::db::ScheduledTask;
using klavora::db::ScheduledTaskRun;
using klavora::db::test_support::error_of;
using klavora::db::test_support::TestDb;
using ::testing::ElementsAre;

ScheduledTask task(const std::string& id, std::optional<std::int64_t> next = 1000) {
    ScheduledTask t;
    t.id = id;
    t.prompt = "do " + id;
    t.next_run_at = next;
    return t;
}

ScheduledTaskRun new_run(const std::string& id, const std::string& task_id, std::int64_t started = 100) {
    ScheduledTaskRun r;
    r.id = id;
    r.task_id = task_id;
    r.started_at = started;
    return r;
}

RunChat run_chat(const std::string& chat_id, const std::string& workspace) {
    RunChat c;
    c.chat_id = chat_id;
    c.title = "Run";
    c.mode = "code";
    c.workspace_id = workspace;
    return c;
}

const OwnerIdentity kMe{10, 20, "page-1"};

TEST(ScheduledTasksStore, DueSelectionEnableAndFailures) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("due"));
    t.db.scheduled().insert_scheduled_task(task("late", 1001));
    auto paused = task("paused");
    paused.auto_paused_at = 5;
    t.db.scheduled().insert_scheduled_task(paused);
    auto once = task("once", std::nullopt);
    once.enabled = false;
    t.db.scheduled().insert_scheduled_task(once);
    auto due = t.db.scheduled().list_due_scheduled_tasks(1000);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].id, "due");
    EXPECT_EQ(error_of([&] { t.db.scheduled().set_scheduled_task_enabled("once", true); }),
              "completed one-shot tasks must be edited or run manually, not re-enabled");
    EXPECT_FALSE(t.db.scheduled().find_scheduled_task("once")->enabled);
    t.db.scheduled().set_scheduled_task_enabled("missing", true);

    for (int i = 1; i <= 4; ++i) t.db.scheduled().record_scheduled_task_result("due", "error", 5, 7000);
    auto after4 = t.db.scheduled().find_scheduled_task("due").value();
    EXPECT_TRUE(after4.enabled);
    EXPECT_EQ(after4.consecutive_failures, 4);
    auto after5 = t.db.scheduled().record_scheduled_task_result("due", "error", 5, 7000).value();
    EXPECT_FALSE(after5.enabled);
    EXPECT_EQ(after5.auto_paused_at, 7000);
    auto ok = t.db.scheduled().record_scheduled_task_result("due", "success", 5, 8000).value();
    EXPECT_EQ(ok.consecutive_failures, 0);
    EXPECT_EQ(ok.auto_paused_at, std::nullopt);
    EXPECT_FALSE(ok.enabled);
    EXPECT_EQ(t.db.scheduled().record_scheduled_task_result("due", "interrupted", 5, 9).value().last_run_status,
              "interrupted");
    EXPECT_EQ(t.db.scheduled().record_scheduled_task_result("nope", "success", 5, 9), std::nullopt);
    auto bad = task("bad");
    bad.mode = "Code";
    EXPECT_EQ(error_of([&] { t.db.scheduled().insert_scheduled_task(bad); }), "unknown app mode: Code");
}

TEST(ScheduledTasksStore, EditRulesForComputerUseAndTemplate) {
    TestDb t;
    auto base = task("t");
    base.computer_use = true;
    base.template_config = "{\"x\":1}";
    base.auto_paused_at = 3;
    base.consecutive_failures = 4;
    t.db.scheduled().insert_scheduled_task(base);
    auto edit = base;
    edit.template_config = std::nullopt;
    edit.agent_type = "codex";
    t.db.scheduled().update_scheduled_task(edit, std::nullopt);
    auto stored = t.db.scheduled().find_scheduled_task("t").value();
    EXPECT_TRUE(stored.computer_use);
    EXPECT_EQ(stored.template_config, "{\"x\":1}");
    EXPECT_EQ(stored.auto_paused_at, std::nullopt);
    EXPECT_EQ(stored.consecutive_failures, 0);
    edit.agent_type = "grok";
    t.db.scheduled().update_scheduled_task(edit, true);
    EXPECT_FALSE(t.db.scheduled().find_scheduled_task("t")->computer_use);
}

TEST(ScheduledTasksStore, SkipsAndPauses) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t"));
    t.db.scheduled().upsert_scheduled_skip("s", "t", "scheduled", 50, std::string("busy"));
    t.db.scheduled().upsert_scheduled_skip("s", "t", "scheduled", 60, std::string("other"));
    auto runs = t.db.scheduled().list_scheduled_runs("t", 10, std::nullopt, std::nullopt);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].skip_reason, "other");
    EXPECT_EQ(runs[0].started_at, 50);
    EXPECT_EQ(runs[0].seen_at, 50);
    t.db.scheduled().upsert_scheduled_skip("s2", "gone", "scheduled", 50, std::nullopt);
    EXPECT_EQ(error_of([&] { t.db.scheduled().pause_scheduled_task_with_skip("s3", "gone", "x", 1, std::nullopt); }),
              "pause_scheduled_task_with_skip: scheduled task is missing");
    t.db.scheduled().pause_scheduled_task_with_skip("s4", "t", "x", 1, std::string("why"));
    EXPECT_FALSE(t.db.scheduled().find_scheduled_task("t")->enabled);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM scheduled_task_runs"), 2);
    t.db.scheduled().delete_scheduled_task("t");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM scheduled_task_runs"), 0);
}

// Several schedulers that read the same next_run_at race to advance it: exactly one wins.
TEST(ScheduledTasksStore, ConcurrentAdvanceHasExactlyOneWinner) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t", 1000));
    for (int round = 0; round < 20; ++round) {
        std::int64_t expected = 1000 + round;
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                if (t.db.scheduled().advance_scheduled_task_if_expected("t", expected + 1, 5000 + i, true, expected,
                                                                        "once", std::nullopt, std::nullopt))
                    ++winners;
                t.db.scheduled().find_scheduled_task("t");
            });
        for (auto& th : threads) th.join();
        EXPECT_EQ(winners.load(), 1) << round;
    }
    EXPECT_EQ(t.db.scheduled().find_scheduled_task("t")->next_run_at, 1020);
    EXPECT_FALSE(
        t.db.scheduled().advance_scheduled_task_if_expected("t", 5, 5, true, 1019, "once", std::nullopt, std::nullopt));
}

TEST(ScheduledRunsStore, ClaimIsIdempotentAndExclusive) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t"));
    auto r = new_run("r", "t");
    EXPECT_TRUE(t.db.scheduled().insert_scheduled_run(r, "claim-1", kMe));
    EXPECT_TRUE(t.db.scheduled().insert_scheduled_run(r, "claim-1", kMe));
    EXPECT_FALSE(t.db.scheduled().insert_scheduled_run(r, "claim-2", kMe));
    EXPECT_EQ(error_of([&] { t.db.scheduled().insert_scheduled_run(new_run("x", "gone"), "c", kMe); }),
              "scheduled task no longer exists; run was not created");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM scheduled_task_runs"), 1);

    EXPECT_FALSE(t.db.scheduled().set_scheduled_run_turn("r", "claim-1", "turn"));  // no targets yet
    EXPECT_FALSE(t.db.scheduled().set_scheduled_run_targets("r", "wrong", run_chat("c", "w")));
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chats"), 0);
    EXPECT_TRUE(t.db.scheduled().set_scheduled_run_targets("r", "claim-1", run_chat("c", "w")));
    EXPECT_TRUE(t.db.scheduled().set_scheduled_run_targets("r", "claim-1", run_chat("c", "w")));
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chats"), 1);
    EXPECT_TRUE(t.db.scheduled().set_scheduled_run_turn("r", "claim-1", "turn"));
    EXPECT_TRUE(t.db.scheduled().set_scheduled_run_turn("r", "claim-1", "turn"));
    EXPECT_FALSE(t.db.scheduled().delete_scheduled_run("r", "claim-1"));

    EXPECT_TRUE(t.db.scheduled().finish_scheduled_run("r", "claim-1", "success", std::nullopt, std::nullopt, 900));
    EXPECT_TRUE(t.db.scheduled().finish_scheduled_run("r", "claim-1", "success", std::nullopt, std::nullopt, 901));
    EXPECT_FALSE(
        t.db.scheduled().finish_scheduled_run("r", "claim-1", "error", std::string("late"), std::nullopt, 902));
    auto stored = t.db.scheduled().list_recent_scheduled_runs(10).at(0);
    EXPECT_EQ(stored.status, "success");
    EXPECT_EQ(stored.seen_at, std::nullopt);
    auto counts = t.db.scheduled().scheduled_run_unread_counts();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].count, 1);
    auto seen = t.db.scheduled().mark_scheduled_run_seen("r", 1000);
    EXPECT_TRUE(seen.marked);
    EXPECT_EQ(seen.chat_id, "c");
    auto twice = t.db.scheduled().mark_scheduled_run_seen("r", 1001);
    EXPECT_FALSE(twice.marked);
    nlohmann::ordered_json j = twice;
    EXPECT_EQ(j.dump(), R"({"marked":false,"chatId":null})");
}

TEST(ScheduledRunsStore, SetTargetsRefusesAForeignChat) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t"));
    t.exec("INSERT INTO chats (id, workspace_id) VALUES ('taken', 'w')");
    ASSERT_TRUE(t.db.scheduled().insert_scheduled_run(new_run("r", "t"), "k", kMe));
    EXPECT_FALSE(t.db.scheduled().set_scheduled_run_targets("r", "k", run_chat("taken", "w")));
    EXPECT_EQ(t.text("SELECT COALESCE(workspace_id, 'NULL') FROM scheduled_task_runs"), "NULL");
    auto bad = run_chat("c", "w");
    bad.mode = "Code";
    EXPECT_EQ(error_of([&] { t.db.scheduled().set_scheduled_run_targets("r", "k", bad); }), "unknown app mode: Code");
}

TEST(ScheduledRunsStore, DeleteReclaimAndRelease) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t"));
    ASSERT_TRUE(t.db.scheduled().insert_scheduled_run(new_run("r", "t"), "k", kMe));
    ASSERT_TRUE(t.db.scheduled().set_scheduled_run_targets("r", "k", run_chat("c", "w")));
    EXPECT_TRUE(t.db.scheduled().delete_scheduled_run("r", "k"));
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chats"), 0);

    ASSERT_TRUE(t.db.scheduled().insert_scheduled_run(new_run("i", "t"), "k", kMe));
    ASSERT_TRUE(t.db.scheduled().finish_scheduled_run("i", "k", "interrupted", std::string("boom"), std::nullopt, 5));
    EXPECT_EQ(t.db.scheduled().list_scheduled_runs("t", 5, std::nullopt, std::nullopt).at(0).seen_at, 5);
    auto retry = new_run("i", "t", 200);
    EXPECT_TRUE(t.db.scheduled().reclaim_targetless_scheduled_run(retry, "k2", kMe));
    EXPECT_TRUE(t.db.scheduled().reclaim_targetless_scheduled_run(retry, "k2", kMe));
    auto reclaimed = t.db.scheduled().list_scheduled_runs("t", 5, std::nullopt, std::nullopt).at(0);
    EXPECT_EQ(reclaimed.status, "running");
    EXPECT_EQ(reclaimed.error, std::nullopt);
    EXPECT_EQ(reclaimed.finished_at, std::nullopt);

    ASSERT_TRUE(t.db.scheduled().insert_scheduled_run(new_run("e", "t"), "k", kMe));
    ASSERT_TRUE(t.db.scheduled().set_scheduled_run_targets("e", "k", run_chat("ce", "w")));
    ASSERT_TRUE(t.db.scheduled().finish_scheduled_run("e", "k", "error", std::nullopt, std::nullopt, 5));
    EXPECT_FALSE(t.db.scheduled().reclaim_targetless_scheduled_run(new_run("e", "t"), "k3", kMe));

    t.db.scheduled().upsert_scheduled_skip("s", "t", "scheduled", 1, std::nullopt);
    EXPECT_FALSE(t.db.scheduled().release_stale_targetless_scheduled_run("s"));
    ASSERT_TRUE(t.db.scheduled().finish_scheduled_run("i", "k2", "interrupted", std::nullopt, std::nullopt, 6));
    EXPECT_TRUE(t.db.scheduled().release_stale_targetless_scheduled_run("i"));
}

TEST(ScheduledRunsStore, InterruptionKeepsOnlyLiveOwners) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t"));
    struct Row {
        const char* id;
        std::optional<std::int64_t> pid, start;
        std::optional<std::string> owner;
    } rows[] = {{"mine", 10, 20, "page-1"},    {"old-page", 10, 20, "page-0"}, {"no-owner-id", 10, 20, std::nullopt},
                {"live", 30, 40, "x"},         {"live-no-id", 30, 40, std::nullopt}, {"dead", 50, 60, "y"},
                {"reused-pid", 30, 41, "z"},   {"no-pid", std::nullopt, 20, "w"}};
    for (const auto& r : rows)
        ASSERT_TRUE(t.db.scheduled().insert_scheduled_run(
            new_run(r.id, "t"), "k", OwnerIdentity{r.pid.value_or(0), r.start.value_or(0), r.owner.value_or("")}));
    for (const auto& r : rows) {
        auto c = t.db.write();
        c->prepare("UPDATE scheduled_task_runs SET owner_pid = ?2, owner_start_time = ?3, owner_id = ?4 WHERE id = ?1")
            .bind_all(r.id, r.pid, r.start, r.owner)
            .run();
    }
    auto count = t.db.scheduled().interrupt_running_scheduled_runs(777, kMe, [] {
        return LiveOwners{{10, 20}, {30, 40}};
    });
    EXPECT_EQ(count, 6);
    EXPECT_EQ(t.text("SELECT group_concat(id) FROM (SELECT id FROM scheduled_task_runs WHERE status = 'running' ORDER BY id)"),
              "live,mine");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM scheduled_task_runs WHERE status = 'interrupted' AND finished_at = 777"), 6);
    EXPECT_EQ(t.db.scheduled().interrupt_running_scheduled_runs(778, kMe,
                                                                [] {
                                                                    return LiveOwners{{10, 20}, {30, 40}};
                                                                }),
              0);
}

TEST(ScheduledRunsStore, ListsPageWithACursorAndClampTheLimit) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t"));
    for (int i = 0; i < 5; ++i)
        t.db.scheduled().upsert_scheduled_skip("r" + std::to_string(i), "t", "s", 100 + (i / 2), std::nullopt);
    auto page = t.db.scheduled().list_scheduled_runs("t", 2, std::nullopt, std::nullopt);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].id, "r4");
    auto next = t.db.scheduled().list_scheduled_runs("t", 2, page[1].started_at, page[1].id);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].id, "r2");
    EXPECT_EQ(t.db.scheduled().list_scheduled_runs("t", 0, std::nullopt, std::nullopt).size(), 1u);
    EXPECT_EQ(t.db.scheduled().list_scheduled_runs("t", 10, page[1].started_at, std::nullopt).at(0).id, "r4");
}

TEST(ScheduledRunsStore, WorkspaceQueriesHideOnlyRunOwnedWorkspaces) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t"));
    auto visible = task("v");
    visible.show_in_sidebar = true;
    t.db.scheduled().insert_scheduled_task(visible);
    t.exec("INSERT INTO projects (id, name, slug, path) VALUES ('p', 'P', 'p', '/p');"
           "INSERT INTO workspaces (id, project_id) VALUES ('w1', 'p'), ('w2', 'p'), ('w3', 'p');"
           "INSERT INTO chats (id, workspace_id) VALUES ('c1', 'w1'), ('c2a', 'w2'), ('user', 'w2'), ('c3', 'w3');"
           "INSERT INTO scheduled_task_runs (id, task_id, started_at, status, workspace_id, chat_id) VALUES"
           " ('a', 't', 1, 'success', 'w1', 'c1'), ('b', 't', 2, 'success', 'w2', 'c2a'),"
           " ('c', 'v', 3, 'success', 'w3', 'c3');");
    EXPECT_THAT(t.db.scheduled().scheduled_run_workspace_ids(), ElementsAre("w1"));
    EXPECT_THAT(t.db.scheduled().scheduled_run_archive_candidates(10), ElementsAre("w1"));
    EXPECT_TRUE(t.db.scheduled().scheduled_reuse_pin_reclaimable("w1"));
    EXPECT_FALSE(t.db.scheduled().scheduled_reuse_pin_reclaimable("w2"));
    EXPECT_FALSE(t.db.scheduled().scheduled_reuse_pin_reclaimable("w3"));
    auto ids = t.db.scheduled().scheduled_task_run_workspace_ids("t");
    std::sort(ids.begin(), ids.end());
    EXPECT_THAT(ids, ElementsAre("w1", "w2"));
    EXPECT_TRUE(t.db.scheduled().scheduled_run_target_exists("a"));
    EXPECT_EQ(t.db.scheduled().latest_settled_scheduled_run_chat("t"), "c2a");
    auto candidates = t.db.scheduled().scheduled_run_tab_history_candidates(10, std::nullopt, std::nullopt);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].run_id, "a");
    t.exec("DELETE FROM chats WHERE id = 'user'");
    auto hidden = t.db.scheduled().scheduled_run_workspace_ids();
    std::sort(hidden.begin(), hidden.end());
    EXPECT_THAT(hidden, ElementsAre("w1", "w2"));
}

// Claims made by several threads at once: every run id is won exactly once, and every winner's
// later steps succeed while the losers' fail softly.
TEST(ScheduledRunsStore, ConcurrentSchedulersNeverShareAClaim) {
    TestDb t;
    t.db.scheduled().insert_scheduled_task(task("t"));
    constexpr int kRuns = 30;
    constexpr int kSchedulers = 6;
    std::atomic<int> claims{0}, targets{0}, finishes{0}, lost_steps{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < kSchedulers; ++s)
        threads.emplace_back([&, s] {
            std::string token = "claim-" + std::to_string(s);
            for (int i = 0; i < kRuns; ++i) {
                std::string id = "run-" + std::to_string(i);
                if (t.db.scheduled().insert_scheduled_run(new_run(id, "t", i), token, OwnerIdentity{1, 1, token})) {
                    ++claims;
                    if (t.db.scheduled().set_scheduled_run_targets(id, token, run_chat("chat-" + id, "w"))) ++targets;
                    if (t.db.scheduled().finish_scheduled_run(id, token, "success", std::nullopt, std::nullopt, 5))
                        ++finishes;
                } else if (t.db.scheduled().finish_scheduled_run(id, token, "error", std::nullopt, std::nullopt, 5)) {
                    ++lost_steps;
                }
                t.db.scheduled().list_recent_scheduled_runs(5);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(claims.load(), kRuns);
    EXPECT_EQ(targets.load(), kRuns);
    EXPECT_EQ(finishes.load(), kRuns);
    EXPECT_EQ(lost_steps.load(), 0);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM scheduled_task_runs WHERE status = 'success'"), kRuns);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chats"), kRuns);
}

}  // namespace
