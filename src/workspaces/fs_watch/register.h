#pragma once
// Registers "fs_watch_root" on the managed FsWatcher.

#include "src/host/dispatch/command.h"
#include "src/workspaces/workspace_folders/workspace_folders.h"

namespace klavora::fs_watch {

// A root must be a known folder; an empty check lets the database's projects decide.
void add_commands(dispatch::CommandTable& table, workspace_folders::FolderCheck known = {});

}  // namespace klavora::fs_watch
