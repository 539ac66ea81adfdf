#pragma once
// Registers the git commands of the workspace review panel: change list, file diff, file revert
// and status summary.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"
#include "src/ui_commands/git_commands/runners.h"

namespace klavora::git_commands {

// `services.git_unavailable` answers whether git must not run for a workspace folder (empty: git
// is available everywhere); `services.branch_owned` whether a branch belongs to the worktree's
// workspace (empty: none does). `db` defaults to the process-wide pools; tests pass their own.
void add_commands(dispatch::CommandTable& table, Services services = {}, db::Db db = db::Db());

}  // namespace klavora::git_commands
