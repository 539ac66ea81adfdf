#include "src/ui_commands/scheduled_commands/register.h"

#include "src/storage/db/scheduled.h"
#include "src/ui_commands/chat_commands/chat_commands_args.h"
#include "src/host/dispatch/command_helpers.h"
#include "src/ui_commands/scheduled_commands/cron.h"
#include "src/ui_commands/scheduled_commands/handoff.h"
#include "src/ui_commands/scheduled_commands/scheduled_bodies.h"
#include "src/ui_commands/scheduled_commands/scratch_project.h"

#include <nlohmann/json.hpp>

namespace klavora::scheduled_commands {
namespace {

using dispatch::Call;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::PoolJob;
using OptInt = std::optional<std::int64_t>;

constexpr std::int64_t kRunsListDefault = 100;
constexpr std::int64_t kRunsRecentDefault = 21;
constexpr std::int64_t kArchiveCandidatesDefault = 100;
constexpr std::int64_t kTabHistoryDefault = 200;

using dispatch::opt_json;

// Decoded on a worker; the work runs on the blocking pool.
template <class Decode>
void pool_command(CommandTable& t, std::string name, Decode decode) {
    t.add_task_pool(std::move(name), "join: ", [decode](Call& c) -> PoolJob { return decode(c); });
}

db::RunChat run_chat_from(const chat_commands::UpsertChatArgs& a) {
    db::RunChat chat;
    chat.chat_id = a.id;
    chat.title = a.title;
    chat.mode = a.mode;
    chat.model_id = a.model_id;
    chat.effort = a.effort;
    chat.plan_mode = a.plan_mode.value_or(false);
    chat.fast_mode = a.fast_mode.value_or(false);
    chat.auto_mode = a.auto_mode.value_or(true);
    chat.codex_personality = a.codex_personality;
    chat.claude_personality = a.claude_personality;
    chat.workspace_id = a.workspace_id;
    chat.agent_type = a.agent_type;
    chat.provider_session_id = a.provider_session_id;
    chat.acp_agent_id = a.acp_agent_id;
    return chat;
}

void add_task_commands(CommandTable& t, const db::Db& db) {
    pool_command(t, "scheduled_task_list",
                 [db](Call&) -> PoolJob { return [db] { return Json(db.scheduled().list_scheduled_tasks()); }; });
    pool_command(t, "scheduled_task_list_due", [db](Call& c) -> PoolJob {
        return [db, now = c.arg<std::int64_t>("nowMs")] { return Json(db.scheduled().list_due_scheduled_tasks(now)); };
    });
    pool_command(t, "scheduled_task_create", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ScheduledTaskInput>("args")] { return Json(scheduled_task_create(db, a)); };
    });
    pool_command(t, "scheduled_task_update", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ScheduledTaskInput>("args")] { return Json(scheduled_task_update(db, a)); };
    });
    pool_command(t, "scheduled_task_advance", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto expected = c.arg<OptInt>("expectedNextRunAt");
        return [=] { return opt_json(scheduled_task_advance(db, id, expected)); };
    });
    pool_command(t, "scheduled_cron_preview", [](Call& c) -> PoolJob {
        auto cron = c.arg<std::string>("cron");
        auto zone = c.arg<std::optional<std::string>>("timezone");
        auto count = c.arg<std::int64_t>("count");
        return [=] { return Json(cron_preview(cron, zone, count, now_ms())); };
    });
    pool_command(t, "scheduled_task_delete", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("id")] { return db.scheduled().delete_scheduled_task(id), Json(nullptr); };
    });
    pool_command(t, "scheduled_task_set_enabled", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto enabled = c.arg<bool>("enabled");
        return [=] { return db.scheduled().set_scheduled_task_enabled(id, enabled), Json(nullptr); };
    });
    pool_command(t, "scheduled_task_record_result", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto status = c.arg<std::string>("status");
        return [=] {
            return opt_json(db.scheduled().record_scheduled_task_result(id, status, kAutoPauseFailures, now_ms()));
        };
    });
    pool_command(t, "scheduled_task_set_reused_workspace", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto workspace = c.arg<std::string>("workspaceId");
        return [=] { return db.scheduled().set_scheduled_task_reused_workspace(id, workspace), Json(nullptr); };
    });
    pool_command(t, "scheduled_task_pause_with_skip", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ScheduledSkipInput>("args")] {
            return db.scheduled().pause_scheduled_task_with_skip(a.id, a.task_id, a.trigger_kind, a.started_at,
                                                                 a.reason),
                   Json(nullptr);
        };
    });
    pool_command(t, "scheduled_task_runs_mark_seen", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("taskId")] {
            return Json(db.scheduled().mark_scheduled_task_runs_seen(id, now_ms()));
        };
    });
    pool_command(t, "scheduled_task_run_workspace_ids", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("taskId")] {
            return Json(db.scheduled().scheduled_task_run_workspace_ids(id));
        };
    });
}

