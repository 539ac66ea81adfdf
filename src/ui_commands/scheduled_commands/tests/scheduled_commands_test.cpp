// Scheduled-task commands driven through the dispatcher against a chat.db in a temp folder, and
// claims raced by threads and processes that each hold their own connections.

#include "src/storage/db/scheduled.h"
#include "src/ui_commands/scheduled_commands/owner_identity.h"
#include "src/ui_commands/scheduled_commands/register.h"
#include "src/ui_commands/scheduled_commands/scheduled_bodies.h"

#include "platform/process/process.h"
#include "src/storage/db/tests/db_test_support.h"
#include "testsupport/commands/command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace klavora::scheduled_commands {
namespace {

struct ScheduledCommands : ::testing::Test {
    db::test_support::TestDb t;

    ScheduledCommands() {
        t.exec("INSERT INTO scheduled_tasks (id, prompt) VALUES ('task', 'do it');"
               "INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '/p', 'folder');"
               "INSERT INTO workspaces (id, name, project_id, mode, position) VALUES ('w', 'W', 'p', 'code', 1);");
    }

    nlohmann::json one(const std::string& cmd, const nlohmann::json& payload) {
        return testsupport::run_command([this](dispatch::CommandTable& table) { add_commands(table, t.db); },
                                             cmd, payload);
    }

    static nlohmann::json claim(const std::string& id, const std::string& token, const std::string& owner = "win-1") {
        return {{"args",
                 {{"id", id}, {"taskId", "task"}, {"triggerKind", "scheduled"}, {"startedAt", 1000},
                  {"claimToken", token}, {"ownerId", owner}}}};
    }

    std::string status(const std::string& run_id) const {
        return t.text("SELECT status FROM scheduled_task_runs WHERE id = '" + run_id + "'");
    }
};

TEST_F(ScheduledCommands, FirstClaimWinsAndOnlyItsTokenCanFinish) {
    EXPECT_EQ(one("scheduled_run_insert", claim("r1", "tok-a"))["value"], true);
    EXPECT_EQ(one("scheduled_run_insert", claim("r1", "tok-b"))["value"], false);
    EXPECT_EQ(t.text("SELECT claim_token FROM scheduled_task_runs WHERE id = 'r1'"), "tok-a");
    auto self = scheduler_owner_identity();
    EXPECT_EQ(t.text("SELECT owner_pid || ':' || owner_start_time || ':' || owner_id FROM scheduled_task_runs"),
              std::to_string(self.pid) + ":" + std::to_string(self.start_time) + ":win-1");

    auto wrong = one("scheduled_run_finish", {{"id", "r1"}, {"claimToken", "tok-b"}, {"status", "success"}});
    EXPECT_EQ(wrong["value"], false);
    EXPECT_EQ(status("r1"), "running");
    EXPECT_EQ(t.text("SELECT finished_at FROM scheduled_task_runs"), "<null>");

    auto right = one("scheduled_run_finish",
                     {{"id", "r1"}, {"claimToken", "tok-a"}, {"status", "error"}, {"error", "boom"}});
    EXPECT_EQ(right["value"], true);
    EXPECT_EQ(t.text("SELECT status || ':' || error || ':' || (seen_at IS NULL) FROM scheduled_task_runs"),
              "error:boom:1");
    // A finished run cannot be finished again, even by its claimant.
    EXPECT_EQ(one("scheduled_run_finish", {{"id", "r1"}, {"claimToken", "tok-a"}, {"status", "success"}})["value"],
              false);
}

TEST_F(ScheduledCommands, ClaimOfAMissingTaskFails) {
    auto out = one("scheduled_run_insert", {{"args",
                                             {{"id", "r"}, {"taskId", "gone"}, {"triggerKind", "manual"},
                                              {"startedAt", 1}, {"claimToken", "x"}, {"ownerId", "o"}}}});
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["error"], "scheduled task no longer exists; run was not created");
    EXPECT_EQ(t.count("SELECT count(*) FROM scheduled_task_runs"), 0);
}

