#pragma once
// The provider commands of the user interface: API keys and the managed LLM credential, the
// authentication settings pushed to the sidecar, executable lookup and local agent use, and the
// Codex, Claude Code and GitHub status checks. They use the managed Keychain, ProviderState,
// ManagedSidecar and (when managed) db::Db.

#include "src/agents/agent_binaries/status.h"
#include "src/agents/providers/credentials.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/host/dispatch/command.h"

#include <memory>
#include <optional>
#include <string>

namespace klavora::providers {

// `sources` defaults to the application's (agent_binaries::default_sources).
void add_commands(dispatch::CommandTable& table, const std::string& resource_dir,
                  std::optional<agent_binaries::Sources> sources = std::nullopt);

// Hands the sidecar the user's own agent executables (the custom paths of the settings).
void install_sidecar_hooks(sidecar::SidecarServices& services, dispatch::Host& app, const std::string& resource_dir);

// The credentials a command reaches: the managed db (or the application's), Keychain and ProviderState.
Credentials credentials_of(const dispatch::Call& call);
std::optional<std::string> managed_prefix_of(const agent_binaries::Sources& sources);

}  // namespace klavora::providers
