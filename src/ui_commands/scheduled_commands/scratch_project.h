#pragma once
// The Scheduled project: the scratch project that holds scheduled tasks without a project of
// their own. Its id lives in the setting "scheduled_scratch_project_id" as JSON text.

#include "src/storage/db/db.h"

#include <optional>
#include <string>

namespace klavora::scheduled_commands {

inline constexpr const char* kScratchProjectName = "Scheduled";

// The stored id (a JSON string; null, other JSON or no row give none). Database errors throw.
std::optional<std::string> stored_scratch_project_id(sqlite::Conn& conn);
// The stored id, only while a project has it.
std::optional<std::string> scheduled_scratch_project_id(const db::Db& db);
// The Scheduled project, created (folder, row and stored id) when there is none; a new one is
// moved to the end of the project list.
db::Project scheduled_scratch_project_ensure(const db::Db& db);
// Moves the Scheduled project to the end of the list once; after that (or after the user placed
// it by reordering) it stays where it is. True when this call moved it.
bool place_scratch_project_last_once(const db::Db& db);

}  // namespace klavora::scheduled_commands
