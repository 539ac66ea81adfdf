#pragma once
// The work the application starts once the shell is built, before the first window shows:
// wiring the sidecar, the workspace backfills, the transcript refresh, and the start-up tasks.

#include "src/host/dispatch/host.h"

#include <filesystem>
#include <vector>

namespace klavora::app {

void run_setup_hook(dispatch::Host& app, std::vector<std::filesystem::path> project_root_paths);

}  // namespace klavora::app
