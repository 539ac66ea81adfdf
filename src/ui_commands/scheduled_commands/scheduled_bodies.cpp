#include "src/ui_commands/scheduled_commands/scheduled_bodies.h"

#include "src/storage/db/scheduled.h"
#include "src/storage/sqlite/statements.h"
#include "src/ui_commands/scheduled_commands/cron.h"
#include "src/ui_commands/scheduled_commands/owner_identity.h"
#include "src/ui_commands/scheduled_commands/task_input.h"

#include <chrono>

namespace klavora::scheduled_commands {
namespace {

db::OwnerIdentity owner_for(std::string_view owner_id) {
    auto self = scheduler_owner_identity();
    return db::OwnerIdentity{self.pid, self.start_time, std::string(owner_id)};
}

}  // namespace

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

db::ScheduledTaskRun scheduled_run_from_input(const ScheduledRunInput& input) {
    db::ScheduledTaskRun run;
    run.id = input.id;
    run.task_id = input.task_id;
    run.status = "running";
    run.trigger_kind = input.trigger_kind;
    run.started_at = input.started_at;
    run.workspace_owned = input.workspace_owned;
    return run;
}

bool scheduled_run_insert(const db::Db& db, const ScheduledRunInput& input) {
    auto owner = owner_for(input.owner_id);
    return db.scheduled().insert_scheduled_run(scheduled_run_from_input(input), input.claim_token, owner);
}

bool scheduled_run_reclaim_targetless(const db::Db& db, const ScheduledRunInput& input) {
    auto owner = owner_for(input.owner_id);
    return db.scheduled().reclaim_targetless_scheduled_run(scheduled_run_from_input(input), input.claim_token, owner);
}

std::int64_t scheduled_runs_interrupt_running(const db::Db& db, std::string_view owner_id) {
    std::int64_t finished_at = now_ms();
    auto self = owner_for(owner_id);
    auto conn = db.write();
    auto candidates = db::scheduled_run_owner_candidates(*conn);
    auto live = live_scheduler_owner_identities(candidates);
    return db::interrupt_captured_running_scheduled_runs(*conn, finished_at, std::move(candidates), live, self);
}

bool scheduled_run_owns_chat(const db::Db& db, std::string_view chat_id) {
    auto conn = db.read();
    return sqlite::first(*conn, "scheduled_run_owns_chat",
                             "SELECT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE chat_id = ?1)",
                             sqlite::col_bool, chat_id)
        .value_or(false);
}

db::ScheduledTask scheduled_task_create(const db::Db& db, ScheduledTaskInput input) {
    auto task = input_to_task(db, std::move(input), now_ms());
    db.scheduled().insert_scheduled_task(task);
    auto stored = db.scheduled().find_scheduled_task(task.id);
    if (!stored) throw AppError::other("scheduled_task_create: missing after insert");
    return *stored;
}

db::ScheduledTask scheduled_task_update(const db::Db& db, ScheduledTaskInput input) {
    auto computer_use = input.rodarira_zuv;
    auto task = input_to_task(db, std::move(input), now_ms());
    db.scheduled().update_scheduled_task(task, computer_use);
    auto stored = db.scheduled().find_scheduled_task(task.id);
    if (!stored) throw AppError::other("scheduled_task_update: missing after update");
    return *stored;
}

std::optional<db::ScheduledTask> scheduled_task_advance(const db::Db& db, std::string_view id,
                                                        const std::optional<std::int64_t>& expected_next_run_at) {
    auto task = db.scheduled().find_scheduled_task(id);
    if (!task || task->next_run_at != expected_next_run_at) return task;
    std::int64_t now = now_ms();
    std::optional<std::int64_t> next;
    bool keep_enabled = true;
    if (task->schedule_kind == "once")
        keep_enabled = false;  // the one-shot is spent
    else if (task->schedule_kind == "recurring" && task->cron)
        next = compute_next_run_at(*task->cron, task->timezone, now);
    if (!db.scheduled().advance_scheduled_task_if_expected(id, next, now, keep_enabled, expected_next_run_at,
                                                           task->schedule_kind, task->cron, task->timezone))
        throw AppError::other("scheduled task changed while advancing; retry");
    return db.scheduled().find_scheduled_task(id);
}

}  // namespace klavora::scheduled_commands
