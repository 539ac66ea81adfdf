#include "src/agents/agent_turns/mcp_commands.h"

#include "src/agents/agent_turns/chat_operations.h"
#include "src/agents/agent_turns/line_values.h"
#include "src/agents/sidecar/managed_sidecar.h"

namespace klavora::agent_turns {
namespace {

using line_values::opt;

Json head(std::string_view type, const std::string& request_id, const std::string& chat_session_id) {
    Json line = Json::object();
    line["type"] = type;
    line["id"] = request_id;
    line["chatSessionId"] = chat_session_id;
    return line;
}

template <class Args>
Json server_line(std::string_view type, const Args& a, SendTimeFlags flags) {
    Json line = head(type, a.request_id, a.chat_session_id);
    line["mcpServerName"] = a.server_name;
    line["cwd"] = opt(a.cwd);
    line["agentHandoffEnabled"] = flags.agent_handoff_enabled;
    return line;
}

}  // namespace

Json mcp_status_line(const McpStatusArgs& a, SendTimeFlags flags) {
    Json line = head("mcp_status", a.request_id, a.chat_session_id);
    line["cwd"] = opt(a.cwd);
    line["provider"] = opt(a.provider);
    line["agentHandoffEnabled"] = flags.agent_handoff_enabled;
    return line;
}

Json mcp_toggle_line(const McpToggleArgs& a, SendTimeFlags flags) {
    Json line = head("mcp_toggle", a.request_id, a.chat_session_id);
    line["mcpServerName"] = a.server_name;
    line["mcpEnabled"] = a.enabled;
    line["cwd"] = opt(a.cwd);
    line["agentHandoffEnabled"] = flags.agent_handoff_enabled;
    return line;
}

Json mcp_reconnect_line(const McpReconnectArgs& a, SendTimeFlags flags) {
    return server_line("mcp_reconnect", a, flags);
}

Json mcp_authenticate_line(const McpAuthenticateArgs& a, SendTimeFlags flags) {
    return server_line("mcp_authenticate", a, flags);
}

void send_mcp_request(sidecar::ManagedSidecar& sidecar, const db::Db& db,
                      const std::function<Json(SendTimeFlags)>& line) {
    sidecar::spawn(sidecar);
    send_line(sidecar, line(send_time_flags(db)));
}

}  // namespace klavora::agent_turns
