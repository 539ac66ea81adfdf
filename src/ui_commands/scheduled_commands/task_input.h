#pragma once
// Validation of the task definitions the page sends, and their first run time.

#include "src/storage/db/db.h"
#include "src/ui_commands/scheduled_commands/scheduled_commands_args.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace klavora::scheduled_commands {

// The first `nextRunAt` of a task being created or edited at `now_ms`.
std::optional<std::int64_t> initial_next_run_at(const ScheduledTaskInput& input, std::int64_t now_ms);

// Whether `workspace` may serve as the "existing" target of a task of this mode and project.
bool workspace_target_matches_task(std::string_view mode, const std::optional<std::string>& project_id,
                                   const db::Workspace& workspace);

// The normalised task record; throws AppError with the message of the first failing check. The
// target of an "existing" task is looked up in `db`.
db::ScheduledTask input_to_task(const db::Db& db, ScheduledTaskInput input, std::int64_t now_ms);

}  // namespace klavora::scheduled_commands