TEST_F(ScheduledCommands, TargetsTurnAndDeleteFollowTheClaim) {
    ASSERT_EQ(one("scheduled_run_insert", claim("r", "tok"))["value"], true);
    nlohmann::json chat = {{"id", "c1"}, {"title", "Run"}, {"mode", "code"}, {"workspaceId", "w"}};
    EXPECT_EQ(one("scheduled_run_set_targets", {{"id", "r"}, {"claimToken", "other"}, {"chat", chat}})["value"], false);
    EXPECT_EQ(t.count("SELECT count(*) FROM chats"), 0);
    EXPECT_EQ(one("scheduled_run_set_targets", {{"id", "r"}, {"claimToken", "tok"}, {"chat", chat}})["value"], true);
    EXPECT_EQ(t.text("SELECT workspace_id || '/' || chat_id FROM scheduled_task_runs"), "w/c1");
    EXPECT_EQ(one("scheduled_run_owns_chat", {{"chatId", "c1"}})["value"], true);
    EXPECT_EQ(one("scheduled_run_owns_chat", {{"chatId", "c2"}})["value"], false);
    EXPECT_EQ(one("scheduled_run_target_exists", {{"id", "r"}})["value"], true);
    EXPECT_EQ(one("scheduled_run_crossed_target_boundary", {{"id", "r"}})["value"], true);

    // Deleting a run without a turn takes its empty chat with it.
    EXPECT_EQ(one("scheduled_run_delete", {{"id", "r"}, {"claimToken", "nope"}})["value"], false);
    EXPECT_EQ(one("scheduled_run_delete", {{"id", "r"}, {"claimToken", "tok"}})["value"], true);
    EXPECT_EQ(t.count("SELECT count(*) FROM scheduled_task_runs"), 0);
    EXPECT_EQ(t.count("SELECT count(*) FROM chats"), 0);

    ASSERT_EQ(one("scheduled_run_insert", claim("r2", "tok"))["value"], true);
    ASSERT_EQ(one("scheduled_run_set_targets", {{"id", "r2"}, {"claimToken", "tok"}, {"chat", chat}})["value"], true);
    EXPECT_EQ(one("scheduled_run_set_turn", {{"id", "r2"}, {"claimToken", "bad"}, {"turnId", "t1"}})["value"], false);
    EXPECT_EQ(one("scheduled_run_set_turn", {{"id", "r2"}, {"claimToken", "tok"}, {"turnId", "t1"}})["value"], true);
    EXPECT_EQ(one("scheduled_run_delete", {{"id", "r2"}, {"claimToken", "tok"}})["value"], false);
    EXPECT_EQ(t.count("SELECT count(*) FROM scheduled_task_runs"), 1);
}

TEST_F(ScheduledCommands, ReclaimOnlyTargetlessSettledRuns) {
    ASSERT_EQ(one("scheduled_run_insert", claim("r", "old"))["value"], true);
    // Still running: cannot be re-claimed.
    EXPECT_EQ(one("scheduled_run_reclaim_targetless", claim("r", "new"))["value"], false);
    t.exec("UPDATE scheduled_task_runs SET status = 'interrupted', finished_at = 5, error = 'x'");
    EXPECT_EQ(one("scheduled_run_reclaim_targetless", claim("r", "new", "win-2"))["value"], true);
    EXPECT_EQ(t.text("SELECT status || ':' || claim_token || ':' || owner_id || ':' || (error IS NULL) || "
                     "(finished_at IS NULL) FROM scheduled_task_runs"),
              "running:new:win-2:11");
    // The old claimant has lost the run.
    EXPECT_EQ(one("scheduled_run_finish", {{"id", "r"}, {"claimToken", "old"}, {"status", "success"}})["value"], false);

    t.exec("UPDATE scheduled_task_runs SET status = 'interrupted'");
    EXPECT_EQ(one("scheduled_run_release_stale_targetless", {{"id", "r"}})["value"], true);
    EXPECT_EQ(t.count("SELECT count(*) FROM scheduled_task_runs"), 0);
    EXPECT_EQ(one("scheduled_run_release_stale_targetless", {{"id", "r"}})["value"], false);
}

