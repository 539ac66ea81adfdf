#pragma once
// The user interface's key-agnostic window on the settings table: read one, write one, list all.
// Values may hold secrets: nothing here logs them.

#include "src/storage/db/db.h"
#include "src/host/dispatch/decode.h"

#include <optional>
#include <string>

namespace klavora::dispatch {
class CommandTable;
}

namespace klavora::agent_turns {

std::optional<std::string> settings_get(const db::Db& db, const std::string& key);
void settings_set(const db::Db& db, const std::string& key, const std::string& value);
// {key: {"key", "value", "createdAt", "updatedAt"}}
dispatch::Json settings_list(const db::Db& db);

// Registers `settings_get`, `settings_set` and `settings_list`.
void add_settings_commands(dispatch::CommandTable& table);

}  // namespace klavora::agent_turns
