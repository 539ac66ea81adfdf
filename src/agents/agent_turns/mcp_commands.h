#pragma once
// The MCP servers of an agent chat live in the sidecar: these commands start it when needed and
// write one request line; the answer arrives later as a sidecar event.

#include "src/agents/agent_turns/agent_turns_args.h"
#include "src/agents/agent_turns/agent_turn.h"

namespace klavora::agent_turns {

Json mcp_status_line(const McpStatusArgs& args, SendTimeFlags flags);
Json mcp_toggle_line(const McpToggleArgs& args, SendTimeFlags flags);
Json mcp_reconnect_line(const McpReconnectArgs& args, SendTimeFlags flags);
Json mcp_authenticate_line(const McpAuthenticateArgs& args, SendTimeFlags flags);

// Starts the sidecar when none runs, reads the send-time flags and queues `line(flags)`.
void send_mcp_request(sidecar::ManagedSidecar& sidecar, const db::Db& db,
                      const std::function<Json(SendTimeFlags)>& line);

}  // namespace klavora::agent_turns
