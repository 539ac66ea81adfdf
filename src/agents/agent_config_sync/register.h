#pragma once
// `sync_agent_configs` and `import_claude_desktop_mcp_config`.

#include "src/host/dispatch/command.h"

namespace klavora::agent_config_sync {

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::agent_config_sync