void add_claim_commands(CommandTable& t, const db::Db& db) {
    pool_command(t, "scheduled_run_insert", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ScheduledRunInput>("args")] { return Json(scheduled_run_insert(db, a)); };
    });
    pool_command(t, "scheduled_run_reclaim_targetless", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ScheduledRunInput>("args")] { return Json(scheduled_run_reclaim_targetless(db, a)); };
    });
    pool_command(t, "scheduled_run_set_targets", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto token = c.arg<std::string>("claimToken");
        auto chat = run_chat_from(c.arg<chat_commands::UpsertChatArgs>("chat"));
        return [=] { return Json(db.scheduled().set_scheduled_run_targets(id, token, chat)); };
    });
    pool_command(t, "scheduled_run_set_turn", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto token = c.arg<std::string>("claimToken");
        auto turn = c.arg<std::string>("turnId");
        return [=] { return Json(db.scheduled().set_scheduled_run_turn(id, token, turn)); };
    });
    pool_command(t, "scheduled_run_finish", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto token = c.arg<std::string>("claimToken");
        auto status = c.arg<std::string>("status");
        auto error = c.arg<std::optional<std::string>>("error");
        auto skip = c.arg<std::optional<std::string>>("skipReason");
        return [=] { return Json(db.scheduled().finish_scheduled_run(id, token, status, error, skip, now_ms())); };
    });
    pool_command(t, "scheduled_run_delete", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto token = c.arg<std::string>("claimToken");
        return [=] { return Json(db.scheduled().delete_scheduled_run(id, token)); };
    });
    pool_command(t, "scheduled_run_upsert_skip", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ScheduledSkipInput>("args")] {
            return db.scheduled().upsert_scheduled_skip(a.id, a.task_id, a.trigger_kind, a.started_at, a.reason),
                   Json(nullptr);
        };
    });
    pool_command(t, "scheduled_run_release_stale_targetless", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("id")] {
            return Json(db.scheduled().release_stale_targetless_scheduled_run(id));
        };
    });
    pool_command(t, "scheduled_runs_interrupt_running", [db](Call& c) -> PoolJob {
        return [db, owner = c.arg<std::string>("ownerId")] {
            return Json(scheduled_runs_interrupt_running(db, owner));
        };
    });
}

