#pragma once
// Registers the chat, project and workspace commands, the city passport and the detached chat
// windows in a command table.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"
#include "src/workspaces/worktree/branches.h"

namespace klavora::chat_commands {

// `account` is the signed-in GitHub account a "github_username" branch prefix is made from. `db`
// defaults to the process-wide pools; tests pass a database of their own.
void add_commands(dispatch::CommandTable& table, worktree::AccountLookup account, db::Db db = db::Db());

}  // namespace klavora::chat_commands
