#pragma once
// Registers the scheduled-task and scheduled-run commands in a command table.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"

namespace klavora::scheduled_commands {

// `db` defaults to the process-wide pools; tests pass a database of their own.
void add_commands(dispatch::CommandTable& table, db::Db db = db::Db());

}  // namespace klavora::scheduled_commands
