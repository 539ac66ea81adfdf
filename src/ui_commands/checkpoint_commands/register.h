#pragma once
// Registers the checkpoint commands: save, restore, restore check and fork check.

#include "src/host/dispatch/command.h"
#include "src/storage/db/db.h"

#include <filesystem>
#include <functional>

namespace klavora::checkpoint_commands {

// Whether git must not run for work at a path (a project or workspace that works without git).
using GitUnavailable = std::function<bool(const std::filesystem::path&)>;

// `db` (the process-wide pools by default) tells which folders are workspaces.
void add_commands(dispatch::CommandTable& table, GitUnavailable git_unavailable, db::Db db = db::Db());

}  // namespace klavora::checkpoint_commands
