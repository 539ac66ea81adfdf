#pragma once
// Registers `suggest_branch` and `apply_branch_suggestion`.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"

namespace klavora::branch_commands {

// `db` defaults to the process-wide pools; tests pass a database of their own.
void add_commands(dispatch::CommandTable& table, db::Db db = db::Db());

}  // namespace klavora::branch_commands
