#pragma once
// The Grok Build commands, and `provider_open_login` for every provider: Grok Build's own sign-in
// here, the others through the provider login terminal.

#include "src/agents/agent_binaries/status.h"
#include "src/host/dispatch/command.h"

#include <optional>
#include <string>

namespace klavora::grok_provider {

// Uses the managed GrokAuth and, when managed, ManagedSidecar.
void add_commands(dispatch::CommandTable& table, const std::string& resource_dir,
                  std::optional<agent_binaries::Sources> sources = std::nullopt);

}  // namespace klavora::grok_provider
