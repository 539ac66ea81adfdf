#pragma once
// Registers the chat, project and workspace commands, the city passport and the detached chat
// windows in a command table.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"

namespace klavora::chat_commands {

// `db` defaults to the process-wide pools; tests pass a database of their own.
void add_commands(dispatch::CommandTable& table, db::Db db = db::Db());

}  // namespace klavora::chat_commands
