#pragma once
// The agent-related steps of the application's start: the binary source markers, the runtime
// staging with its background maintenance, and the built-in skills.

#include "src/host/dispatch/host.h"

#include <string>

namespace klavora::runtime_staging {

// Runs on the setup thread; needs the managed Maintenance, Keychain and ProviderState. Never throws.
void run_startup_steps(dispatch::Host& app, const std::string& resource_dir);

}  // namespace klavora::runtime_staging
