// Task definitions through the commands: validation, normalisation, schedules, the optimistic
// advance and the lists, against a chat.db in a temp folder.

#include "src/storage/db/projects.h"
#include "src/ui_commands/scheduled_commands/register.h"
#include "src/ui_commands/scheduled_commands/task_input.h"

#include "src/storage/db/tests/db_test_support.h"
#include "src/base/error/error.h"
#include "testsupport/commands/command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::scheduled_commands {
namespace {

using nlohmann::json;

// 2099-01-01 00:00:00 UTC: a fixed point every clock reading of these tests lies before.
constexpr std::int64_t k2099 = 4070908800000;

struct TaskCommands : ::testing::Test {
    db::test_support::TestDb t;

    TaskCommands() {
        t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '/p', 'folder');"
               "INSERT INTO workspaces (id, project_id, mode, state) VALUES ('w-ready', 'p', 'code', 'ready'),"
               " ('w-setup', 'p', 'code', 'setting_up'), ('w-other', 'q', 'code', 'ready'),"
               " ('w-klavora', 'p', 'klavora', 'ready');");
    }

    json one(const std::string& cmd, const json& payload) {
        return testsupport::run_command([this](dispatch::CommandTable& table) { add_commands(table, t.db); }, cmd,
                                             payload);
    }

    static json input(json changes = json::object()) {
        json in = {{"id", "t1"},          {"name", "Nightly"},   {"prompt", "tidy up"},        {"mode", "code"},
                   {"enabled", true},     {"agentType", "codex"}, {"planMode", false},          {"autoMode", true},
                   {"fastMode", false},   {"projectId", "p"},     {"workspaceStrategy", "fresh"}, {"scheduleKind", "once"},
                   {"fireAt", k2099}};
        in.update(changes);
        return in;
    }

    json create(const json& changes) { return one("scheduled_task_create", {{"args", input(changes)}}); }
};

