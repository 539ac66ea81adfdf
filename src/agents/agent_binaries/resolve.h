#pragma once
// Which executable a provider runs: the user's own path from the settings, else the managed link
// in the bin folder (installed from the application's own copy on demand), else that copy itself.

#include "src/agents/agent_binaries/status.h"

#include <optional>
#include <string>
#include <string_view>

namespace klavora::agent_binaries {

// Thorough: checks the managed copy and installs it when needed. Never throws; none when nothing
// can run. Takes the provider's lock only to install.
std::optional<std::string> resolve_agent_binary_path(const Sources& sources, std::string_view provider);

struct EnvSnapshot {
    std::optional<std::string> path;
    bool custom = false;
};
// Instant: the setting, else the managed link whether or not it exists. Never throws, never installs.
EnvSnapshot resolve_agent_binary_env_snapshot(const Sources& sources, std::string_view provider);

// The managed bin folder as text: first on every search path handed to agents and terminals.
std::string managed_path_prefix(const Sources& sources);

}  // namespace klavora::agent_binaries
