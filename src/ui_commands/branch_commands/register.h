#pragma once
// Registers `suggest_branch` and `apply_branch_suggestion`.

#include "src/host/dispatch/command.h"
#include "src/storage/db/db.h"
#include "src/ui_commands/branch_commands/branch_commands.h"

namespace klavora::branch_commands {

struct Services {
    db::Db db;                // the program's pools; tests pass a database of their own
    EnvResolver resolve_env;  // the environment sent with "acp" suggestions
    worktree::AccountLookup account;  // the signed-in GitHub account, for a "github_username" prefix
};

void add_commands(dispatch::CommandTable& table, Services services);

}  // namespace klavora::branch_commands
