#include "src/storage/db/db.h"
#include "src/storage/db/scheduled.h"
#include "src/storage/sqlite/statements.h"

#include <algorithm>
#include <set>

namespace klavora::db {

using sqlite::run;
using sqlite::sql;

namespace {

constexpr const char* kTaskColumns =
    "id, name, prompt, mode, enabled, agent_type, model_id, effort, plan_mode, auto_mode, fast_mode, project_id, "
    "base_branch, workspace_strategy, reused_workspace_id, target_workspace_id, schedule_kind, cron, timezone, "
    "next_run_at, last_run_at, last_run_status, consecutive_failures, auto_paused_at, keep_runs, max_run_minutes, "
    "created_at, updated_at, show_in_sidebar, acp_agent_id, computer_use, template_config";

constexpr const char* kRunColumns =
    "id, task_id, workspace_id, chat_id, turn_id, status, skip_reason, trigger_kind, error, started_at, finished_at, "
    "seen_at, workspace_owned, created_at";

void check_mode(std::string_view mode) {
    if (mode != "klavora" && mode != "code") throw labelled("unknown app mode", mode);
}

constexpr const char* kSkipUpsert =
    "INSERT INTO scheduled_task_runs (id, task_id, status, skip_reason, trigger_kind, started_at, finished_at, seen_at) "
    "SELECT ?1, ?2, 'skipped', ?5, ?3, ?4, ?4, ?4 WHERE EXISTS (SELECT 1 FROM scheduled_tasks WHERE id = ?2) "
    "ON CONFLICT(id) DO UPDATE SET skip_reason = excluded.skip_reason "
    "WHERE scheduled_task_runs.skip_reason IS NOT excluded.skip_reason";

std::int64_t clamp_limit(std::int64_t limit) { return std::clamp<std::int64_t>(limit, 1, 500); }

// Targetless: none of workspace, chat and turn.
constexpr const char* kTargetless = "workspace_id IS NULL AND chat_id IS NULL AND turn_id IS NULL";

// A settled run chat: finished, with a present chat that still exists.
constexpr const char* kSettledChat =
    "r.status != 'running' AND r.chat_id IS NOT NULL AND r.chat_id != '' "
    "AND EXISTS (SELECT 1 FROM chats c WHERE c.id = r.chat_id)";

constexpr const char* kForeignChat =
    "EXISTS (SELECT 1 FROM chats c WHERE c.workspace_id = {0} AND NOT EXISTS "
    "(SELECT 1 FROM scheduled_task_runs o WHERE o.chat_id = c.id))";
constexpr const char* kExistingTarget =
    "EXISTS (SELECT 1 FROM scheduled_tasks et WHERE et.workspace_strategy = 'existing' AND et.target_workspace_id = {0})";
constexpr const char* kReusePin =
    "EXISTS (SELECT 1 FROM scheduled_tasks rp WHERE rp.workspace_strategy = 'reuse' AND rp.reused_workspace_id = {0})";
constexpr const char* kVisibleRun =
    "EXISTS (SELECT 1 FROM scheduled_task_runs vr JOIN scheduled_tasks vt ON vt.id = vr.task_id "
    "WHERE vr.workspace_id = {0} AND vt.show_in_sidebar = 1)";

std::string fmt_rule(const char* rule, std::string_view ref) { return fmt::format(fmt::runtime(rule), ref); }

}  // namespace

ScheduledStore Db::scheduled() const { return ScheduledStore(*this); }

ScheduledTask row_to_scheduled_task(const sqlite::Stmt& s) {
    ScheduledTask t;
    t.id = s.text(0);
    t.name = s.text(1);
    t.prompt = s.text(2);
    t.mode = s.text(3);
    t.enabled = s.boolean(4);
    t.agent_type = s.text(5);
    t.model_id = s.opt_text(6);
    t.effort = s.opt_text(7);
    t.plan_mode = s.boolean(8);
    t.auto_mode = s.boolean(9);
    t.fast_mode = s.boolean(10);
    t.project_id = s.opt_text(11);
    t.base_branch = s.opt_text(12);
    t.workspace_strategy = s.text(13);
    t.reused_workspace_id = s.opt_text(14);
    t.target_workspace_id = s.opt_text(15);
    t.schedule_kind = s.text(16);
    t.cron = s.opt_text(17);
    t.timezone = s.opt_text(18);
    t.next_run_at = s.opt_i64(19);
    t.last_run_at = s.opt_i64(20);
    t.last_run_status = s.opt_text(21);
    t.consecutive_failures = s.i64(22);
    t.auto_paused_at = s.opt_i64(23);
    t.keep_runs = s.opt_i64(24);
    t.max_run_minutes = s.opt_i64(25);
    t.created_at = s.text(26);
    t.updated_at = s.text(27);
    t.show_in_sidebar = s.boolean(28);
    t.acp_agent_id = s.opt_text(29);
    t.computer_use = s.boolean(30);
    t.template_config = s.opt_text(31);
    return t;
}

ScheduledTaskRun row_to_scheduled_run(const sqlite::Stmt& s) {
    return ScheduledTaskRun{s.text(0),     s.text(1),  s.opt_text(2), s.opt_text(3),  s.opt_text(4),
                            s.text(5),     s.opt_text(6), s.text(7),  s.opt_text(8),  s.i64(9),
                            s.opt_i64(10), s.opt_i64(11), s.boolean(12), s.text(13)};
}

std::vector<ScheduledTask> ScheduledStore::list_scheduled_tasks() const {
    auto c = read();
    return sqlite::collect(*c, fmt::format("SELECT {} FROM scheduled_tasks ORDER BY created_at DESC", kTaskColumns),
                           {"list_scheduled_tasks prepare", "list_scheduled_tasks query", "list_scheduled_tasks row"},
                           row_to_scheduled_task);
}

std::vector<ScheduledTask> ScheduledStore::list_due_scheduled_tasks(std::int64_t now_ms) const {
    auto c = read();
    return sqlite::collect(*c,
                           fmt::format("SELECT {} FROM scheduled_tasks WHERE enabled = 1 AND auto_paused_at IS NULL "
                                       "AND next_run_at IS NOT NULL AND next_run_at <= ?1 ORDER BY next_run_at ASC",
                                       kTaskColumns),
                           {"list_due_scheduled_tasks prepare", "list_due_scheduled_tasks query",
                            "list_due_scheduled_tasks row"},
                           row_to_scheduled_task, now_ms);
}

std::optional<ScheduledTask> ScheduledStore::find_scheduled_task(std::string_view id) const {
    auto c = read();
    return sqlite::first(*c, "find_scheduled_task", fmt::format("SELECT {} FROM scheduled_tasks WHERE id = ?1", kTaskColumns),
                         row_to_scheduled_task, id);
}

void ScheduledStore::insert_scheduled_task(const ScheduledTask& t) const {
    auto c = write();
    check_mode(t.mode);
    run(*c, "insert_scheduled_task",
        "INSERT INTO scheduled_tasks (id, name, prompt, mode, enabled, agent_type, model_id, effort, plan_mode, "
        "auto_mode, fast_mode, project_id, base_branch, workspace_strategy, reused_workspace_id, target_workspace_id, "
        "schedule_kind, cron, timezone, next_run_at, last_run_at, last_run_status, consecutive_failures, "
        "auto_paused_at, keep_runs, max_run_minutes, show_in_sidebar, acp_agent_id, computer_use, template_config) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, "
        "?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30)",
        t.id, t.name, t.prompt, t.mode, t.enabled, t.agent_type, t.model_id, t.effort, t.plan_mode, t.auto_mode,
        t.fast_mode, t.project_id, t.base_branch, t.workspace_strategy, t.reused_workspace_id, t.target_workspace_id,
        t.schedule_kind, t.cron, t.timezone, t.next_run_at, t.last_run_at, t.last_run_status, t.consecutive_failures,
        t.auto_paused_at, t.keep_runs, t.max_run_minutes, t.show_in_sidebar, t.acp_agent_id, t.computer_use,
        t.template_config);
}

void ScheduledStore::update_scheduled_task(const ScheduledTask& t, std::optional<bool> computer_use) const {
    auto c = write();
    check_mode(t.mode);
    bool allowed = (t.agent_type == "codex" || t.agent_type == "claude") && !t.plan_mode && t.auto_mode;
    // ?24: the new computer-use value, or NULL to keep the stored one.
    std::optional<bool> use = allowed ? computer_use : std::optional<bool>(false);
    run(*c, "update_scheduled_task",
        "UPDATE scheduled_tasks SET name = ?2, prompt = ?3, mode = ?4, enabled = ?5, agent_type = ?6, model_id = ?7, "
        "effort = ?8, plan_mode = ?9, auto_mode = ?10, fast_mode = ?11, project_id = ?12, base_branch = ?13, "
        "workspace_strategy = ?14, reused_workspace_id = ?15, target_workspace_id = ?16, schedule_kind = ?17, "
        "cron = ?18, timezone = ?19, next_run_at = ?20, keep_runs = ?21, max_run_minutes = ?22, "
        "show_in_sidebar = ?23, computer_use = COALESCE(?24, computer_use), acp_agent_id = ?25, "
        "template_config = COALESCE(?26, template_config), consecutive_failures = 0, auto_paused_at = NULL, "
        "updated_at = datetime('now') WHERE id = ?1",
        t.id, t.name, t.prompt, t.mode, t.enabled, t.agent_type, t.model_id, t.effort, t.plan_mode, t.auto_mode,
        t.fast_mode, t.project_id, t.base_branch, t.workspace_strategy, t.reused_workspace_id, t.target_workspace_id,
        t.schedule_kind, t.cron, t.timezone, t.next_run_at, t.keep_runs, t.max_run_minutes, t.show_in_sidebar, use,
        t.acp_agent_id, t.template_config);
}

void ScheduledStore::delete_scheduled_task(std::string_view id) const {
    auto c = write();
    sqlite::Tx tx(*c, "delete_scheduled_task begin");
    run(*c, "delete_scheduled_task runs", "DELETE FROM scheduled_task_runs WHERE task_id = ?1", id);
    run(*c, "delete_scheduled_task", "DELETE FROM scheduled_tasks WHERE id = ?1", id);
    tx.commit("delete_scheduled_task commit");
}

void ScheduledStore::set_scheduled_task_enabled(std::string_view id, bool enabled) const {
    auto c = write();
    if (enabled) {
        bool spent = sqlite::first(*c, "check spent one-shot",
                                   "SELECT schedule_kind = 'once' AND next_run_at IS NULL FROM scheduled_tasks WHERE id = ?1",
                                   sqlite::col_bool, id)
                         .value_or(false);
        if (spent) throw AppError::other("completed one-shot tasks must be edited or run manually, not re-enabled");
        run(*c, "set_scheduled_task_enabled",
            "UPDATE scheduled_tasks SET enabled = 1, auto_paused_at = NULL, consecutive_failures = 0, "
            "updated_at = datetime('now') WHERE id = ?1",
            id);
    } else {
        run(*c, "set_scheduled_task_enabled",
            "UPDATE scheduled_tasks SET enabled = 0, updated_at = datetime('now') WHERE id = ?1", id);
    }
}

void ScheduledStore::set_scheduled_task_reused_workspace(std::string_view id, std::string_view workspace_id) const {
    auto c = write();
    run(*c, "set_scheduled_task_reused_workspace",
        "UPDATE scheduled_tasks SET reused_workspace_id = ?2, updated_at = datetime('now') WHERE id = ?1", id,
        workspace_id);
}

void ScheduledStore::upsert_scheduled_skip(std::string_view run_id, std::string_view task_id,
                                           std::string_view trigger_kind, std::int64_t started_at,
                                           const OptText& reason) const {
    auto c = write();
    run(*c, "upsert_scheduled_skip", kSkipUpsert, run_id, task_id, trigger_kind, started_at, reason);
}

void ScheduledStore::pause_scheduled_task_with_skip(std::string_view run_id, std::string_view task_id,
                                                    std::string_view trigger_kind, std::int64_t started_at,
                                                    const OptText& reason) const {
    auto c = write();
    sqlite::Tx tx(*c, "pause_scheduled_task_with_skip begin");
    run(*c, "pause_scheduled_task_with_skip reason", kSkipUpsert, run_id, task_id, trigger_kind, started_at, reason);
    if (run(*c, "pause_scheduled_task_with_skip task",
            "UPDATE scheduled_tasks SET enabled = 0, updated_at = datetime('now') WHERE id = ?1", task_id) == 0) {
        tx.rollback();
        throw AppError::other("pause_scheduled_task_with_skip: scheduled task is missing");
    }
    tx.commit("pause_scheduled_task_with_skip commit");
}

bool ScheduledStore::advance_scheduled_task_if_expected(std::string_view id, const OptInt& next_run_at,
                                                        std::int64_t last_run_at, bool keep_enabled,
                                                        const OptInt& expected_next_run_at,
                                                        std::string_view expected_kind, const OptText& expected_cron,
                                                        const OptText& expected_timezone) const {
    auto c = write();
    return run(*c, "advance_scheduled_task_if_expected",
               "UPDATE scheduled_tasks SET next_run_at = ?2, last_run_at = ?3, "
               "enabled = CASE WHEN auto_paused_at IS NOT NULL OR ?4 = 0 THEN 0 ELSE enabled END, "
               "updated_at = datetime('now') WHERE id = ?1 AND next_run_at IS ?5 AND schedule_kind = ?6 "
               "AND cron IS ?7 AND timezone IS ?8",
               id, next_run_at, last_run_at, keep_enabled, expected_next_run_at, expected_kind, expected_cron,
               expected_timezone) > 0;
}

std::optional<ScheduledTask> ScheduledStore::record_scheduled_task_result(std::string_view id, std::string_view status,
                                                                          std::int64_t failure_threshold,
                                                                          std::int64_t now_ms) const {
    {
        auto c = write();
        if (status == "success")
            run(*c, "record_scheduled_task_result",
                "UPDATE scheduled_tasks SET last_run_status = 'success', consecutive_failures = 0, "
                "auto_paused_at = NULL WHERE id = ?1",
                id);
        else if (status == "error")
            run(*c, "record_scheduled_task_result",
                "UPDATE scheduled_tasks SET last_run_status = 'error', consecutive_failures = consecutive_failures + 1, "
                "auto_paused_at = CASE WHEN consecutive_failures + 1 >= ?2 THEN ?3 ELSE auto_paused_at END, "
                "enabled = CASE WHEN consecutive_failures + 1 >= ?2 THEN 0 ELSE enabled END WHERE id = ?1",
                id, failure_threshold, now_ms);
        else
            run(*c, "record_scheduled_task_result", "UPDATE scheduled_tasks SET last_run_status = ?2 WHERE id = ?1", id,
                status);
    }
    return find_scheduled_task(id);
}

// Runs.

bool ScheduledStore::insert_scheduled_run(const ScheduledTaskRun& r, std::string_view claim_token,
                                          const OwnerIdentity& owner) const {
    auto c = write();
    sqlite::Tx tx(*c, "insert_scheduled_run begin");
    auto inserted = run(
        *c, "insert_scheduled_run",
        "INSERT INTO scheduled_task_runs (id, task_id, workspace_id, chat_id, turn_id, status, skip_reason, trigger_kind, "
        "error, started_at, finished_at, seen_at, workspace_owned, claim_token, owner_pid, owner_start_time, owner_id) "
        "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17 "
        "WHERE EXISTS (SELECT 1 FROM scheduled_tasks WHERE id = ?2) ON CONFLICT(id) DO NOTHING",
        r.id, r.task_id, r.workspace_id, r.chat_id, r.turn_id, r.status, r.skip_reason, r.trigger_kind, r.error,
        r.started_at, r.finished_at, r.seen_at, r.workspace_owned, claim_token, owner.pid, owner.start_time,
        owner.owner_id);
    bool result = inserted == 1;
    if (!result) {
        result = sqlite::first(
                     *c, "insert_scheduled_run verify retry",
                     "SELECT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE id = ?1 AND task_id = ?2 "
                     "AND workspace_id IS ?3 AND chat_id IS ?4 AND turn_id IS ?5 AND status = ?6 AND skip_reason IS ?7 "
                     "AND trigger_kind = ?8 AND error IS ?9 AND started_at = ?10 AND finished_at IS ?11 "
                     "AND seen_at IS ?12 AND workspace_owned = ?13 AND claim_token IS ?14 AND owner_pid IS ?15 "
                     "AND owner_start_time IS ?16 AND owner_id IS ?17)",
                     sqlite::col_bool, r.id, r.task_id, r.workspace_id, r.chat_id, r.turn_id, r.status, r.skip_reason,
                     r.trigger_kind, r.error, r.started_at, r.finished_at, r.seen_at, r.workspace_owned, claim_token,
                     owner.pid, owner.start_time, owner.owner_id)
                     .value_or(false);
        if (!result) {
            bool same_task = sqlite::first(*c, "insert_scheduled_run verify task",
                                           "SELECT task_id = ?2 FROM scheduled_task_runs WHERE id = ?1",
                                           sqlite::col_bool, r.id, r.task_id)
                                 .value_or(false);
            if (!same_task) {
                tx.rollback();
                throw AppError::other("scheduled task no longer exists; run was not created");
            }
        }
    }
    tx.commit("insert_scheduled_run commit");
    return result;
}

bool ScheduledStore::set_scheduled_run_targets(std::string_view run_id, std::string_view claim_token,
                                               const RunChat& chat) const {
    check_mode(chat.mode);
    auto c = write();
    sqlite::Tx tx(*c, "set_scheduled_run_targets begin");
    bool done = sqlite::first(*c, "set_scheduled_run_targets verify",
                              "SELECT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE id = ?1 AND claim_token = ?2 "
                              "AND status = 'running' AND workspace_id = ?3 AND chat_id = ?4 AND turn_id IS NULL) "
                              "AND EXISTS (SELECT 1 FROM chats WHERE id = ?4 AND workspace_id = ?3)",
                              sqlite::col_bool, run_id, claim_token, chat.workspace_id, chat.chat_id)
                    .value_or(false);
    if (done) {
        tx.commit("set_scheduled_run_targets commit");
        return true;
    }
    auto inserted = run(
        *c, "set_scheduled_run_targets insert chat",
        fmt::format("INSERT INTO chats (id, title, mode, model_id, effort, plan_mode, fast_mode, auto_mode, "
                    "codex_personality, claude_personality, workspace_id, agent_type, provider_session_id, acp_agent_id) "
                    "SELECT ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16 WHERE EXISTS (SELECT 1 FROM "
                    "scheduled_task_runs WHERE id = ?1 AND claim_token = ?2 AND status = 'running' AND {}) "
                    "ON CONFLICT(id) DO NOTHING",
                    kTargetless),
        run_id, claim_token, chat.chat_id, chat.title, chat.mode, chat.model_id, chat.effort, chat.plan_mode,
        chat.fast_mode, chat.auto_mode, chat.codex_personality, chat.claude_personality, chat.workspace_id,
        chat.agent_type.value_or("claude"), chat.provider_session_id, chat.acp_agent_id);
    if (inserted == 0) {
        tx.rollback();
        return false;
    }
    auto updated = run(*c, "set_scheduled_run_targets",
                       fmt::format("UPDATE scheduled_task_runs SET workspace_id = ?3, chat_id = ?4 WHERE id = ?1 "
                                   "AND claim_token = ?2 AND status = 'running' AND {}",
                                   kTargetless),
                       run_id, claim_token, chat.workspace_id, chat.chat_id);
    if (updated != 1) {
        tx.rollback();
        return false;
    }
    tx.commit("set_scheduled_run_targets commit");
    return true;
}

bool ScheduledStore::set_scheduled_run_turn(std::string_view run_id, std::string_view claim_token,
                                            std::string_view turn_id) const {
    auto c = write();
    sqlite::Tx tx(*c, "set_scheduled_run_turn begin");
    bool ok = run(*c, "set_scheduled_run_turn",
                  "UPDATE scheduled_task_runs SET turn_id = ?3 WHERE id = ?1 AND claim_token = ?2 AND status = 'running' "
                  "AND workspace_id IS NOT NULL AND chat_id IS NOT NULL AND turn_id IS NULL",
                  run_id, claim_token, turn_id) == 1;
    if (!ok)
        ok = sqlite::first(*c, "set_scheduled_run_turn verify",
                           "SELECT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE id = ?1 AND claim_token = ?2 "
                           "AND status = 'running' AND workspace_id IS NOT NULL AND chat_id IS NOT NULL AND turn_id = ?3)",
                           sqlite::col_bool, run_id, claim_token, turn_id)
                 .value_or(false);
    tx.commit("set_scheduled_run_turn commit");
    return ok;
}

bool ScheduledStore::finish_scheduled_run(std::string_view run_id, std::string_view claim_token,
                                          std::string_view status, const OptText& error, const OptText& skip_reason,
                                          std::int64_t finished_at) const {
    auto c = write();
    sqlite::Tx tx(*c, "finish_scheduled_run begin");
    bool ok = run(*c, "finish_scheduled_run update",
                  "UPDATE scheduled_task_runs SET status = ?3, error = ?4, skip_reason = ?5, finished_at = ?6, "
                  "seen_at = CASE WHEN ?3 IN ('success', 'error') THEN NULL ELSE ?6 END "
                  "WHERE id = ?1 AND claim_token = ?2 AND status = 'running'",
                  run_id, claim_token, status, error, skip_reason, finished_at) == 1;
    if (!ok)
        ok = sqlite::first(*c, "finish_scheduled_run verify",
                           "SELECT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE id = ?1 AND claim_token = ?2 "
                           "AND status = ?3 AND error IS ?4 AND skip_reason IS ?5)",
                           sqlite::col_bool, run_id, claim_token, status, error, skip_reason)
                 .value_or(false);
    tx.commit("finish_scheduled_run commit");
    return ok;
}

bool ScheduledStore::delete_scheduled_run(std::string_view run_id, std::string_view claim_token) const {
    auto c = write();
    sqlite::Tx tx(*c, "delete_scheduled_run begin");
    constexpr const char* kClaimed = "id = ?1 AND claim_token = ?2 AND status = 'running' AND turn_id IS NULL";
    auto chat = sqlite::first(*c, "delete_scheduled_run target",
                              fmt::format("SELECT chat_id FROM scheduled_task_runs WHERE {}", kClaimed),
                              [](const sqlite::Stmt& s) { return s.opt_text(0); }, run_id, claim_token)
                    .value_or(std::nullopt);
    bool deleted = run(*c, "delete_scheduled_run", fmt::format("DELETE FROM scheduled_task_runs WHERE {}", kClaimed),
                       run_id, claim_token) == 1;
    if (deleted && chat)
        run(*c, "delete_scheduled_run chat",
            "DELETE FROM chats WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM chat_messages WHERE chat_id = ?1) "
            "AND NOT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE chat_id = ?1)",
            *chat);
    tx.commit("delete_scheduled_run commit");
    return deleted;
}

bool ScheduledStore::reclaim_targetless_scheduled_run(const ScheduledTaskRun& r, std::string_view claim_token,
                                                      const OwnerIdentity& owner) const {
    auto c = write();
    sqlite::Tx tx(*c, "reclaim_targetless_scheduled_run begin");
    bool ok = run(*c, "reclaim_targetless_scheduled_run",
                  fmt::format("UPDATE scheduled_task_runs SET status = 'running', skip_reason = NULL, error = NULL, "
                              "finished_at = NULL, seen_at = NULL, trigger_kind = ?3, started_at = ?4, "
                              "workspace_owned = ?5, claim_token = ?6, owner_pid = ?7, owner_start_time = ?8, "
                              "owner_id = ?9 WHERE id = ?1 AND task_id = ?2 "
                              "AND status IN ('interrupted', 'skipped', 'error') AND {}",
                              kTargetless),
                  r.id, r.task_id, r.trigger_kind, r.started_at, r.workspace_owned, claim_token, owner.pid,
                  owner.start_time, owner.owner_id) == 1;
    if (!ok)
        ok = sqlite::first(*c, "reclaim_targetless_scheduled_run verify",
                           fmt::format("SELECT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE id = ?1 AND task_id = ?2 "
                                       "AND status = 'running' AND {} AND skip_reason IS NULL AND error IS NULL "
                                       "AND finished_at IS NULL AND seen_at IS NULL AND trigger_kind = ?3 "
                                       "AND started_at = ?4 AND workspace_owned = ?5 AND claim_token = ?6 "
                                       "AND owner_pid IS ?7 AND owner_start_time IS ?8 AND owner_id IS ?9)",
                                       kTargetless),
                           sqlite::col_bool, r.id, r.task_id, r.trigger_kind, r.started_at, r.workspace_owned,
                           claim_token, owner.pid, owner.start_time, owner.owner_id)
                 .value_or(false);
    tx.commit("reclaim_targetless_scheduled_run commit");
    return ok;
}

bool ScheduledStore::release_stale_targetless_scheduled_run(std::string_view run_id) const {
    auto c = write();
    return run(*c, "release_stale_targetless_scheduled_run",
               fmt::format("DELETE FROM scheduled_task_runs WHERE id = ?1 AND status = 'interrupted' AND {}", kTargetless),
               run_id) == 1;
}

std::vector<OwnerCandidate> scheduled_run_owner_candidates(sqlite::Conn& conn) {
    return sqlite::collect(conn,
                           "SELECT id, owner_pid, owner_start_time, owner_id\n"
                           "             FROM scheduled_task_runs WHERE status='running'",
                           {"interrupt_running_scheduled_runs prepare", "interrupt_running_scheduled_runs query",
                            "interrupt_running_scheduled_runs row"},
                           [](const sqlite::Stmt& s) { return OwnerCandidate{s.text(0), s.opt_i64(1), s.opt_i64(2), s.opt_text(3)}; });
}

std::int64_t interrupt_captured_running_scheduled_runs(sqlite::Conn& conn, std::int64_t finished_at,
                                                       std::vector<OwnerCandidate> candidates, const LiveOwners& live,
                                                       const OwnerIdentity& self) {
    sqlite::Tx tx(conn, "interrupt_running_scheduled_runs begin");
    std::int64_t count = 0;
    for (const auto& cand : candidates) {
        bool keep = false;
        if (cand.owner_pid && cand.owner_start_time) {
            if (*cand.owner_pid == self.pid && *cand.owner_start_time == self.start_time)
                keep = cand.owner_id && *cand.owner_id == self.owner_id;
            else
                keep = cand.owner_id && live.count({*cand.owner_pid, *cand.owner_start_time}) > 0;
        }
        if (keep) continue;
        count += run(conn, "interrupt_running_scheduled_runs update",
                     "UPDATE scheduled_task_runs\n"
                     "                     SET status='interrupted', finished_at=?1\n"
                     "                     WHERE id=?2 AND status='running'\n"
                     "                       AND owner_pid IS ?3 AND owner_start_time IS ?4 AND owner_id IS ?5",
                     finished_at, cand.id, cand.owner_pid, cand.owner_start_time, cand.owner_id);
    }
    tx.commit("interrupt_running_scheduled_runs commit");
    return count;
}

std::int64_t ScheduledStore::interrupt_running_scheduled_runs(std::int64_t finished_at, const OwnerIdentity& self,
                                                              const std::function<LiveOwners()>& live_owners) const {
    auto c = write();
    auto candidates = scheduled_run_owner_candidates(*c);
    LiveOwners live = live_owners();
    return interrupt_captured_running_scheduled_runs(*c, finished_at, std::move(candidates), live, self);
}

std::vector<ScheduledTaskRun> ScheduledStore::list_scheduled_runs(std::string_view task_id, std::int64_t limit,
                                                                  const OptInt& cursor_started_at,
                                                                  const OptText& cursor_id) const {
    bool cursor = cursor_started_at && cursor_id;
    auto c = read();
    return sqlite::collect(
        *c,
        fmt::format("SELECT {} FROM scheduled_task_runs WHERE task_id = ?1 AND (?2 = 0 OR started_at < ?3 "
                    "OR (started_at = ?3 AND id < ?4)) ORDER BY started_at DESC, id DESC LIMIT ?5",
                    kRunColumns),
        {"list_scheduled_runs prepare", "list_scheduled_runs query", "list_scheduled_runs row"}, row_to_scheduled_run,
        task_id, cursor, cursor_started_at, cursor_id, clamp_limit(limit));
}

std::vector<ScheduledTaskRun> ScheduledStore::list_recent_scheduled_runs(std::int64_t limit) const {
    auto c = read();
    return sqlite::collect(
        *c, fmt::format("SELECT {} FROM scheduled_task_runs ORDER BY started_at DESC, id DESC LIMIT ?1", kRunColumns),
        {"list_recent_scheduled_runs prepare", "list_recent_scheduled_runs query", "list_recent_scheduled_runs row"},
        row_to_scheduled_run, clamp_limit(limit));
}

std::vector<ScheduledTaskUnreadCount> ScheduledStore::scheduled_run_unread_counts() const {
    auto c = read();
    return sqlite::collect(*c,
                           "SELECT task_id, COUNT(*) FROM scheduled_task_runs WHERE status IN ('success', 'error') "
                           "AND seen_at IS NULL GROUP BY task_id",
                           {"scheduled_run_unread_counts prepare", "scheduled_run_unread_counts query",
                            "scheduled_run_unread_counts row"},
                           [](const sqlite::Stmt& s) { return ScheduledTaskUnreadCount{s.text(0), s.i64(1)}; });
}

namespace {
constexpr const char* kUnread = "status IN ('success', 'error') AND seen_at IS NULL";
}

ScheduledRunSeenResult ScheduledStore::mark_scheduled_run_seen(std::string_view run_id, std::int64_t seen_at) const {
    auto c = write();
    ScheduledRunSeenResult out;
    out.chat_id = sqlite::first(*c, "mark_scheduled_run_seen select",
                                fmt::format("SELECT chat_id FROM scheduled_task_runs WHERE id = ?1 AND {}", kUnread),
                                [](const sqlite::Stmt& s) { return s.opt_text(0); }, run_id)
                      .value_or(std::nullopt);
    out.marked = run(*c, "mark_scheduled_run_seen",
                     fmt::format("UPDATE scheduled_task_runs SET seen_at = ?2 WHERE id = ?1 AND {}", kUnread), run_id,
                     seen_at) > 0;
    return out;
}

std::optional<ScheduledTaskRun> ScheduledStore::mark_scheduled_run_seen_by_chat(std::string_view chat_id,
                                                                                std::int64_t seen_at) const {
    auto c = write();
    auto found = sqlite::first(*c, "mark_scheduled_run_seen_by_chat select",
                               fmt::format("SELECT {} FROM scheduled_task_runs WHERE chat_id = ?1 AND {} "
                                           "ORDER BY started_at DESC LIMIT 1",
                                           kRunColumns, kUnread),
                               row_to_scheduled_run, chat_id);
    if (!found) return std::nullopt;
    if (run(*c, "mark_scheduled_run_seen_by_chat update",
            fmt::format("UPDATE scheduled_task_runs SET seen_at = ?2 WHERE id = ?1 AND {}", kUnread), found->id,
            seen_at) == 0)
        return std::nullopt;
    return found;
}

std::vector<std::string> ScheduledStore::mark_scheduled_task_runs_seen(std::string_view task_id,
                                                                       std::int64_t seen_at) const {
    auto c = write();
    auto chats = sqlite::collect(
        *c,
        fmt::format("SELECT chat_id FROM scheduled_task_runs WHERE task_id = ?1 AND {} AND chat_id IS NOT NULL "
                    "AND chat_id != ''",
                    kUnread),
        {"mark_scheduled_task_runs_seen select prepare", "mark_scheduled_task_runs_seen select query",
         "mark_scheduled_task_runs_seen select row"},
        sqlite::col_text, task_id);
    run(*c, "mark_scheduled_task_runs_seen",
        fmt::format("UPDATE scheduled_task_runs SET seen_at = ?2 WHERE task_id = ?1 AND {}", kUnread), task_id, seen_at);
    return chats;
}

bool ScheduledStore::scheduled_run_target_exists(std::string_view run_id) const {
    auto c = read();
    return sqlite::first(*c, "scheduled_run_target_exists",
                         "SELECT EXISTS (SELECT 1 FROM scheduled_task_runs r JOIN workspaces w ON w.id = r.workspace_id "
                         "JOIN chats c ON c.id = r.chat_id AND c.workspace_id = w.id WHERE r.id = ?1)",
                         sqlite::col_bool, run_id)
        .value_or(false);
}

bool ScheduledStore::scheduled_run_crossed_target_boundary(std::string_view run_id) const {
    auto c = read();
    return sqlite::first(*c, "scheduled_run_crossed_target_boundary",
                         "SELECT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE id = ?1 AND workspace_id IS NOT NULL "
                         "AND workspace_id != '' AND chat_id IS NOT NULL AND chat_id != '')",
                         sqlite::col_bool, run_id)
        .value_or(false);
}

OptText ScheduledStore::latest_settled_scheduled_run_chat(std::string_view task_id) const {
    auto c = read();
    return sqlite::first(*c, "latest_settled_scheduled_run_chat",
                         fmt::format("SELECT r.chat_id FROM scheduled_task_runs r WHERE r.task_id = ?1 AND {} "
                                     "ORDER BY r.started_at DESC, r.id DESC LIMIT 1",
                                     kSettledChat),
                         sqlite::col_text, task_id);
}

std::vector<ScheduledRunTabCandidate> ScheduledStore::scheduled_run_tab_history_candidates(
    std::int64_t limit, const OptInt& cursor_started_at, const OptText& cursor_id) const {
    bool cursor = cursor_started_at && cursor_id;
    auto c = read();
    return sqlite::collect(
        *c,
        fmt::format("SELECT r.id, r.chat_id, r.started_at FROM scheduled_task_runs r WHERE {} "
                    "AND EXISTS (SELECT 1 FROM scheduled_task_runs n WHERE n.task_id = r.task_id "
                    "AND n.status != 'running' AND n.chat_id IS NOT NULL AND n.chat_id != '' "
                    "AND EXISTS (SELECT 1 FROM chats nc WHERE nc.id = n.chat_id) "
                    "AND (n.started_at > r.started_at OR (n.started_at = r.started_at AND n.id > r.id))) "
                    "AND (?1 = 0 OR r.started_at < ?2 OR (r.started_at = ?2 AND r.id < ?3)) "
                    "ORDER BY r.started_at DESC, r.id DESC LIMIT ?4",
                    kSettledChat),
        {"scheduled_run_tab_history_candidates prepare", "scheduled_run_tab_history_candidates query",
         "scheduled_run_tab_history_candidates row"},
        [](const sqlite::Stmt& s) { return ScheduledRunTabCandidate{s.text(0), s.text(1), s.i64(2)}; }, cursor,
        cursor_started_at, cursor_id, clamp_limit(limit));
}

std::vector<std::string> scheduled_run_workspace_ids_with_conn(sqlite::Conn& conn) {
    return sqlite::collect(
        conn,
        "WITH owned_workspaces AS (\n"
        "       SELECT workspace_id FROM scheduled_task_runs WHERE workspace_owned = 1\n"
        "       UNION\n"
        "       SELECT reused_workspace_id FROM scheduled_tasks WHERE workspace_strategy = 'reuse'\n"
        "     )\n"
        "     SELECT r.workspace_id FROM owned_workspaces r\n"
        "     WHERE r.workspace_id IS NOT NULL AND r.workspace_id <> ''\n"
        "       AND NOT EXISTS (\n"
        "         SELECT 1 FROM scheduled_tasks et\n"
        "         WHERE et.workspace_strategy = 'existing'\n"
        "           AND et.target_workspace_id = r.workspace_id\n"
        "       )\n"
        "       AND NOT EXISTS (\n"
        "         SELECT 1 FROM scheduled_tasks visible_pin\n"
        "         WHERE visible_pin.workspace_strategy = 'reuse'\n"
        "           AND visible_pin.reused_workspace_id = r.workspace_id\n"
        "           AND visible_pin.show_in_sidebar = 1\n"
        "       )\n"
        "       AND NOT EXISTS (\n"
        "         SELECT 1\n"
        "         FROM scheduled_task_runs visible_run\n"
        "         JOIN scheduled_tasks visible_task ON visible_task.id = visible_run.task_id\n"
        "         WHERE visible_run.workspace_id = r.workspace_id\n"
        "           AND visible_task.show_in_sidebar = 1\n"
        "       )\n"
        "       AND NOT EXISTS (\n"
        "         SELECT 1 FROM chats c\n"
        "         WHERE c.workspace_id = r.workspace_id\n"
        "           AND NOT EXISTS (\n"
        "             SELECT 1 FROM scheduled_task_runs owned\n"
        "             WHERE owned.chat_id = c.id\n"
        "           )\n"
        "       )",
        {"scheduled_run_workspace_ids prepare", "scheduled_run_workspace_ids query", "scheduled_run_workspace_ids row"},
        sqlite::col_text);
}

std::vector<std::string> ScheduledStore::scheduled_run_workspace_ids() const {
    auto c = read();
    return scheduled_run_workspace_ids_with_conn(*c);
}

std::vector<std::string> ScheduledStore::scheduled_task_run_workspace_ids(std::string_view task_id) const {
    auto c = read();
    auto ids = sqlite::collect(
        *c,
        fmt::format("SELECT workspace_id FROM scheduled_task_runs WHERE task_id = ?1 AND workspace_owned = 1 "
                    "AND workspace_id IS NOT NULL AND workspace_id != '' AND NOT {0} "
                    "UNION SELECT reused_workspace_id FROM scheduled_tasks WHERE id = ?1 AND workspace_strategy = 'reuse' "
                    "AND reused_workspace_id IS NOT NULL AND reused_workspace_id != '' AND NOT {1}",
                    fmt_rule(kExistingTarget, "workspace_id"), fmt_rule(kExistingTarget, "reused_workspace_id")),
        {"scheduled_task_run_workspace_ids prepare", "scheduled_task_run_workspace_ids query",
         "scheduled_task_run_workspace_ids row"},
        sqlite::col_text, task_id);
    return ids;
}

std::vector<std::string> ScheduledStore::scheduled_run_archive_candidates(std::int64_t limit) const {
    auto c = read();
    return sqlite::collect(
        *c,
        fmt::format("SELECT r.workspace_id FROM scheduled_task_runs r JOIN workspaces w ON w.id = r.workspace_id "
                    "WHERE r.workspace_owned = 1 AND w.state != 'archived' "
                    "AND NOT EXISTS (SELECT 1 FROM scheduled_task_runs x WHERE x.workspace_id = r.workspace_id "
                    "AND x.status = 'running') AND NOT {0} AND NOT {1} AND NOT {2} AND NOT {3} "
                    "GROUP BY r.workspace_id ORDER BY MIN(r.started_at) ASC, r.workspace_id ASC LIMIT ?1",
                    fmt_rule(kReusePin, "r.workspace_id"), fmt_rule(kExistingTarget, "r.workspace_id"),
                    fmt_rule(kVisibleRun, "r.workspace_id"), fmt_rule(kForeignChat, "r.workspace_id")),
        {"scheduled_run_archive_candidates prepare", "scheduled_run_archive_candidates query",
         "scheduled_run_archive_candidates row"},
        sqlite::col_text, clamp_limit(limit));
}

bool ScheduledStore::scheduled_reuse_pin_reclaimable(std::string_view workspace_id) const {
    auto c = read();
    return sqlite::first(*c, "scheduled_reuse_pin_reclaimable",
                         fmt::format("SELECT NOT {0} AND NOT {1} AND NOT {2} AND NOT {3}", fmt_rule(kForeignChat, "?1"),
                                     fmt_rule(kExistingTarget, "?1"), fmt_rule(kReusePin, "?1"),
                                     fmt_rule(kVisibleRun, "?1")),
                         sqlite::col_bool, workspace_id)
        .value_or(false);
}

}  // namespace klavora::db
