#pragma once
// Registers the checkpoint commands: save, restore, restore check and fork check.

#include "src/host/dispatch/command.h"

#include <filesystem>
#include <functional>

namespace klavora::checkpoint_commands {

// Whether git must not run for work at a path (a project or workspace that works without git).
using GitUnavailable = std::function<bool(const std::filesystem::path&)>;

void add_commands(dispatch::CommandTable& table, GitUnavailable git_unavailable);

}  // namespace klavora::checkpoint_commands