TEST_F(ScheduledCommands, InterruptKeepsOnlyRunsOfLiveOwners) {
    auto self = scheduler_owner_identity();
    platform::process::SpawnOptions opts;
    opts.argv = {"sleep", "30"};
    auto child = platform::process::spawn(opts);
    auto child_start = process_start_seconds(child.pid());
    ASSERT_TRUE(child_start);

    auto row = [](const std::string& id, const std::string& pid, const std::string& start, const std::string& owner) {
        return "INSERT INTO scheduled_task_runs (id, task_id, started_at, claim_token, owner_pid, owner_start_time, "
               "owner_id) VALUES ('" + id + "', 'task', 1, 'tok', " + pid + ", " + start + ", " + owner + ");";
    };
    std::string me = std::to_string(self.pid), my_start = std::to_string(self.start_time);
    std::string other = std::to_string(child.pid()), other_start = std::to_string(*child_start);
    t.exec(row("unowned", "NULL", "NULL", "NULL") + row("mine", me, my_start, "'win-1'") +
           row("mine-other-window", me, my_start, "'win-2'") + row("live", other, other_start, "'w'") +
           row("live-no-owner-id", other, other_start, "NULL") +
           row("reused-pid", other, std::to_string(*child_start - 100), "'w'") +
           row("dead", "2147483646", "1", "'w'"));
    t.exec("INSERT INTO scheduled_task_runs (id, task_id, started_at, status) VALUES ('done', 'task', 1, 'success')");

    EXPECT_EQ(one("scheduled_runs_interrupt_running", {{"ownerId", "win-1"}})["value"], 5);
    EXPECT_EQ(t.text("SELECT group_concat(id, ',') FROM (SELECT id FROM scheduled_task_runs "
                     "WHERE status = 'running' ORDER BY id)"),
              "live,mine");
    EXPECT_EQ(one("scheduled_runs_interrupt_running", {{"ownerId", "win-1"}})["value"], 0);
    EXPECT_EQ(t.text("SELECT group_concat(id, ',') FROM (SELECT id FROM scheduled_task_runs "
                     "WHERE status = 'interrupted' AND finished_at IS NOT NULL ORDER BY id)"),
              "dead,live-no-owner-id,mine-other-window,reused-pid,unowned");
    EXPECT_EQ(status("done"), "success");
    child.signal(SIGKILL);
    child.wait();
}

TEST_F(ScheduledCommands, ResultsPauseAfterFiveFailuresAndSuccessClears) {
    for (int i = 0; i < 4; ++i) one("scheduled_task_record_result", {{"id", "task"}, {"status", "error"}});
    EXPECT_EQ(t.text("SELECT enabled || ':' || consecutive_failures || ':' || (auto_paused_at IS NULL) "
                     "FROM scheduled_tasks"),
              "1:4:1");
    auto fifth = one("scheduled_task_record_result", {{"id", "task"}, {"status", "error"}});
    EXPECT_EQ(fifth["value"]["enabled"], false);
    EXPECT_EQ(fifth["value"]["consecutiveFailures"], 5);
    EXPECT_TRUE(fifth["value"]["autoPausedAt"].is_number_integer());
    auto ok = one("scheduled_task_record_result", {{"id", "task"}, {"status", "success"}});
    EXPECT_EQ(ok["value"]["consecutiveFailures"], 0);
    EXPECT_TRUE(ok["value"]["autoPausedAt"].is_null());
    EXPECT_EQ(ok["value"]["lastRunStatus"], "success");
    EXPECT_TRUE(one("scheduled_task_record_result", {{"id", "nope"}, {"status", "error"}})["value"].is_null());
}

TEST_F(ScheduledCommands, SpentOneShotCannotBeReEnabled) {
    EXPECT_EQ(one("scheduled_task_set_enabled", {{"id", "task"}, {"enabled", false}})["ok"], true);
    auto refused = one("scheduled_task_set_enabled", {{"id", "task"}, {"enabled", true}});
    EXPECT_EQ(refused["error"], "completed one-shot tasks must be edited or run manually, not re-enabled");
    EXPECT_EQ(t.text("SELECT enabled FROM scheduled_tasks"), "0");
    t.exec("UPDATE scheduled_tasks SET next_run_at = 99, consecutive_failures = 3, auto_paused_at = 7");
    EXPECT_EQ(one("scheduled_task_set_enabled", {{"id", "task"}, {"enabled", true}})["ok"], true);
    EXPECT_EQ(t.text("SELECT enabled || ':' || consecutive_failures || ':' || (auto_paused_at IS NULL) "
                     "FROM scheduled_tasks"),
              "1:0:1");
}

