#pragma once
// The bodies of the checkpoint commands, run on the blocking pool.

#include "src/workspaces/checkpointer/checkpoint.h"
#include "src/ui_commands/checkpoint_commands/register.h"

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace klavora::checkpoint_commands {

// {"outcome": "created" | "git_busy" | "unresolved_conflicts" | "skipped"}
nlohmann::ordered_json checkpoint_save(const GitUnavailable& git_unavailable, const std::string& workspace_path,
                               const std::string& id);
// {"outcome", "message" (failed only), "keptDir" (restored with a kept folder only)}
nlohmann::ordered_json restore_result_json(const checkpointer::RestoreReport& report);
// Restores the checkpoint (or, with `preflight`, only checks that a restore would go through).
nlohmann::ordered_json checkpoint_restore(const GitUnavailable& git_unavailable, const std::string& workspace_path,
                                          const std::string& id, bool preflight);
nlohmann::ordered_json checkpoint_fork_preflight(const GitUnavailable& git_unavailable, const std::string& workspace_path,
                                         const std::string& id);

}  // namespace klavora::checkpoint_commands
