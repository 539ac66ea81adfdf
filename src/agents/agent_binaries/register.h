#pragma once
// Registers the agent binary and toolchain state commands in a command table.

#include "src/agents/agent_binaries/runtime.h"
#include "src/host/dispatch/command.h"

#include <string>

namespace klavora::agent_binaries {

// Sends each payload as "agent_binary_progress" to every window; failures are logged.
ProgressSink progress_to(dispatch::EventSink& events);

// `get_toolchain_state`, `get_agent_binary_state`, `request_agent_binary_download` and
// `prefetch_agent_binaries_for_update`. Progress goes out as "agent_binary_progress" to every window.
// `sources` defaults to default_sources(db, resource_dir); `sleep` to a real pause between attempts.
void add_commands(dispatch::CommandTable& table, const std::string& resource_dir, db::Db db = db::Db(),
                  std::optional<Sources> sources = std::nullopt, Sleep sleep = {});

}  // namespace klavora::agent_binaries