TEST_F(ScheduledCommands, SkipsPauseAndSeenMarks) {
    nlohmann::json skip = {{"args",
                            {{"id", "s1"}, {"taskId", "task"}, {"triggerKind", "scheduled"}, {"startedAt", 50},
                             {"reason", "busy"}}}};
    EXPECT_EQ(one("scheduled_run_upsert_skip", skip)["ok"], true);
    skip["args"]["reason"] = "offline";
    EXPECT_EQ(one("scheduled_task_pause_with_skip", skip)["ok"], true);
    EXPECT_EQ(t.text("SELECT status || ':' || skip_reason || ':' || finished_at || ':' || seen_at "
                     "FROM scheduled_task_runs"),
              "skipped:offline:50:50");
    EXPECT_EQ(t.text("SELECT enabled FROM scheduled_tasks"), "0");
    t.exec("DELETE FROM scheduled_tasks");
    auto missing = one("scheduled_task_pause_with_skip", skip);
    EXPECT_EQ(missing["error"], "pause_scheduled_task_with_skip: scheduled task is missing");

    t.exec("INSERT INTO scheduled_tasks (id, prompt) VALUES ('task', 'again');"
           "INSERT INTO scheduled_task_runs (id, task_id, started_at, status, chat_id) VALUES "
           "('a', 'task', 1, 'success', 'ca'), ('b', 'task', 2, 'error', NULL), ('c', 'task', 3, 'running', 'cc');");
    auto marked = one("scheduled_task_runs_mark_seen", {{"taskId", "task"}});
    EXPECT_EQ(marked["value"], nlohmann::json::array({"ca"}));
    EXPECT_EQ(t.count("SELECT count(*) FROM scheduled_task_runs WHERE seen_at IS NULL"), 1);
    auto again = one("scheduled_run_mark_seen", {{"id", "a"}});
    EXPECT_EQ(again["value"]["marked"], false);
}

TEST_F(ScheduledCommands, RunsListClampsItsLimitAndPagesByCursor) {
    std::string values;
    for (int i = 0; i < 520; ++i)
        values += (i ? "," : "") + std::string("('r") + std::to_string(1000 + i) + "', 'task', " +
                  std::to_string(i / 2) + ", 'success')";
    t.exec("INSERT INTO scheduled_task_runs (id, task_id, started_at, status) VALUES " + values);
    EXPECT_EQ(one("scheduled_runs_list", {{"taskId", "task"}, {"limit", 0}})["value"].size(), 1u);
    EXPECT_EQ(one("scheduled_runs_list", {{"taskId", "task"}, {"limit", 1000}})["value"].size(), 500u);
    EXPECT_EQ(one("scheduled_runs_list", {{"taskId", "task"}})["value"].size(), 100u);
    auto page = one("scheduled_runs_list",
                    {{"taskId", "task"}, {"limit", 3}, {"beforeStartedAt", 100}, {"beforeId", "r1201"}})["value"];
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0]["id"], "r1200");
    EXPECT_EQ(page[1]["id"], "r1199");
    EXPECT_EQ(page[0].dump().find("claim"), std::string::npos);
    EXPECT_EQ(one("scheduled_runs_list", {{"taskId", "task"}, {"limit", "3"}})["ok"], false);
}

TEST_F(ScheduledCommands, ScratchProjectIsCreatedOnceAndFoundAgain) {
    EXPECT_TRUE(one("scheduled_scratch_project_id", nlohmann::json::object())["value"].is_null());
    // A stored id whose project is gone counts as none.
    t.exec("INSERT INTO settings (key, value) VALUES ('scheduled_scratch_project_id', '\"gone\"') "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    EXPECT_TRUE(one("scheduled_scratch_project_id", nlohmann::json::object())["value"].is_null());
    auto made = one("scheduled_scratch_project_ensure", nlohmann::json::object());
    ASSERT_EQ(made["ok"], true) << made.dump();
    std::string id = made["value"]["id"];
    EXPECT_EQ(made["value"]["name"], "Scheduled");
    EXPECT_EQ(made["value"]["source"], "scratch");
    EXPECT_TRUE(std::filesystem::is_directory(made["value"]["path"].get<std::string>()));
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'scheduled_scratch_project_id'"), "\"" + id + "\"");
    EXPECT_EQ(one("scheduled_scratch_project_id", nlohmann::json::object())["value"], id);
    auto again = one("scheduled_scratch_project_ensure", nlohmann::json::object());
    EXPECT_EQ(again["value"]["id"], id);
    EXPECT_EQ(t.count("SELECT count(*) FROM projects WHERE source = 'scratch'"), 1);
    // An empty stored id is no project either.
    t.exec("UPDATE settings SET value = '\"\"' WHERE key = 'scheduled_scratch_project_id'");
    EXPECT_TRUE(one("scheduled_scratch_project_id", nlohmann::json::object())["value"].is_null());
}

