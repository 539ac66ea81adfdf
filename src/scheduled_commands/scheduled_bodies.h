#pragma once
// Bodies of the scheduled-task commands whose work goes beyond one store call: claims carry the
// scheduler's owner identity, and the interruption sweep compares owners with the process table.

#include "src/db/db.h"
#include "src/scheduled_commands/scheduled_commands_args.h"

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
// Interrupts every running run whose owner is gone (or is this process under another `owner_id`).
void scheduled_runs_interrupt_running(const db::Db& db, std::string_view owner_id);
bool scheduled_run_owns_chat(const db::Db& db, std::string_view chat_id);

}  // namespace klavora::scheduled_commands
