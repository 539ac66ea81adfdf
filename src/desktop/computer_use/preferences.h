#pragma once
// The user's Computer Use preferences (five rows of the settings table) as one JSON object, the
// switch other parts test, and the preferences an agent turn receives. Every operation blocks on
// the database; callers run them off the main thread. Failures throw AppError.

#include "src/storage/db/db.h"
#include "src/base/error/error.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::agent_turns {
struct TurnServices;
}

namespace klavora::computer_use {

using Json = nlohmann::ordered_json;

// Held while preferences are read together with the saved browser connections, and while a
// connection is saved, so one object never mixes a revision with connections from another.
std::mutex& browser_access();

// Whether Computer Use is switched on: the setting "computer_use_enabled" is exactly "true".
bool switch_on(const db::Db& db = db::Db());
bool switch_on_with(sqlite::Conn& conn);

// The six keys enabled, globalEnabled, revision, approvalMode, interactionMode, alwaysAllowedApps.
Json read_preferences(sqlite::Conn& tx);

// The global preferences with the saved browser connections attached; nothing is written.
Json preferences(const db::Db& db = db::Db());

// The preferences for one agent turn. Unattended turns get `enabled` and `unattended` only when
// the switch is on and the turn belongs to a running scheduled run allowed to use Computer Use.
Json preferences_for_turn(const std::string& chat_id, const std::optional<std::string>& task_id,
                          const std::string& turn_id, bool unattended, const db::Db& db = db::Db());

// Whether a running scheduled run of `task_id` with this chat and turn belongs to a task that
// may use Computer Use unattended.
bool scheduled_run_permitted(sqlite::Conn& tx, std::string_view task_id, std::string_view chat_id,
                             std::string_view turn_id);

// Adds `browserConnections` (and, when the store cannot be read, `browserConnectionError`).
void attach(Json& preferences);

// Fills the Computer Use members of the turn commands' services.
void install_into(agent_turns::TurnServices& services, db::Db db = db::Db());

}  // namespace klavora::computer_use