// Each racer holds connections of its own, as a second window or application would. The files are
// opened one after another: opening runs the schema statements, which are not made for racing.
TEST_F(ScheduledCommands, ThreadsRacingOnOneClaimLeaveOneWinner) {
    constexpr int kRacers = 8;
    for (int round = 0; round < 5; ++round) {
        std::string run_id = "race-" + std::to_string(round);
        std::atomic<int> winners{0}, failures{0};
        std::atomic<bool> go{false};
        std::vector<db::Db> dbs;
        for (int i = 0; i < kRacers; ++i) dbs.emplace_back(db::Db::open_file(t.file));
        std::vector<std::thread> threads;
        for (int i = 0; i < kRacers; ++i)
            threads.emplace_back([&, i] {
                const db::Db& own = dbs[static_cast<std::size_t>(i)];
                ScheduledRunInput input{run_id, "task", "scheduled", 1, "tok-" + std::to_string(i), "win", true};
                while (!go) std::this_thread::yield();
                try {
                    if (scheduled_run_insert(own, input)) ++winners;
                } catch (const std::exception&) {
                    ++failures;
                }
            });
        go = true;
        for (auto& th : threads) th.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(winners.load(), 1);
        std::string token = t.text("SELECT claim_token FROM scheduled_task_runs WHERE id = '" + run_id + "'");
        // Only the winner's token finishes the run.
        int finished = 0;
        for (int i = 0; i < kRacers; ++i)
            finished += t.db.scheduled().finish_scheduled_run(run_id, "tok-" + std::to_string(i), "success",
                                                              std::nullopt, std::nullopt, 1)
                            ? 1
                            : 0;
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(status(run_id), "success");
        EXPECT_EQ(t.text("SELECT claim_token FROM scheduled_task_runs WHERE id = '" + run_id + "'"), token);
    }
}

TEST_F(ScheduledCommands, ProcessesRacingOnReclaimLeaveOneWinner) {
    t.exec("INSERT INTO scheduled_task_runs (id, task_id, started_at, status) VALUES ('r', 'task', 1, 'interrupted')");
    constexpr int kRacers = 6;
    int go_fds[2], ready_fds[2];
    ASSERT_EQ(::pipe(go_fds), 0);
    ASSERT_EQ(::pipe(ready_fds), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kRacers; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go_fds[1]);
            int code = 3;
            try {
                db::Db own(db::Db::open_file(t.file));
                char byte = 'r';
                if (::write(ready_fds[1], &byte, 1) != 1) ::_exit(4);
                if (::read(go_fds[0], &byte, 1) == 0) {  // released when the parent closes its end
                    ScheduledRunInput input{"r", "task", "manual", 9, "tok-" + std::to_string(i), "w", false};
                    code = scheduled_run_reclaim_targetless(own, input) ? 0 : 1;
                }
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        children.push_back(pid);
        char byte;
        ASSERT_EQ(::read(ready_fds[0], &byte, 1), 1);
    }
    ::close(go_fds[0]);
    ::close(go_fds[1]);
    ::close(ready_fds[0]);
    ::close(ready_fds[1]);
    int winners = 0, losers = 0;
    for (pid_t pid : children) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st));
        winners += WEXITSTATUS(st) == 0;
        losers += WEXITSTATUS(st) == 1;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(losers, kRacers - 1);
    EXPECT_EQ(status("r"), "running");
    // The owner recorded is the winning child, which has exited: the sweep interrupts the run.
    EXPECT_EQ(one("scheduled_runs_interrupt_running", {{"ownerId", "w"}})["ok"], true);
    EXPECT_EQ(status("r"), "interrupted");
}

}  // namespace
}  // namespace klavora::scheduled_commands
