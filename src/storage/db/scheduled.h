#pragma once
// Scheduled tasks of chat.db and their runs: claims, targets, results and what the user has seen.

#include "src/storage/db/db.h"

namespace klavora::db {

// Run-chat values of `set_scheduled_run_targets`.
struct RunChat {
    std::string chat_id, title, mode;
    OptText model_id, effort;
    bool plan_mode = false, fast_mode = false, auto_mode = true;
    OptText codex_personality, claude_personality;
    std::string workspace_id;
    OptText agent_type, provider_session_id, acp_agent_id;
};

struct OwnerIdentity {
    std::int64_t pid = 0, start_time = 0;
    std::string owner_id;
};

using LiveOwners = std::set<std::pair<std::int64_t, std::int64_t>>;

class ScheduledStore : StoreBase {
public:
    using StoreBase::StoreBase;

    std::vector<ScheduledTask> list_scheduled_tasks() const;
    std::vector<ScheduledTask> list_due_scheduled_tasks(std::int64_t now_ms) const;
    std::optional<ScheduledTask> find_scheduled_task(std::string_view id) const;
    void insert_scheduled_task(const ScheduledTask& task) const;
    void update_scheduled_task(const ScheduledTask& task, std::optional<bool> computer_use) const;
    void delete_scheduled_task(std::string_view id) const;
    void set_scheduled_task_enabled(std::string_view id, bool enabled) const;
    void set_scheduled_task_reused_workspace(std::string_view id, std::string_view workspace_id) const;
    void upsert_scheduled_skip(std::string_view run_id, std::string_view task_id, std::string_view trigger_kind,
                               std::int64_t started_at, const OptText& reason) const;
    void pause_scheduled_task_with_skip(std::string_view run_id, std::string_view task_id,
                                        std::string_view trigger_kind, std::int64_t started_at,
                                        const OptText& reason) const;
    bool advance_scheduled_task_if_expected(std::string_view id, const OptInt& next_run_at, std::int64_t last_run_at,
                                            bool keep_enabled, const OptInt& expected_next_run_at,
                                            std::string_view expected_kind, const OptText& expected_cron,
                                            const OptText& expected_timezone) const;
    std::optional<ScheduledTask> record_scheduled_task_result(std::string_view id, std::string_view status,
                                                              std::int64_t failure_threshold,
                                                              std::int64_t now_ms) const;

    // Scheduled runs.
    bool insert_scheduled_run(const ScheduledTaskRun& run, std::string_view claim_token, const OwnerIdentity& owner) const;
    bool set_scheduled_run_targets(std::string_view run_id, std::string_view claim_token, const RunChat& chat) const;
    bool set_scheduled_run_turn(std::string_view run_id, std::string_view claim_token, std::string_view turn_id) const;
    bool finish_scheduled_run(std::string_view run_id, std::string_view claim_token, std::string_view status,
                              const OptText& error, const OptText& skip_reason, std::int64_t finished_at) const;
    bool delete_scheduled_run(std::string_view run_id, std::string_view claim_token) const;
    bool reclaim_targetless_scheduled_run(const ScheduledTaskRun& run, std::string_view claim_token,
                                          const OwnerIdentity& owner) const;
    bool release_stale_targetless_scheduled_run(std::string_view run_id) const;
    std::int64_t interrupt_running_scheduled_runs(std::int64_t finished_at, const OwnerIdentity& self,
                                                  const std::function<LiveOwners()>& live_owners) const;
    std::vector<ScheduledTaskRun> list_scheduled_runs(std::string_view task_id, std::int64_t limit,
                                                      const OptInt& cursor_started_at, const OptText& cursor_id) const;
    std::vector<ScheduledTaskRun> list_recent_scheduled_runs(std::int64_t limit) const;
    std::vector<ScheduledTaskUnreadCount> scheduled_run_unread_counts() const;
    ScheduledRunSeenResult mark_scheduled_run_seen(std::string_view run_id, std::int64_t seen_at) const;
    std::optional<ScheduledTaskRun> mark_scheduled_run_seen_by_chat(std::string_view chat_id, std::int64_t seen_at) const;
    std::vector<std::string> mark_scheduled_task_runs_seen(std::string_view task_id, std::int64_t seen_at) const;
    bool scheduled_run_target_exists(std::string_view run_id) const;
    bool scheduled_run_crossed_target_boundary(std::string_view run_id) const;
    OptText latest_settled_scheduled_run_chat(std::string_view task_id) const;
    std::vector<ScheduledRunTabCandidate> scheduled_run_tab_history_candidates(std::int64_t limit,
                                                                               const OptInt& cursor_started_at,
                                                                               const OptText& cursor_id) const;
    std::vector<std::string> scheduled_run_workspace_ids() const;
    std::vector<std::string> scheduled_task_run_workspace_ids(std::string_view task_id) const;
    std::vector<std::string> scheduled_run_archive_candidates(std::int64_t limit) const;
    bool scheduled_reuse_pin_reclaimable(std::string_view workspace_id) const;
};

std::vector<std::string> scheduled_run_workspace_ids_with_conn(sqlite::Conn& conn);
std::vector<OwnerCandidate> scheduled_run_owner_candidates(sqlite::Conn& conn);
std::int64_t interrupt_captured_running_scheduled_runs(sqlite::Conn& conn, std::int64_t finished_at,
                                                       std::vector<OwnerCandidate> candidates,
                                                       const LiveOwners& live, const OwnerIdentity& self);
ScheduledTask row_to_scheduled_task(const sqlite::Stmt& row);
ScheduledTaskRun row_to_scheduled_run(const sqlite::Stmt& row);

}  // namespace klavora::db
