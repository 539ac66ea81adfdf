#pragma once
// Registers the review-comment commands in a command table.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"

namespace klavora::review_commands {

// `db` defaults to the process-wide pools; tests pass a database of their own.
void add_commands(dispatch::CommandTable& table, db::Db db = db::Db());

}  // namespace klavora::review_commands