void add_run_read_commands(CommandTable& t, const db::Db& db) {
    pool_command(t, "scheduled_run_mark_seen", [db](Call& c) -> PoolJob {
        return
            [db, id = c.arg<std::string>("id")] { return Json(db.scheduled().mark_scheduled_run_seen(id, now_ms())); };
    });
    pool_command(t, "scheduled_run_mark_seen_by_chat", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] {
            return opt_json(db.scheduled().mark_scheduled_run_seen_by_chat(id, now_ms()));
        };
    });
    pool_command(t, "scheduled_run_owns_chat", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] { return Json(scheduled_run_owns_chat(db, id)); };
    });
    pool_command(t, "scheduled_run_target_exists", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("id")] { return Json(db.scheduled().scheduled_run_target_exists(id)); };
    });
    pool_command(t, "scheduled_run_crossed_target_boundary", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("id")] {
            return Json(db.scheduled().scheduled_run_crossed_target_boundary(id));
        };
    });
    pool_command(t, "scheduled_run_latest_settled_chat", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("taskId")] {
            return opt_json(db.scheduled().latest_settled_scheduled_run_chat(id));
        };
    });
    pool_command(t, "scheduled_runs_list", [db](Call& c) -> PoolJob {
        auto task = c.arg<std::string>("taskId");
        auto limit = c.arg<OptInt>("limit").value_or(kRunsListDefault);
        auto before_started = c.arg<OptInt>("beforeStartedAt");
        auto before_id = c.arg<std::optional<std::string>>("beforeId");
        return [=] { return Json(db.scheduled().list_scheduled_runs(task, limit, before_started, before_id)); };
    });
    pool_command(t, "scheduled_run_tab_history_candidates", [db](Call& c) -> PoolJob {
        auto limit = c.arg<OptInt>("limit").value_or(kTabHistoryDefault);
        auto before_started = c.arg<OptInt>("beforeStartedAt");
        auto before_id = c.arg<std::optional<std::string>>("beforeId");
        return
            [=] { return Json(db.scheduled().scheduled_run_tab_history_candidates(limit, before_started, before_id)); };
    });
    pool_command(t, "scheduled_reuse_pin_reclaimable", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("workspaceId")] {
            return Json(db.scheduled().scheduled_reuse_pin_reclaimable(id));
        };
    });
    pool_command(t, "scheduled_runs_recent", [db](Call& c) -> PoolJob {
        auto limit = c.arg<OptInt>("limit").value_or(kRunsRecentDefault);
        return [=] { return Json(db.scheduled().list_recent_scheduled_runs(limit)); };
    });
    pool_command(t, "scheduled_run_archive_candidates", [db](Call& c) -> PoolJob {
        auto limit = c.arg<OptInt>("limit").value_or(kArchiveCandidatesDefault);
        return [=] { return Json(db.scheduled().scheduled_run_archive_candidates(limit)); };
    });
    pool_command(t, "scheduled_run_unread_counts", [db](Call&) -> PoolJob {
        return [db] { return Json(db.scheduled().scheduled_run_unread_counts()); };
    });
    pool_command(t, "scheduled_run_workspace_ids", [db](Call&) -> PoolJob {
        return [db] { return Json(db.scheduled().scheduled_run_workspace_ids()); };
    });
    pool_command(t, "agent_handoff_recent", [db](Call& c) -> PoolJob {
        auto since = c.arg<std::int64_t>("sinceMs");
        auto chat = c.arg<std::optional<std::string>>("callerChatId");
        auto turn = c.arg<std::optional<std::string>>("callerTurnId");
        return [=] {
            auto now = now_ms();
            auto conn = db.read();
            return agent_handoff_recent_with_conn(*conn, since, chat, turn, now);
        };
    });
    pool_command(t, "scheduled_scratch_project_place_last",
               [db](Call&) -> PoolJob { return [db] { return Json(place_scratch_project_last_once(db)); }; });
    pool_command(t, "scheduled_scratch_project_id",
               [db](Call&) -> PoolJob { return [db] { return opt_json(scheduled_scratch_project_id(db)); }; });
    pool_command(t, "scheduled_scratch_project_ensure",
               [db](Call&) -> PoolJob { return [db] { return Json(scheduled_scratch_project_ensure(db)); }; });
}

}  // namespace

void add_commands(CommandTable& table, db::Db db) {
    add_task_commands(table, db);
    add_claim_commands(table, db);
    add_run_read_commands(table, db);
}

}  // namespace klavora::scheduled_commands
