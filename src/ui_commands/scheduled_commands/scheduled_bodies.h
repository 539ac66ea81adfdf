#pragma once
// Bodies of the scheduled-task commands whose work goes beyond one store call: claims carry the
// scheduler's owner identity, and the interruption sweep compares owners with the process table.

#include "src/storage/db/db.h"
#include "src/ui_commands/scheduled_commands/scheduled_commands_args.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace klavora::scheduled_commands {

inline constexpr std::int64_t kAutoPauseFailures = 5;

std::int64_t now_ms();

// A fresh "running" run without targets, error, skip reason, finish or seen time.
db::ScheduledTaskRun scheduled_run_from_input(const ScheduledRunInput& input);

bool scheduled_run_insert(const db::Db& db, const ScheduledRunInput& input);
bool scheduled_run_reclaim_targetless(const db::Db& db, const ScheduledRunInput& input);
// Interrupts every running run whose owner is gone (or is this process under another `owner_id`);
// answers how many.
std::int64_t scheduled_runs_interrupt_running(const db::Db& db, std::string_view owner_id);
bool scheduled_run_owns_chat(const db::Db& db, std::string_view chat_id);

// Task definitions: validated, stored, and read back as stored.
db::ScheduledTask scheduled_task_create(const db::Db& db, ScheduledTaskInput input);
db::ScheduledTask scheduled_task_update(const db::Db& db, ScheduledTaskInput input);
// Consumes the due occurrence `expected_next_run_at` (none matches only a task without one): the
// task moves to its next occurrence after now. A task advanced meanwhile is answered unchanged;
// none when the task does not exist.
std::optional<db::ScheduledTask> scheduled_task_advance(const db::Db& db, std::string_view id,
                                                        const std::optional<std::int64_t>& expected_next_run_at);

}  // namespace klavora::scheduled_commands