TEST_F(TaskCommands, ValidationMessagesAndNothingStored) {
    struct Case {
        json changes;
        const char* message;
    };
    const Case cases[] = {
        {{{"mode", "video"}}, "unknown app mode: video"},
        {{{"agentType", "acp"}, {"acpAgentId", "gemini"}}, "Unsupported ACP agent for scheduled task: gemini"},
        {{{"agentType", "robot"}}, "Unknown scheduled-task agent type: robot"},
        {{{"workspaceStrategy", "existing"}}, "Select an existing workspace for this scheduled task"},
        {{{"workspaceStrategy", "existing"}, {"targetWorkspaceId", "w-ready"}, {"projectId", nullptr}},
         "Existing workspace targets require a project"},
        {{{"workspaceStrategy", "existing"}, {"targetWorkspaceId", "gone"}},
         "The selected workspace is no longer available"},
        {{{"workspaceStrategy", "existing"}, {"targetWorkspaceId", "w-setup"}},
         "The selected workspace is not active in this project and mode"},
        {{{"workspaceStrategy", "existing"}, {"targetWorkspaceId", "w-other"}},
         "The selected workspace is not active in this project and mode"},
        {{{"workspaceStrategy", "existing"}, {"targetWorkspaceId", "w-klavora"}},
         "The selected workspace is not active in this project and mode"},
        {{{"workspaceStrategy", "shared"}}, "Unknown scheduled-task workspace target"},
        {{{"rodariraZuv", true}, {"autoMode", false}}, "Scheduled Computer Use requires Codex or Claude in Auto mode"},
        {{{"rodariraZuv", true}, {"planMode", true}}, "Scheduled Computer Use requires Codex or Claude in Auto mode"},
        {{{"rodariraZuv", true}, {"agentType", "grok"}}, "Scheduled Computer Use requires Codex or Claude in Auto mode"},
        // Saved enabled, none of these could ever run.
        {{{"scheduleKind", "once"}, {"fireAt", nullptr}}, "A one-time task needs the time it runs at (fireAt)"},
        {{{"scheduleKind", "once"}, {"fireAt", -5}}, "The time a one-time task runs at is out of range: -5"},
        {{{"scheduleKind", "weekly"}}, "Unknown schedule kind: \"weekly\""},
        {{{"scheduleKind", "recurring"}}, "A recurring task needs a cron expression"},
        {{{"scheduleKind", "recurring"}, {"cron", " "}}, "A recurring task needs a cron expression"},
        {{{"scheduleKind", "recurring"}, {"cron", "every night"}}, "Invalid cron expression: \"every night\""},
        {{{"scheduleKind", "recurring"}, {"cron", "61 * * * *"}}, "Invalid cron expression: \"61 * * * *\""},
        {{{"scheduleKind", "recurring"}, {"cron", "0 0 30 2 *"}}, "The cron expression \"0 0 30 2 *\" never fires"},
        {{{"scheduleKind", "recurring"}, {"cron", "@daily"}, {"timezone", "Nowhere/Special"}},
         "Unknown time zone: \"Nowhere/Special\""},
        {{{"scheduleKind", "recurring"}, {"cron", "@daily"}, {"timezone", "America/New_York\n"}},
         "Unknown time zone: \"America/New_York\\n\""},
        {{{"baseBranch", "--upload-pack=x"}}, "baseBranch: not a valid branch name: \"--upload-pack=x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        auto out = create(c.changes);
        EXPECT_EQ(out["ok"], false);
        EXPECT_EQ(out["error"], c.message);
    }
    EXPECT_EQ(t.count("SELECT count(*) FROM scheduled_tasks"), 0);
}

TEST_F(TaskCommands, CreateNormalisesAgentsAndWorkspaces) {
    struct Case {
        json changes;
        json expected;  // members of the stored task
    };
    const Case cases[] = {
        {{{"agentType", "acp"}, {"acpAgentId", "opencode"}}, {{"acpAgentId", "opencode"}}},
        {{{"agentType", "acp"}, {"acpAgentId", ""}}, {{"acpAgentId", "opencode"}}},
        {{{"agentType", "acp"}}, {{"acpAgentId", "opencode"}}},
        {{{"agentType", "claude"}, {"acpAgentId", "opencode"}}, {{"acpAgentId", nullptr}}},
        {{{"workspaceStrategy", "reuse"}, {"reusedWorkspaceId", "w-ready"}, {"targetWorkspaceId", "w-ready"}},
         {{"workspaceStrategy", "fresh"}, {"reusedWorkspaceId", nullptr}, {"targetWorkspaceId", nullptr}}},
        {{{"workspaceStrategy", "reuse"}, {"scheduleKind", "manual"}, {"reusedWorkspaceId", "w-ready"},
          {"targetWorkspaceId", "w-setup"}},
         {{"workspaceStrategy", "reuse"}, {"reusedWorkspaceId", "w-ready"}, {"targetWorkspaceId", nullptr},
          {"nextRunAt", nullptr}}},
        {{{"workspaceStrategy", "fresh"}, {"reusedWorkspaceId", "a"}, {"targetWorkspaceId", "b"}},
         {{"reusedWorkspaceId", nullptr}, {"targetWorkspaceId", nullptr}, {"nextRunAt", k2099}}},
        {{{"workspaceStrategy", "existing"}, {"targetWorkspaceId", "w-ready"}, {"reusedWorkspaceId", "x"}},
         {{"targetWorkspaceId", "w-ready"}, {"reusedWorkspaceId", nullptr}}},
        {{{"rodariraZuv", true}}, {{"rodariraZuv", true}}},
        {{{"rodariraZuv", nullptr}, {"agentType", "grok"}}, {{"rodariraZuv", false}}},
        {{{"scheduleKind", "recurring"}, {"cron", "0 0 0 1 1 * 2099"}, {"timezone", "UTC"}}, {{"nextRunAt", k2099}}},
        {{{"scheduleKind", "recurring"}, {"cron", "0 0 30 2 *"}, {"enabled", false}}, {{"nextRunAt", nullptr}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        auto changes = c.changes;
        changes["id"] = "task-" + std::to_string(n++);
        auto out = create(changes);
        ASSERT_EQ(out["ok"], true) << out.dump();
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(out["value"][key], value) << key;
        EXPECT_EQ(out["value"]["consecutiveFailures"], 0);
        EXPECT_TRUE(out["value"]["lastRunAt"].is_null());
        EXPECT_FALSE(out["value"]["createdAt"].get<std::string>().empty());
    }
    // A duplicate id fails with the store's message.
    EXPECT_EQ(create({{"id", "task-0"}})["ok"], false);
}

TEST_F(TaskCommands, FirstRunOfAWeekdayTaskFollowsItsZone) {
    auto in = dispatch::decode::value<ScheduledTaskInput>(dispatch::Json(
        input({{"scheduleKind", "recurring"}, {"cron", "0 9 * * MON-FRI"}, {"timezone", "America/New_York"}})));
    constexpr std::int64_t saturday = 1772884800000;  // 2026-03-07 12:00:00 UTC
    EXPECT_EQ(input_to_task(t.db, in, saturday).next_run_at, 1773061200000);  // Monday 09:00 EDT
    in.timezone.reset();
    EXPECT_EQ(input_to_task(t.db, in, saturday).next_run_at, 1773046800000);  // Monday 09:00 UTC
}

TEST_F(TaskCommands, UpdateRestartsTheScheduleAndKeepsWhatItMayKeep) {
    ASSERT_EQ(create({{"rodariraZuv", true}, {"templateConfig", "tpl-1"}})["ok"], true);
    t.exec("UPDATE scheduled_tasks SET consecutive_failures = 3, auto_paused_at = 5, last_run_at = 7, "
           "last_run_status = 'error', next_run_at = 1, created_at = '2020-01-01 00:00:00'");

    // Null computer use and template keep the stored values; the schedule and the failure state restart.
    auto out = one("scheduled_task_update", {{"args", input({{"name", "Renamed"}})}});
    ASSERT_EQ(out["ok"], true) << out.dump();
    auto task = out["value"];
    EXPECT_EQ(task["name"], "Renamed");
    EXPECT_EQ(task["rodariraZuv"], true);
    EXPECT_EQ(task["templateConfig"], "tpl-1");
    EXPECT_EQ(task["nextRunAt"], k2099);
    EXPECT_EQ(task["consecutiveFailures"], 0);
    EXPECT_TRUE(task["autoPausedAt"].is_null());
    EXPECT_EQ(task["lastRunAt"], 7);
    EXPECT_EQ(task["lastRunStatus"], "error");
    EXPECT_EQ(task["createdAt"], "2020-01-01 00:00:00");

    // An agent without computer use turns it off even when the input leaves it unset.
    out = one("scheduled_task_update", {{"args", input({{"agentType", "grok"}, {"templateConfig", "tpl-2"}})}});
    EXPECT_EQ(out["value"]["rodariraZuv"], false);
    EXPECT_EQ(out["value"]["templateConfig"], "tpl-2");

    out = one("scheduled_task_update", {{"args", input({{"id", "nope"}})}});
    EXPECT_EQ(out["error"], "scheduled_task_update: missing after update");
    EXPECT_EQ(t.count("SELECT count(*) FROM scheduled_tasks"), 1);
}

TEST_F(TaskCommands, DueListAndAdvance) {
    ASSERT_EQ(create({{"id", "once"}, {"fireAt", 1000}})["ok"], true);
    ASSERT_EQ(create({{"id", "cron"}, {"scheduleKind", "recurring"}, {"cron", "0 0 0 1 1 *"}, {"timezone", "UTC"}})["ok"],
              true);
    ASSERT_EQ(create({{"id", "off"}, {"fireAt", 500}, {"enabled", false}})["ok"], true);
    ASSERT_EQ(create({{"id", "paused"}, {"scheduleKind", "recurring"}, {"cron", "@hourly"}})["ok"], true);
    t.exec("UPDATE scheduled_tasks SET auto_paused_at = 1, next_run_at = 400 WHERE id = 'paused';"
           "UPDATE scheduled_tasks SET next_run_at = 2000 WHERE id = 'cron'");

    auto ids = [](const json& tasks) {
        std::vector<std::string> out;
        for (const auto& task : tasks) out.push_back(task["id"]);
        return out;
    };
    EXPECT_EQ(ids(one("scheduled_task_list_due", {{"nowMs", 999}})["value"]), std::vector<std::string>{});
    EXPECT_EQ(ids(one("scheduled_task_list_due", {{"nowMs", 1000}})["value"]), std::vector<std::string>{"once"});
    EXPECT_EQ(ids(one("scheduled_task_list_due", {{"nowMs", 5000}})["value"]), (std::vector<std::string>{"once", "cron"}));
    EXPECT_EQ(one("scheduled_task_list", json::object())["value"].size(), 4u);

    // A stale expectation answers the task unchanged.
    auto stale = one("scheduled_task_advance", {{"id", "once"}, {"expectedNextRunAt", 999}});
    EXPECT_EQ(stale["value"]["nextRunAt"], 1000);
    EXPECT_EQ(stale["value"]["enabled"], true);
    // The one-shot is spent by its advance and cannot be re-enabled.
    auto spent = one("scheduled_task_advance", {{"id", "once"}, {"expectedNextRunAt", 1000}});
    EXPECT_TRUE(spent["value"]["nextRunAt"].is_null());
    EXPECT_EQ(spent["value"]["enabled"], false);
    EXPECT_TRUE(spent["value"]["lastRunAt"].is_number());
    EXPECT_EQ(one("scheduled_task_set_enabled", {{"id", "once"}, {"enabled", true}})["error"],
              "completed one-shot tasks must be edited or run manually, not re-enabled");

    // The recurring task moves to its next occurrence after now; a second advance with the same
    // expectation changes nothing.
    auto moved = one("scheduled_task_advance", {{"id", "cron"}, {"expectedNextRunAt", 2000}});
    std::int64_t next = moved["value"]["nextRunAt"];
    EXPECT_GT(next, moved["value"]["lastRunAt"].get<std::int64_t>());
    EXPECT_EQ(next % 1000, 0);
    auto again = one("scheduled_task_advance", {{"id", "cron"}, {"expectedNextRunAt", 2000}});
    EXPECT_EQ(again["value"]["nextRunAt"], next);
    EXPECT_EQ(again["value"]["lastRunAt"], moved["value"]["lastRunAt"]);

    // An auto-paused task stays disabled; a missing one answers null.
    auto paused = one("scheduled_task_advance", {{"id", "paused"}, {"expectedNextRunAt", 400}});
    EXPECT_EQ(paused["value"]["enabled"], false);
    EXPECT_GT(paused["value"]["nextRunAt"].get<std::int64_t>(), 400);
    EXPECT_TRUE(one("scheduled_task_advance", {{"id", "gone"}, {"expectedNextRunAt", nullptr}})["value"].is_null());
}

TEST_F(TaskCommands, AdvanceOfAnUnscheduledTaskKeepsItUnscheduled) {
    // Stored before schedules were checked.
    ASSERT_EQ(create({{"id", "bad"}, {"scheduleKind", "recurring"}, {"cron", "@daily"}})["ok"], true);
    t.exec("UPDATE scheduled_tasks SET cron = '61 * * * *', next_run_at = NULL WHERE id = 'bad'");
    ASSERT_EQ(create({{"id", "manual"}, {"scheduleKind", "manual"}})["ok"], true);
    for (const char* id : {"bad", "manual"}) {
        auto out = one("scheduled_task_advance", {{"id", id}});
        EXPECT_TRUE(out["value"]["nextRunAt"].is_null()) << id;
        EXPECT_EQ(out["value"]["enabled"], true) << id;
        EXPECT_TRUE(out["value"]["lastRunAt"].is_number()) << id;
    }
}

TEST_F(TaskCommands, CronPreviewTellsMistakesFromSchedulesThatNeverFire) {
    auto out = one("scheduled_cron_preview", {{"cron", "0 0 0 1 1 * 2097-2099"}, {"timezone", "UTC"}, {"count", 5}});
    ASSERT_EQ(out["value"].size(), 3u);
    EXPECT_EQ(out["value"][2], k2099);
    EXPECT_EQ(one("scheduled_cron_preview", {{"cron", "nonsense"}, {"timezone", nullptr}, {"count", 3}})["error"],
              "Invalid cron expression: \"nonsense\"");
    EXPECT_EQ(one("scheduled_cron_preview", {{"cron", "@daily"}, {"timezone", "Mars/Base"}, {"count", 3}})["error"],
              "Unknown time zone: \"Mars/Base\"");
    EXPECT_EQ(one("scheduled_cron_preview", {{"cron", "0 0 30 2 *"}, {"count", 3}})["value"], json::array());
    EXPECT_EQ(one("scheduled_cron_preview", {{"cron", "@daily"}, {"count", 0}})["value"], json::array());
}

TEST_F(TaskCommands, RunListsAndCounts) {
    ASSERT_EQ(create({{"id", "a"}})["ok"], true);
    ASSERT_EQ(create({{"id", "b"}, {"showInSidebar", true}})["ok"], true);
    std::string rows;
    for (int i = 0; i < 25; ++i)
        rows += "INSERT INTO scheduled_task_runs (id, task_id, status, started_at) VALUES ('r" + std::to_string(i) +
                "', 'a', 'success', " + std::to_string(i) + ");";
    t.exec(rows);
    t.exec("UPDATE scheduled_task_runs SET seen_at = 1 WHERE started_at >= 5;"
           "INSERT INTO scheduled_task_runs (id, task_id, status, started_at, workspace_id) VALUES"
           " ('e1', 'b', 'error', 100, 'w-setup'), ('own', 'a', 'success', 101, 'w-ready');"
           "UPDATE scheduled_task_runs SET seen_at = 1 WHERE id = 'own';");

    auto recent = one("scheduled_runs_recent", json::object())["value"];
    ASSERT_EQ(recent.size(), 21u);
    EXPECT_EQ(recent[0]["id"], "own");
    EXPECT_FALSE(recent[0].contains("claimToken"));
    EXPECT_EQ(one("scheduled_runs_recent", {{"limit", 0}})["value"].size(), 1u);
    EXPECT_EQ(one("scheduled_run_unread_counts", json::object())["value"],
              json::parse(R"([{"taskId":"a","count":5},{"taskId":"b","count":1}])"));
    // w-ready is owned by a run of a hidden task; w-setup by one of a task shown in the sidebar.
    EXPECT_EQ(one("scheduled_run_workspace_ids", json::object())["value"], json::parse(R"(["w-ready"])"));
    EXPECT_EQ(one("scheduled_run_archive_candidates", json::object())["value"], json::parse(R"(["w-ready"])"));
    t.exec("INSERT INTO chats (id, workspace_id) VALUES ('mine', 'w-ready')");
    EXPECT_EQ(one("scheduled_run_workspace_ids", json::object())["value"], json::array());
    EXPECT_EQ(one("scheduled_run_archive_candidates", {{"limit", 10}})["value"], json::array());
}

TEST_F(TaskCommands, ScratchProjectIsPlacedLastOnce) {
    t.exec("INSERT INTO projects (id, name, slug, path, source, position) VALUES ('q', 'Q', 'q', '/q', 'folder', 4)");
    EXPECT_EQ(one("scheduled_scratch_project_place_last", json::object())["value"], false);  // none recorded yet
    auto made = one("scheduled_scratch_project_ensure", json::object());
    ASSERT_EQ(made["ok"], true) << made.dump();
    std::string id = made["value"]["id"];
    // Created at the top and moved to the end right away.
    EXPECT_EQ(t.count("SELECT position FROM projects WHERE id = '" + id + "'"), 5);
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'scheduled_project_placed_last'"), "\"" + id + "\"");
    t.exec("UPDATE projects SET position = -10 WHERE id = '" + id + "'");
    EXPECT_EQ(one("scheduled_scratch_project_place_last", json::object())["value"], false);
    EXPECT_EQ(t.count("SELECT position FROM projects WHERE id = '" + id + "'"), -10);

    // An unsettled marker moves it once; later calls leave it.
    t.exec("DELETE FROM settings WHERE key = 'scheduled_project_placed_last'");
    EXPECT_EQ(one("scheduled_scratch_project_place_last", json::object())["value"], true);
    EXPECT_EQ(t.count("SELECT position FROM projects WHERE id = '" + id + "'"), 5);
    EXPECT_EQ(one("scheduled_scratch_project_place_last", json::object())["value"], false);

    // A reorder that includes it settles the user's placement.
    t.exec("DELETE FROM settings WHERE key = 'scheduled_project_placed_last'");
    t.db.projects().reorder_projects({id, "p", "q"});
    EXPECT_EQ(one("scheduled_scratch_project_place_last", json::object())["value"], false);
    EXPECT_EQ(t.count("SELECT position FROM projects WHERE id = '" + id + "'"), 0);
}

}  // namespace
}  // namespace klavora::scheduled_commands
