#pragma once
// Registers "fs_watch_root" on the managed FsWatcher.

#include "src/host/dispatch/command.h"

namespace klavora::fs_watch {

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::fs_watch
