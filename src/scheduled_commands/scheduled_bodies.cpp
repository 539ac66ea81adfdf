#include "src/scheduled_commands/scheduled_bodies.h"

#include "src/db/util.h"
#include "src/scheduled_commands/owner_identity.h"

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
    return db.insert_scheduled_run(scheduled_run_from_input(input), input.claim_token, owner);
}

bool scheduled_run_reclaim_targetless(const db::Db& db, const ScheduledRunInput& input) {
    auto owner = owner_for(input.owner_id);
    return db.reclaim_targetless_scheduled_run(scheduled_run_from_input(input), input.claim_token, owner);
}

void scheduled_runs_interrupt_running(const db::Db& db, std::string_view owner_id) {
    std::int64_t finished_at = now_ms();
    auto self = owner_for(owner_id);
    auto conn = db.write();
    auto candidates = db::scheduled_run_owner_candidates(*conn);
    auto live = live_scheduler_owner_identities(candidates);
    db::interrupt_captured_running_scheduled_runs(*conn, finished_at, std::move(candidates), live, self);
}

bool scheduled_run_owns_chat(const db::Db& db, std::string_view chat_id) {
    auto conn = db.read();
    return db::detail::first(*conn, "scheduled_run_owns_chat",
                             "SELECT EXISTS (SELECT 1 FROM scheduled_task_runs WHERE chat_id = ?1)",
                             db::detail::col_bool, chat_id)
        .value_or(false);
}

}  // namespace klavora::scheduled_commands
